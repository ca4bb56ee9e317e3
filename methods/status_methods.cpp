// The locking, option and status methods: short bodies that keep local variables of the
// description in step with device settings, mostly as actions of variables.
#include <array>
#include <initializer_list>

#include "methods/bodies.h"
#include "methods/body.h"

namespace dd::methods {
namespace {

// ---- option flags ----

// The assignment variables the option methods read. O2 is the second output: the
// frequency output or the second current output, by hardware revision.
enum Assign { I1, O2, R1, R2, B, D1, D2, T1, T2, kAssignCount };

// Values read, by Assign; those a method does not read stay 0.
using Assignments = std::array<int32, kAssignCount>;

bool In(int32 value, std::initializer_list<int32> set) {
    for (int32 v : set) {
        if (value == v) return true;
    }
    return false;
}
// Any of the assignments holds one of the values.
bool AnyIn(const Assignments& a, std::initializer_list<Assign> which, std::initializer_list<int32> set) {
    for (Assign w : which) {
        if (In(a[w], set)) return true;
    }
    return false;
}

struct OptionDef {
    std::string_view method;
    std::string_view flag;
    std::span<const Assign> reads;  // in read order
    bool (*set)(const Assignments&);  // the flag is 1 when this holds
    bool save;                        // SaveValues after writing the flag
};

constexpr Assign kRelaysDisplays[] = {R1, R2, D1, D2};
constexpr Assign kEverything[] = {I1, O2, R1, R2, B, D1, D2, T1, T2};
constexpr Assign kOutputsDisplays[] = {I1, O2, D1, D2};
constexpr Assign kVolumeUsers[] = {I1, O2, R1, R2, B, D1, D2};
constexpr Assign kDisplays[] = {D1, D2};
constexpr Assign kRelays[] = {R1, R2};

// Totalizer entries of target-material and carrier-fluid totals.
bool TargetCarrierTotals(const Assignments& a) { return In(a[T2], {10, 12, 13, 15}) || In(a[T1], {10, 11, 13, 14}); }

constexpr OptionDef kOptions[] = {
    {"set_option_nobatch", "_option_nobatch", kRelaysDisplays,
     [](const Assignments& a) {
         return a[R1] == 6 || a[R2] == 5 || AnyIn(a, {D1, D2}, {16, 17, 18, 19});
     },
     true},
    {"set_option_nodenscon", "_option_nodenscon", kEverything,
     [](const Assignments& a) {
         return TargetCarrierTotals(a) || AnyIn(a, {I1, O2, D1, D2}, {4, 5, 7}) || AnyIn(a, {R1, R2}, {11, 12, 14}) ||
                In(a[B], {4, 5});
     },
     true},
    {"set_option_notestpoint", "_option_notestpoint", kOutputsDisplays,
     [](const Assignments& a) { return AnyIn(a, {I1, O2, D1, D2}, {11}); }, true},
    {"set_option_novol", "_option_novol", kVolumeUsers,
     [](const Assignments& a) { return AnyIn(a, {I1, O2, B, D1, D2}, {2}) || AnyIn(a, {R1, R2}, {9}); }, true},
    {"set_option_nostdvol", "_option_nostdvol", kVolumeUsers,
     [](const Assignments& a) { return AnyIn(a, {I1, O2, B, D1, D2}, {3}) || AnyIn(a, {R1, R2}, {10}); }, true},
    {"set_option_nosolid", "_option_nosolid", kEverything,
     [](const Assignments& a) {
         return TargetCarrierTotals(a) || AnyIn(a, {I1, O2, B, D1, D2}, {4, 5}) || AnyIn(a, {R1, R2}, {11, 12});
     },
     false},
    {"set_option_notot1", "_option_notot1", kDisplays,
     [](const Assignments& a) { return AnyIn(a, {D1, D2}, {12, 13}); }, false},
    {"set_option_notot2", "_option_notot2", kDisplays,
     [](const Assignments& a) { return AnyIn(a, {D1, D2}, {14, 15}); }, false},
    {"set_option_iout1_used", "_option_iout1_used", kRelays,
     [](const Assignments& a) { return AnyIn(a, {R1, R2}, {3}); }, false},
    {"set_option_iout2_used", "_option_iout2_used", kRelays,
     [](const Assignments& a) { return AnyIn(a, {R1, R2}, {4}); }, false},
};

// The second output: assign_fout with hardware revision 1, assign_iout_2 with 3, else 0
// and neither is read.
int32 SecondOutput(Body& b) {
    const int32 revision = b.IntValue("hardware_revision");
    if (revision == 1) return b.IntValue("assign_fout");
    if (revision == 3) return b.IntValue("assign_iout_2");
    return 0;
}

int32 Read(Body& b, Assign which) {
    switch (which) {
        case I1: return b.IntValue("assign_iout_1");
        case O2: return SecondOutput(b);
        case R1: return b.IntValue("assign_relay_1");
        case R2: return b.IntValue("assign_relay_2");
        case B: return b.IntValue("assign_batch_variable");
        case D1: return b.IntValue("assign_disp_line_1");
        case D2: return b.IntValue("assign_disp_line_2");
        case T1: return b.IntValue("assign_totalizer_1");
        case T2: return b.IntValue("assign_totalizer_2");
        case kAssignCount: break;
    }
    return 0;
}

const OptionDef& OptionOf(std::string_view method) {
    for (const OptionDef& def : kOptions) {
        if (def.method == method) return def;
    }
    throw plat::HrError(E_UNEXPECTED, "no option entry for " + std::string(method));
}

bool Is(const Variant& value, int32 k) {
    const auto cmp = plat::CompareWithInt(value.raw(), k);
    return cmp && *cmp == 0;
}

}  // namespace

void SetOption(Body& b) {
    const OptionDef& option = OptionOf(b.name());
    b.Status({AA, AM, BA, BM});
    Assignments a{};
    for (Assign which : option.reads) a[which] = Read(b, which);
    b.AssignInt(option.flag, option.set(a) ? 1 : 0);
    if (option.save) b.SaveValues();
    b.Status({AA, AM, BA, BM});
}

void SetOptionErrCommon(Body& b) { b.AssignInt("_option_err_common", 1); }
void SetOptionErrParameter(Body& b) { b.AssignInt("_option_err_parameter", 1); }
void SetOptionErrTotalizer(Body& b) { b.AssignInt("_option_err_totalizer", 1); }

// The values 4, 5 and 6 of system_reset reset the hardware, parameter and totalizer data
// errors.
void ResetOptionErr(Body& b) {
    b.Status({AA, AM, BA, BM});
    const Variant v = b.ActionValue();
    if (Is(v, 4)) b.AssignInt("_option_err_common", 0);
    if (Is(v, 5)) b.AssignInt("_option_err_parameter", 0);
    if (Is(v, 6)) b.AssignInt("_option_err_totalizer", 0);
    b.Status({AA, AM, BA, BM});
}

// The device may report values the variables' enumerations do not offer.
void UnlockPreventReset(Body& b) {
    const Variant v = b.ActionValue();
    if (Is(v, 1)) b.SetActionValue(Variant::Int(0));
}

void UnlockPreventTot(Body& b) {
    const Variant v = b.ActionValue();
    if (Is(v, 16)) b.SetActionValue(Variant::Int(1));
}

void SetLocalCode(Body& b) {
    const int32 code = b.IntValue("code_entry");
    b.AssignInt("local_code", code);
    b.SaveValues();
}

// Command 38 resets the configuration changed flag; a refusal is only shown.
void ResetConfigurationChangedFlag(Body& b) {
    b.Status({AA, BA, AM, BM});
    const int32 code = b.Send(38);
    if (code != 0) b.DisplayResponseStatus(38, code);
}

// header_state is 1 when a device status bit other than "configuration changed" (0x40)
// is set or the last communication failed.
void HeaderStatusUpdate(Body& b) {
    const int32 status = b.VarValue("device_status");
    b.AssignIntVar("header_state", 0);
    const bool other_bits = (status & 0xBF) != 0;
    const int32 communication = b.VarValue("__DDC__LASTCOMMUNICATIONSTATUS");
    if (other_bits || communication != 0) b.AssignIntVar("header_state", 1);
    b.AssignVar("header_status", "header_state");
    b.SaveValues();
}

}  // namespace dd::methods
