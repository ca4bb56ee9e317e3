// The output and trim methods: loop test, D/A trim and the three that serve as their
// abort methods. They drive the first analog output with commands 40 (fixed current),
// 45 (trim at 4 mA) and 46 (trim at 20 mA); the value sent is the one just assigned to,
// or entered for, the analog value dynamic_variables[1].ANALOG_VALUE.
#include "methods/bodies.h"
#include "methods/body.h"
#include "methods/texts.h"

namespace dd::methods {
namespace {

using namespace text;

constexpr int32 kFixedCurrent = 40;
constexpr int32 kTrimZero = 45;
constexpr int32 kTrimGain = 46;

// Response codes 3 and 4 of these commands: the value was too high or too low.
bool OutOfRange(int32 code) { return code == 3 || code == 4; }

// Where each body names the analog value: line, and the columns of the element and the
// member.
constexpr BodySite At(int line, int collection_column, int member_column) {
    return {kCommon2Source, line, collection_column, member_column};
}
constexpr BodySite kLoop4mA = At(64, 79, 85);
constexpr BodySite kLoop20mA = At(68, 79, 85);
constexpr BodySite kLoopOther = At(73, 103, 109);
constexpr BodySite kLoopFixedId = At(107, 84, 90);
constexpr BodySite kTrimSet4 = At(152, 63, 69);
constexpr BodySite kTrimId = At(165, 69, 75);
constexpr BodySite kTrimMeter4 = At(169, 95, 101);
constexpr BodySite kTrimBack4 = At(171, 71, 77);
constexpr BodySite kTrimSet20 = At(191, 63, 69);
constexpr BodySite kTrimMeter20 = At(203, 95, 101);
constexpr BodySite kTrimBack20 = At(205, 71, 77);
constexpr BodySite kLeaveSet0 = At(435, 63, 69);

// One trim stage: the user enters the reference meter's reading, the device trims, the
// output goes back to the stage's level; repeated until the user confirms the output.
void TrimStage(Body& b, int32 command, const BodySite& meter, const BodySite& back, double level) {
    int32& retry = b.Int("retry");
    const auto var_ids = b.IdArray("var_ids");
    do {
        b.GetDevVarValue(kEnter, meter);
        const int32 code = b.Send(command);
        b.AssignFloat(back, level);
        if (OutOfRange(code)) {
            b.DisplayResponseStatus(command, code);
            retry = 1;
        } else if (code != 0) {
            b.ErrorExit(command, code);
        } else {
            retry = b.SelectFromList(kEqual, kYesNo, var_ids);
        }
    } while (retry != 0);
}

}  // namespace

void WarningMessage(Body& b) { b.Acknowledge(kSendWarn); }

void ReturnToNormal(Body& b) { b.Acknowledge(kNote); }

void LeaveFixedCurrentMode(Body& b) {
    b.AssignFloat(kLeaveSet0, 0);
    b.Status({AA, BA, AM, BM});
    int32 code = 0;
    do {
        b.Delay(3, kReturning);
        code = b.Send(kFixedCurrent);
        if (code != 0) b.DisplayResponseStatus(kFixedCurrent, code);
    } while (code != 0);
    b.Acknowledge(kNote);
}

void LoopTest(Body& b) {
    int32& choice = b.Int("choice");
    int32& use_abort_method = b.Int("use_abort_method");
    const auto var_id = b.IdArray("var_id");

    b.Acknowledge(kWarn);
    b.AddAbortMethod("return_to_normal");
    b.Status({AA, AM, BM, BA});
    use_abort_method = 0;
    do {
        choice = b.SelectFromList(kChoose, kLevels);
        switch (choice) {
            case 0: b.AssignFloat(kLoop4mA, 4); break;
            case 1: b.AssignFloat(kLoop20mA, 20); break;
            case 2: b.GetDevVarValue(kOutput, kLoopOther); break;
            default: b.ProcessAbort(); break;  // 3 is "End"
        }
        const int32 code = b.Send(kFixedCurrent);
        if (use_abort_method == 0) {
            // The first value the device accepts puts the output in fixed-current mode:
            // from then on an abort must take it out again.
            if (code != 0 && !OutOfRange(code)) b.ErrorExit(kFixedCurrent, code);
            if (code == 0) {
                b.RemoveAbortMethod("return_to_normal");
                b.AddAbortMethod("leave_fixed_current_mode");
                use_abort_method = 1;
            }
        }
        if (code != 0) {
            b.DisplayResponseStatus(kFixedCurrent, code);
            if (!OutOfRange(code)) {
                b.Delay(2, kError);
                b.ProcessAbort();
            }
        } else {
            var_id[0] = b.VarId(kLoopFixedId);
            b.Acknowledge(kFixed, var_id);
        }
    } while (choice < 3);
    b.ProcessAbort();
}

void DacTrim(Body& b) {
    const auto var_ids = b.IdArray("var_ids");

    b.Acknowledge(kWarn);
    b.AddAbortMethod("return_to_normal");
    b.Acknowledge(kConnect);
    b.Status({AM, AA, BM, BA});

    b.Acknowledge(kSet4);
    b.AssignFloat(kTrimSet4, 4);
    int32 code = b.Send(kFixedCurrent);
    if (code != 0) b.ErrorExit(kFixedCurrent, code);
    b.RemoveAbortMethod("return_to_normal");
    b.AddAbortMethod("leave_fixed_current_mode");
    var_ids[0] = b.VarId(kTrimId);
    TrimStage(b, kTrimZero, kTrimMeter4, kTrimBack4, 4);

    b.Acknowledge(kSet20);
    b.AssignFloat(kTrimSet20, 20);
    code = b.Send(kFixedCurrent);
    if (code != 0) b.ErrorExit(kFixedCurrent, code);
    TrimStage(b, kTrimGain, kTrimMeter20, kTrimBack20, 20);

    b.ProcessAbort();
}

}  // namespace dd::methods
