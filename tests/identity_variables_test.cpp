// The identity, HART status and communication variables and the host-side items, as
// the host sees them through ComputeVarAttrs: the calls they make, in order, and the
// objects they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "variables/catalogue.h"
#include "variables/variables.h"
#include "variables/hart_unit_codes.h"

namespace {

using ddtest::Count;
using hostkit::Impl;
using plat::Bstr;
using plat::ComPtr;
using plat::Variant;
using Lines = std::vector<std::string>;

// Pipe-separated texts that the shared codes 250, 251, 252 and 253 carry in several tables, in
// that order. Tests compare them verbatim with what the host receives, so a change to any segment
// must be made here too.
constexpr const char* kNotUsed = "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai";
constexpr const char* kNone = "None|fr|Néant|de|Kein|kt|nasi";
constexpr const char* kUnknown = "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn";
constexpr const char* kSpecial = "Spcl|fr|Spécial|de|Sonder|kt|supesyaru";

// Every code table that AllTables publishes and computes. These are the same eleven names the
// first test checks one by one.
const char* const kCodeTables[] = {
    "unique_device_type_code", "units_code",          "transfer_function_code",   "alarm_selection_code",
    "write_protect_code",      "company_identification_code", "burst_mode_control_code", "physical_signaling_codes",
    "flag_assignment",         "operating_mode_code", "analog_output_numbers_code",
};

// The lines of the log that begin with one of the prefixes, in order.
Lines Only(const Lines& log, std::initializer_list<std::string_view> prefixes) {
    // Filters the log down to the calls a test cares about, keeping their order. An unrelated
    // extra call elsewhere in the computation then does not break a comparison.
    return ddtest::LinesStartingWith(log, prefixes);
}

// Builds the expected opening of a class write: the read of Variable.Classes, a clear of each
// class 0 through 12, then the one given code set true. ClassReset(12) gives 15 lines: the read,
// 13 clears and the final set.
Lines ClassReset(int code) {
    Lines l{"Variable.Classes"};
    for (int c = 0; c <= 12; ++c) l.push_back("ClassSet.SetClass(" + std::to_string(c) + ", false)");
    l.push_back("ClassSet.SetClass(" + std::to_string(code) + ", true)");
    return l;
}

// Reaches the host-side VarType behind the variable's type info, so tests can read back what the
// computation wrote into it.
hostkit::VarType* TypeOf(hostkit::Variable* v) { return Impl<hostkit::VarType>(v->typeInfo()); }

// Lists the enum values in the order the type keeps them. The host-item test compares this with
// unsorted orders such as {1, 0}, so the order is significant.
std::vector<int> EnumCodes(hostkit::Variable* v) {
    std::vector<int> out;
    for (const auto& [value, item] : TypeOf(v)->enums()) out.push_back(value);
    return out;
}

// Linear search over the type's enum entries; the first entry with a matching value wins.
hostkit::EnumValue* EnumAt(hostkit::Variable* v, int value) {
    for (const auto& [code, item] : TypeOf(v)->enums()) {
        if (code == value) return Impl<hostkit::EnumValue>(item);
    }
    return nullptr;
}

// The description and help of a value; nullopt when the variable has no such value.
std::optional<std::string> DescriptionOf(hostkit::Variable* v, int value) {
    // Lets callers tell a missing value (nullopt) apart from a value whose description is present
    // but empty.
    auto* e = EnumAt(v, value);
    return e ? e->description() : std::nullopt;
}
std::optional<std::string> HelpOf(hostkit::Variable* v, int value) {
    auto* e = EnumAt(v, value);
    return e ? e->help() : std::nullopt;
}

// A bit's status class set and a set's output class list; nullptr when not written or Nothing.
hostkit::StatusClassSet* StatusSetOf(hostkit::BitEnumValue* b) {
    // statusClasses() is the written slot and Get() the object inside it, so both the slot and its
    // content are checked before Impl is applied.
    return b && b->statusClasses() ? Impl<hostkit::StatusClassSet>(b->statusClasses()->Get()) : nullptr;
}
hostkit::OutputClassList* OutputsOf(hostkit::StatusClassSet* set) {
    return set && set->outputClasses() ? Impl<hostkit::OutputClassList>(set->outputClasses()->Get()) : nullptr;
}

// Copies the flags in the order they were set into a vector, so they can be compared with
// brace-initialised expectations such as {8, 10, 9}.
std::vector<int> InOrder(const hostkit::FlagSet& f) {
    auto v = f.InOrder();
    return {v.begin(), v.end()};
}

// Builds on ModelFixture, which supplies host_ (the recording host with its kernel and log) and
// model_ (the data model under test).
class IdentityVariables : public ddtest::ModelFixture {
protected:
    // The outcome of one computation: its HRESULT, the variable object that was filled, and a
    // snapshot of the log. operator-> lets tests write r->label() directly.
    struct Run {
        HRESULT hr = E_FAIL;
        ComPtr<hostkit::Variable> var;
        Lines log;
        hostkit::Variable* operator->() const { return var.Get(); }
    };

    // ComputeVarAttrs on a fresh variable object (or the one given); the log holds only
    // the calls of this computation.
    Run Compute(const std::string& name, ComPtr<hostkit::Variable> var = {}) {
        // hr starts as E_FAIL, so a Run that never reached TryAttrs cannot pass as a success.
        Run r;
        // Table passes in the object it has already published, so the computation fills the very
        // instance that later kernel lookups return.
        r.var = var ? var : host_.NewVariable();
        r.hr = ddtest::TryAttrs(host_, model_, name, r.var);
        // Copies the lines now, so later computations in the same test cannot change this Run's
        // log.
        r.log = host_.log().lines();
        return r;
    }

    // A code table as the host keeps it: published to the kernel and computed.
    ComPtr<hostkit::Variable> Table(const std::string& name, bool compute = true) {
        // The variable is published under its name before any computation, so copying variables
        // find it through Kernel.Variable lookups.
        auto var = host_.NewVariable();
        host_.Publish(name, 0, static_cast<IDDVariable*>(var.Get()));
        // With compute false the table exists in the kernel but has no values. The write_protect
        // test uses this state to make the copy stop at its first value.
        if (compute) {
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value. The table name is attached to any failure.
            EXPECT_EQ(Compute(name, var).hr, S_OK) << name;
        }
        return var;
    }

    void AllTables() {
        // Publishes and computes every code table, so variables that copy their texts from a table
        // (write_protect, burst_mode_select, device_flags) can succeed.
        for (const char* t : kCodeTables) Table(t);
    }
};

// ---- Common code tables ---------------------------------------------------------------

struct CodeTableCase {
    // The expected outcome for one table: maxCode is the written MaxEnumValue, count the number of
    // values, and first and last the lowest and highest codes.
    const char* name;
    int maxCode;
    std::size_t count;
    int first;
    int last;
};

// Each code table must come out as a bare enumeration: class 12 only, no label, help, unit or
// handling, and the existing type kept with type code 4 and size 1.
TEST_F(IdentityVariables, CodeTablesAreClass12EnumerationsWithoutLabelHelpOrHandling) {
    // For example, units_code must end with 165 values running from 1 to 253 and MaxEnumValue 253,
    // while physical_signaling_codes has 5 values from 0 to 6.
    const CodeTableCase cases[] = {
        {"unique_device_type_code", 254, 3, 0, 254},
        {"units_code", 253, 165, 1, 253},
        {"transfer_function_code", 253, 13, 0, 253},
        {"alarm_selection_code", 253, 7, 0, 253},
        {"write_protect_code", 253, 6, 0, 253},
        {"company_identification_code", 253, 117, 1, 253},
        {"burst_mode_control_code", 253, 6, 0, 253},
        {"physical_signaling_codes", 6, 5, 0, 6},
        {"flag_assignment", 4, 3, 1, 4},
        {"operating_mode_code", 253, 5, 0, 253},
        {"analog_output_numbers_code", 4, 4, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_FALSE(r->label());
        EXPECT_FALSE(r->help());
        EXPECT_FALSE(r->constantUnit());
        EXPECT_FALSE(r->handling().touched());
        // Exactly one class is set, so a stray extra class write would show up here.
        EXPECT_EQ(InOrder(Impl<hostkit::ClassSet>(r->classes())->flags()), std::vector<int>{12});
        EXPECT_FALSE(r->typeReplaced());
        EXPECT_EQ(TypeOf(r.var.Get())->typeCode(), 4);
        EXPECT_EQ(TypeOf(r.var.Get())->size(), 1);
        EXPECT_EQ(TypeOf(r.var.Get())->maxEnumValue(), c.maxCode);
        auto codes = EnumCodes(r.var.Get());
        ASSERT_EQ(codes.size(), c.count);
        EXPECT_EQ(codes.front(), c.first);
        EXPECT_EQ(codes.back(), c.last);
        // Values must be added in ascending order of code.
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
        // Nothing else is read or written: no kernel lookups, no action lists.
        EXPECT_EQ(Only(r.log, {"Kernel.", "Variable.Handling", "Variable.Label", "Variable.Help", "Variable.Pre",
                               "Variable.Post", "Variable.Validity"}),
                  Lines{});
        // The class reset must be the very first thing in the log, before any type or value
        // writes. The cast makes the iterator offset signed.
        const Lines head = ClassReset(12);
        EXPECT_EQ(Lines(r.log.begin(), r.log.begin() + static_cast<long>(head.size())), head);
        // MaxEnumValue comes before the first value.
        auto max = std::find(r.log.begin(), r.log.end(), "VarType.MaxEnumValue = " + std::to_string(c.maxCode));
        auto add = std::find_if(r.log.begin(), r.log.end(),
                                [](const std::string& l) { return l.starts_with("VarType.AddEnumValue"); });
        EXPECT_LT(max, add);
    }
}

// One value of one variable and the exact description and help it must carry. An empty help means
// the help is written as an empty string, not left absent.
struct ValueTextCase {
    const char* variable;
    int value;
    const char* description;
    const char* help;
};

// The texts are checked per value across the code tables, the copying variables and the host
// items.
TEST_F(IdentityVariables, ValuesCarryTheirDescriptionAndHelp) {
    const ValueTextCase cases[] = {
        {"unique_device_type_code", 0, "ASCII Term|fr|Term ASCII|kt|.b.ASCII Term.e.", ""},
        {"unique_device_type_code", 254, "Expansion|fr|Expansion|de|Expansion|kt|kakutyou", ""},
        {"transfer_function_code", 2, "Sq root to 3rd powr", "Square Root to the Third Power"},
        {"transfer_function_code", 233, "Sq R to 5th P+SC", "Square Root to the Fifth Power plus Special Curve"},
        {"transfer_function_code", 250, kNotUsed, ""},
        {"alarm_selection_code", 239, "Hold last out valu", ""},
        {"write_protect_code", 0, "No", "Not Write Protected"},
        {"write_protect_code", 1, "Yes", "Write Protected"},
        {"burst_mode_control_code", 251, kNone, ""},
        {"physical_signaling_codes", 3, "RS-232", "Standards designation."},
        {"physical_signaling_codes", 6, kSpecial, ""},
        {"flag_assignment", 1, "Multisnsr dev", "Multi Sensor Field Device"},
        {"flag_assignment", 2, "Command #39, EEPROM cntrl, required", ""},
        {"operating_mode_code", 252, kUnknown, ""},
        {"analog_output_numbers_code", 4, "AO4", "Analog Output 4"},
        {"company_identification_code", 1, "Manufacturer 1", ""},
        {"company_identification_code", 96, "Manufacturer 96", ""},
        {"company_identification_code", 113, "Manufacturer 113", ""},
        {"company_identification_code", 253, kSpecial, ""},
        {"response_code", 0, "Success|fr|Succès|de|Erfolg|kt|seikou", ""},
        {"burst_command_number", 1, "PV|fr|Variable principale|de|Hauptvariable|kt|.b.PV.e.",
         "Primary Variable|fr|Variable primaire|de|Hauptvariable|kt|itizihennsuu"},
        {"__DDC__PatchRev", 0, "P1", ""},
        {"header_status", 0, "System OK", ""},
        {"header_status", 1, "Errors, see menu Diagnosis|de|Fehler, siehe Menü Diagnose", ""},
        {"__DDC__StaticAvailTime", 3600, "after 60 min|de|nach 60 Min.", ""},
        {"__DDC__RefreshOnConnect", 1, "Refresh Data Set|de|Datensatz Aktualisieren", ""},
        {"__DDC__RefreshOnConnect", 0, "No Refresh|de|keine Aktualisierung ", ""},
        {"__DDC__InterfaceVersion", 252, "unknown", ""},
    };
    // header_status fails with E_OBJECT_NOT_SET unless both of these values exist, so they are set
    // before it appears among the cases.
    host_.SetValue("__DDC__LASTCOMMUNICATIONSTATUS", Variant::I2(0));
    host_.SetValue("header_state", Variant::I2(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.value));
        auto r = Compute(c.variable);
        ASSERT_EQ(r.hr, S_OK);
        // ASSERT_NE stops this case before the pointer is dereferenced when the value is missing.
        auto* e = EnumAt(r.var.Get(), c.value);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value(), c.value);
        EXPECT_EQ(e->description(), c.description);
        EXPECT_EQ(e->help(), c.help);
    }
}

// In each listed table, codes 250 to 253 are the last four values and carry the shared texts with
// an empty help.
TEST_F(IdentityVariables, CommonCodesCarryTheSameTextsInEveryTable) {
    for (const char* table : {"transfer_function_code", "alarm_selection_code", "write_protect_code",
                              "company_identification_code", "burst_mode_control_code", "operating_mode_code"}) {
        SCOPED_TRACE(table);
        auto r = Compute(table);
        ASSERT_EQ(r.hr, S_OK);
        auto codes = EnumCodes(r.var.Get());
        // At least four values are required so the slice of the last four on the next line stays
        // in range.
        ASSERT_GE(codes.size(), 4u);
        // Together with ascending order, this means no table has a code above 253 among these six.
        EXPECT_EQ(std::vector<int>(codes.end() - 4, codes.end()), (std::vector<int>{250, 251, 252, 253}));
        const char* texts[] = {kNotUsed, kNone, kUnknown, kSpecial};
        for (int i = 0; i < 4; ++i) {
            // The loop index picks the text: i = 2 checks code 252 against kUnknown.
            EXPECT_EQ(DescriptionOf(r.var.Get(), 250 + i), texts[i]);
            EXPECT_EQ(HelpOf(r.var.Get(), 250 + i), "");
        }
    }
}

// units_code must match dd::kHartUnitCodes entry for entry and in the same order, comparing code,
// description and help.
TEST_F(IdentityVariables, UnitCodesFollowTheUnitTable) {
    auto r = Compute("units_code");
    ASSERT_EQ(r.hr, S_OK);
    const auto& enums = TypeOf(r.var.Get())->enums();
    // The count must be equal, so a skipped or duplicated unit is caught before the per-entry loop
    // runs.
    ASSERT_EQ(enums.size(), dd::kHartUnitCodeCount);
    for (std::size_t i = 0; i < enums.size(); ++i) {
        const auto& u = dd::kHartUnitCodes[i];
        auto* e = Impl<hostkit::EnumValue>(enums[i].second);
        EXPECT_EQ(enums[i].first, u.code);
        EXPECT_EQ(e->description(), u.description) << u.code;
        EXPECT_EQ(e->help(), u.help) << u.code;
    }
    // One spot check of a familiar unit, independent of the table comparison above.
    EXPECT_EQ(DescriptionOf(r.var.Get(), 32), "degC|fr|°C|de|°C|kt|.b.degC.e.");
    // Each value is complete (Value, Description, Help) before it is added.
    auto values = Only(r.log, {"new EnumValue", "EnumValue.", "VarType.AddEnumValue"});
    ASSERT_GE(values.size(), 5u);
    EXPECT_EQ(Lines(values.begin(), values.begin() + 5),
              (Lines{"new EnumValue", "EnumValue.Value = 1", "EnumValue.Description = \"inH2O|de|inH2O|kt|.b.inH2O.e.\"",
                     "EnumValue.Help = \"Inches of Water at 68 degF|fr|Pouces d'eau à 68 °F|de|Zoll Wassersäule bei 68 "
                     "°F|kt|inntisuityuu (.b.68 degF.e.)\"",
                     "VarType.AddEnumValue(1, EnumValue)"}));
}

// ---- Copied texts -----------------------------------------------------------------------

TEST_F(IdentityVariables, WriteProtectNeedsItsCodeTableComputedFirst) {
    {
        // With no table in the kernel, the single lookup returns Nothing and the computation
        // fails. MaxEnumValue 253 has already been written by then, but no value has.
        SCOPED_TRACE("no table in the kernel");
        auto r = Compute("write_protect");
        EXPECT_EQ(r.hr, E_OBJECT_NOT_SET);
        EXPECT_EQ(Count(r.log, "Kernel.Variable(write_protect_code) -> Nothing"), 1u);
        EXPECT_EQ(TypeOf(r.var.Get())->maxEnumValue(), 253);
        EXPECT_TRUE(TypeOf(r.var.Get())->enums().empty());
    }
    // The table is now published but still empty.
    auto table = Table("write_protect_code", false);
    {
        SCOPED_TRACE("table present, not computed");
        // The lookup succeeds this time, but reading value 0 from the empty type returns Nothing.
        // The copy stops at that first value with the same error.
        auto r = Compute("write_protect");
        EXPECT_EQ(r.hr, E_OBJECT_NOT_SET);
        EXPECT_EQ(Count(r.log, "Kernel.Variable(write_protect_code)"), 1u);
        EXPECT_EQ(Count(r.log, "VarType.EnumValue(0) -> Nothing"), 1u);
        EXPECT_TRUE(TypeOf(r.var.Get())->enums().empty());
    }
    // Computes the published table in place, so the next lookup sees its values.
    ASSERT_EQ(Compute("write_protect_code", table).hr, S_OK);
    {
        SCOPED_TRACE("table computed");
        // write_protect now copies all six codes of its table, taking only the descriptions.
        auto r = Compute("write_protect");
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(EnumCodes(r.var.Get()), (std::vector<int>{0, 1, 250, 251, 252, 253}));
        for (int v : EnumCodes(r.var.Get())) {
            EXPECT_EQ(DescriptionOf(r.var.Get(), v), DescriptionOf(table.Get(), v)) << v;
            EXPECT_EQ(HelpOf(r.var.Get(), v), "") << v;  // the table's help is not copied
        }
        // A lookup of its own for every value.
        EXPECT_EQ(Count(r.log, "Kernel.Variable(write_protect_code)"), 6u);
        EXPECT_EQ(Count(r.log, "Variable.Item"), 6u);
    }
}

// A copying variable, the table it reads, and the exact codes it must end up with, in order.
struct CopyCase {
    const char* variable;
    const char* table;
    std::vector<int> values;
};

// Every copying variable must end up with the listed codes, and each description must equal the
// table's description for that code.
TEST_F(IdentityVariables, CopyingVariablesTakeEachTextFromTheTable) {
    std::vector<int> distributors;
    // private_label_distributor copies codes 1 to 74, then 100 and 250 to 253: 79 values, each
    // needing one lookup.
    for (int v = 1; v <= 74; ++v) distributors.push_back(v);
    for (int v : {100, 250, 251, 252, 253}) distributors.push_back(v);
    const CopyCase cases[] = {
        {"physical_signaling_code", "physical_signaling_codes", {0, 1, 2}},
        {"write_protect", "write_protect_code", {0, 1, 250, 251, 252, 253}},
        {"private_label_distributor", "company_identification_code", distributors},
        {"burst_mode_select", "burst_mode_control_code", {0, 1, 250, 251, 252, 253}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // Each case publishes and computes its own table before the copying variable is computed.
        auto table = Table(c.table);
        auto r = Compute(c.variable);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(EnumCodes(r.var.Get()), c.values);
        for (int v : c.values) {
            // Every copied code must also exist in the table, so matching descriptions cannot both
            // be nullopt.
            ASSERT_NE(EnumAt(table.Get(), v), nullptr) << v;
            EXPECT_EQ(DescriptionOf(r.var.Get(), v), DescriptionOf(table.Get(), v)) << v;
        }
        // One kernel lookup of the table per copied value, as with write_protect.
        EXPECT_EQ(Count(r.log, std::string("Kernel.Variable(") + c.table + ")"), c.values.size());
    }
}

// ---- Status bytes -----------------------------------------------------------------------

TEST_F(IdentityVariables, DeviceFlagBitsCopyTheirTextsAndCarryNoStatus) {
    // device_flags copies its three bit texts from flag_assignment, so that table is published and
    // computed first.
    auto table = Table("flag_assignment");
    auto r = Compute("device_flags");
    ASSERT_EQ(r.hr, S_OK);
    // MaxBitMask is the highest bit, 4, and the bits are 1, 2 and 4 in that order.
    EXPECT_EQ(TypeOf(r.var.Get())->maxBitMask(), 4);
    const auto& bits = TypeOf(r.var.Get())->bits();
    ASSERT_EQ(bits.size(), 3u);
    const int masks[] = {1, 2, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* b = Impl<hostkit::BitEnumValue>(bits[i].second);
        EXPECT_EQ(bits[i].first, masks[i]);
        EXPECT_EQ(b->description(), DescriptionOf(table.Get(), masks[i]));
        EXPECT_EQ(b->help(), "");
        // Both slots must be written, but written as Nothing: the slot exists while its content is
        // null.
        ASSERT_TRUE(b->statusClasses());
        EXPECT_FALSE(b->statusClasses()->Get()) << "StatusClasses must be Nothing";
        ASSERT_TRUE(b->action());
        EXPECT_FALSE(b->action()->Get());
    }
    // Three Nothing writes, one per bit. No status class set is ever created for these bits.
    EXPECT_EQ(Count(r.log, "BitEnumValue.StatusClasses = Nothing"), 3u);
    EXPECT_EQ(Count(r.log, "new StatusClassSet"), 0u);
}

// The output class a bit must carry: kind is its Kind, manual the value written to flag 0, and bad
// the value written to flag 1.
struct OutputCase {
    int kind;
    bool manual;
    bool bad;
};
// A bit of a status byte: its mask, its status classes in the order they are set, and at most one
// output class.
struct BitCase {
    int mask;
    std::vector<int> status;
    std::optional<OutputCase> output;
};

// Each of the eight device_status bits must carry a status class set, and each set must carry an
// output class list, even when that list is empty.
TEST_F(IdentityVariables, DeviceStatusBitsEachHaveAStatusSet) {
    // The first four bits carry an output class but no status classes. The last four carry status
    // classes but an empty output list.
    const BitCase cases[] = {
        {1, {}, OutputCase{0, false, true}},
        {2, {}, OutputCase{0, false, true}},
        {4, {}, OutputCase{2, false, true}},
        {8, {}, OutputCase{2, true, false}},
        {16, {13}, std::nullopt},
        {32, {5}, std::nullopt},
        {64, {5, 15}, std::nullopt},
        {128, {13}, std::nullopt},
    };
    auto r = Compute("device_status");
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(TypeOf(r.var.Get())->maxBitMask(), 128);
    const auto& bits = TypeOf(r.var.Get())->bits();
    ASSERT_EQ(bits.size(), std::size(cases));
    // Builds the expected OutputClass lines in bit order, three per bit that has an output class.
    // Four such bits give 12 lines.
    Lines outputs;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.mask);
        auto* b = Impl<hostkit::BitEnumValue>(bits[i].second);
        EXPECT_EQ(bits[i].first, c.mask);
        ASSERT_TRUE(b->statusClasses());
        auto* set = Impl<hostkit::StatusClassSet>(b->statusClasses()->Get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(InOrder(set->flags()), c.status);
        ASSERT_TRUE(set->outputClasses());
        auto* list = Impl<hostkit::OutputClassList>(set->outputClasses()->Get());
        ASSERT_NE(list, nullptr);
        // Only bits with an output case may have an item; the rest have an empty list.
        ASSERT_EQ(list->items().size(), c.output ? 1u : 0u);
        if (c.output) {
            outputs.push_back("OutputClass.Kind = " + std::to_string(c.output->kind));
            outputs.push_back(std::string("OutputClass.SetFlag(0, ") + (c.output->manual ? "true" : "false") + ")");
            outputs.push_back(std::string("OutputClass.SetFlag(1, ") + (c.output->bad ? "true" : "false") + ")");
        }
        // The functional classes slot is written, but as Nothing.
        ASSERT_TRUE(b->functionalClasses());
        EXPECT_FALSE(b->functionalClasses()->Get());
    }
    // Both flags on every output class, index 0 first.
    EXPECT_EQ(Only(r.log, {"OutputClass."}), outputs);
    // One full description as a spot check of the bit texts.
    EXPECT_EQ(Impl<hostkit::BitEnumValue>(bits[0].second)->description(),
              "Process applied to the primary variable is outside the operating limits of the field device");
}

// device_status must name header_status_update as its only post-read action and must leave the
// other action lists unwritten.
TEST_F(IdentityVariables, DeviceStatusRunsHeaderStatusUpdateAfterEveryRead) {
    auto r = Compute("device_status");
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_TRUE(r->postReadActions());
    EXPECT_EQ(hostkit::RefNames(r->postReadActions()->Get()), Lines{"header_status_update"});
    EXPECT_FALSE(r->preEditActions());
    EXPECT_FALSE(r->postEditActions());
    EXPECT_FALSE(r->postWriteActions());
    // The action list is the last group, after the bits.
    const Lines tail = {"new ActionList", "new ItemRef", "ItemRef.Init(\"header_status_update\", 4)",
                        "ActionList.Add(header_status_update, 1, 0)", "Variable.PostReadActions = ActionList"};
    ASSERT_GE(r.log.size(), tail.size());
    // Comparing the tail means nothing may be written after the action list is attached.
    EXPECT_EQ(Lines(r.log.end() - static_cast<long>(tail.size()), r.log.end()), tail);
}

// comm_status carries bits 2, 8, 16, 32 and 64, and each has status classes 0 then 9. No bit has a
// label, handling or any output class.
TEST_F(IdentityVariables, CommStatusBitsAreCommunicationErrors) {
    auto r = Compute("comm_status");
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_FALSE(r->label());
    EXPECT_FALSE(r->handling().touched());
    EXPECT_EQ(TypeOf(r.var.Get())->maxBitMask(), 64);
    std::vector<int> masks;
    for (const auto& [mask, item] : TypeOf(r.var.Get())->bits()) {
        masks.push_back(mask);
        auto* set = StatusSetOf(Impl<hostkit::BitEnumValue>(item));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(InOrder(set->flags()), (std::vector<int>{0, 9})) << mask;
    }
    EXPECT_EQ(masks, (std::vector<int>{2, 8, 16, 32, 64}));
    EXPECT_EQ(Count(r.log, "new OutputClass"), 0u);
}

// One device-specific status byte: the bits it defines, the bits whose set has an output class,
// and the bits that carry an action.
struct StatusByteCase {
    const char* name;
    int maxBitMask;
    std::vector<int> masks;
    std::vector<int> withOutputs;  // masks whose bit affects all outputs
    std::vector<std::pair<int, const char*>> actions;
};

// Every device-specific status byte gets the same classes and handling. The byte's bits, output
// classes and actions follow the table below.
TEST_F(IdentityVariables, DeviceSpecificStatusBytes) {
    const StatusByteCase cases[] = {
        {"xmtr_specific_status_0", 128, {2, 4, 8, 16, 32, 64, 128}, {2, 4, 16, 32, 128}, {}},
        {"xmtr_specific_status_1", 16, {1, 2, 4, 8, 16}, {2}, {}},
        {"xmtr_specific_status_2", 128, {1, 2, 4, 8, 16, 32, 64, 128}, {1, 4, 8, 16, 128}, {{128, "set_option_err_common"}}},
        {"xmtr_specific_status_3", 128, {1, 2, 4, 8, 16, 32, 64, 128}, {1, 4, 8, 64, 128},
         {{1, "set_option_err_parameter"}, {2, "set_option_err_totalizer"}}},
        {"xmtr_specific_status_4", 4, {1, 2, 4}, {2}, {}},
        {"xmtr_specific_status_5", 128, {1, 2, 4, 8, 16, 32, 64, 128}, {32}, {}},
        {"xmtr_specific_status_6", 1, {1}, {}, {}},
        {"xmtr_specific_status_7", 16, {1, 2, 4, 8, 16}, {1, 2, 4}, {}},
        {"xmtr_specific_status_8", 64, {1, 4, 8, 16, 32, 64}, {1, 4, 32, 64}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        // Classes are compared in the order they were set, so 8, 10, 9 is expected, not a sorted
        // list.
        EXPECT_EQ(InOrder(Impl<hostkit::ClassSet>(r->classes())->flags()), (std::vector<int>{8, 10, 9}));
        // The same three Handling writes as kReadOnly below: both flags cleared, then flag 1 set.
        EXPECT_EQ(r->handling().history(), (std::vector<std::pair<int32, bool>>{{0, false}, {1, false}, {1, true}}));
        EXPECT_EQ(TypeOf(r.var.Get())->maxBitMask(), c.maxBitMask);
        std::vector<int> masks, withOutputs;
        std::vector<std::pair<int, std::string>> actions;
        for (const auto& [mask, item] : TypeOf(r.var.Get())->bits()) {
            masks.push_back(mask);
            auto* b = Impl<hostkit::BitEnumValue>(item);
            ASSERT_TRUE(b->action());
            // The action slot is always written; only some bits have a reference in it. A non-null
            // reference must be of kind 4.
            if (IDDItemRef* action = b->action()->Get()) {
                // A reference without a name shows as "?", so the pair comparison below still
                // reports it.
                actions.emplace_back(mask, hostkit::RefName(action).value_or("?"));
                EXPECT_EQ(hostkit::RefKind(action), 4);
            }
            auto* set = StatusSetOf(b);
            ASSERT_NE(set, nullptr);
            auto* list = OutputsOf(set);
            ASSERT_NE(list, nullptr);
            // Any non-empty list must hold exactly one output class, of kind 3.
            if (!list->items().empty()) {
                withOutputs.push_back(mask);
                ASSERT_EQ(list->items().size(), 1u);
                EXPECT_EQ(Impl<hostkit::OutputClass>(list->items()[0])->kind(), 3);
            }
        }
        EXPECT_EQ(masks, c.masks);
        EXPECT_EQ(withOutputs, c.withOutputs);
        // Converts the expected pairs, so const char* names compare with the std::string names
        // read back.
        EXPECT_EQ(actions, (std::vector<std::pair<int, std::string>>(c.actions.begin(), c.actions.end())));
    }
}

// One bit of a status byte, its status classes in setting order, and its optional output class.
struct StatusOrderCase {
    const char* name;
    int mask;
    std::vector<int> status;
    std::optional<OutputCase> output;
};

// Checks, bit by bit, the order in which status classes and output flags are written.
TEST_F(IdentityVariables, StatusClassesAreSetInTheListedOrder) {
    const StatusOrderCase cases[] = {
        {"xmtr_specific_status_0", 128, {1, 7, 9, 12}, OutputCase{3, false, true}},
        {"xmtr_specific_status_3", 32, {0, 9, 7, 12}, std::nullopt},
        {"xmtr_specific_status_4", 4, {0, 10}, std::nullopt},
        {"xmtr_specific_status_5", 8, {2, 7}, std::nullopt},
        {"xmtr_specific_status_6", 1, {1, 6, 9}, std::nullopt},
        {"xmtr_specific_status_7", 16, {7, 9}, std::nullopt},
        {"xmtr_specific_status_8", 1, {1, 7, 9, 12}, OutputCase{3, true, true}},
        {"xmtr_specific_status_8", 16, {1, 10, 12}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mask));
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        hostkit::BitEnumValue* bit = nullptr;
        for (const auto& [mask, item] : TypeOf(r.var.Get())->bits()) {
            if (mask == c.mask) bit = Impl<hostkit::BitEnumValue>(item);
        }
        ASSERT_NE(bit, nullptr);
        auto* set = StatusSetOf(bit);
        ASSERT_NE(set, nullptr);
        // The history length must equal the expected count, so each class is set exactly once,
        // with no repeat and no clear. The order is then checked as listed, for example {0, 9, 7,
        // 12}.
        EXPECT_EQ(set->flags().history().size(), c.status.size());
        EXPECT_EQ(InOrder(set->flags()), c.status);
        auto* list = OutputsOf(set);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->items().size(), c.output ? 1u : 0u);
        if (c.output) {
            auto* oc = Impl<hostkit::OutputClass>(list->items()[0]);
            EXPECT_EQ(oc->kind(), c.output->kind);
            // The output class gets exactly two flag writes, flag 0 first. For bit 1 of
            // xmtr_specific_status_8 both are true.
            EXPECT_EQ(oc->flags().history(),
                      (std::vector<std::pair<int32, bool>>{{0, c.output->manual}, {1, c.output->bad}}));
        }
    }
}

// ---- Handling ---------------------------------------------------------------------------

using History = std::vector<std::pair<int32, bool>>;
// The possible Handling histories. kNotSet means no Handling write at all. kReadOnly clears flags
// 0 and 1 and then sets 1; kWriteOnly clears both and then sets 0.
const History kNotSet = {};
const History kReadOnly = {{0, false}, {1, false}, {1, true}};
const History kWriteOnly = {{0, false}, {1, false}, {0, true}};

struct HandlingCase {
    const char* name;
    History history;
};

// Every listed variable must write exactly its catalogue history. All tables are published first
// so the copying variables succeed.
TEST_F(IdentityVariables, HandlingFollowsTheCatalogue) {
    AllTables();
    const HandlingCase cases[] = {
        {"polling_address", kWriteOnly},   {"response_preambles", kWriteOnly},
        {"burst_command_number", kWriteOnly}, {"burst_mode_select", kWriteOnly},
        {"device_status", kReadOnly},      {"manufacturer_id", kReadOnly},
        {"device_flags", kReadOnly},       {"write_protect", kReadOnly},
        {"final_assembly_number", kReadOnly}, {"__DDC__PatchRev", kReadOnly},
        {"dummy_language", kReadOnly},     {"tag", kNotSet},
        {"message", kNotSet},              {"descriptor", kNotSet},
        {"date", kNotSet},                 {"float_dummy", kNotSet},
        {"response_code", kNotSet},        {"comm_status", kNotSet},
        {"header_state", kNotSet},         {"__DDC__LASTCOMMUNICATIONSTATUS", kNotSet},
        {"__DDC__DynAvailTime", kNotSet},  {"__DDC__InterfaceVersion", kNotSet},
    };
    for (const auto& c : cases) {
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK) << c.name;
        EXPECT_EQ(r->handling().history(), c.history) << c.name;
    }
}

// The values of the two host variables before the computation, and the calls expected after the
// common opening.
struct HeaderCase {
    int lastCommunication;
    int headerState;
    Lines calls;
};

// header_status always clears both Handling flags and then looks up the last communication status.
// When that status is 0, it reads header_state and sets the flag of that index. When it is 2, it
// sets flag 1 and then flag 0 without reading header_state.
TEST_F(IdentityVariables, HeaderStatusHandlingFollowsTheLastCommunication) {
    // The opening that every case shares.
    const Lines reset = {"Variable.Handling(0, false)", "Variable.Handling(1, false)",
                         "Kernel.Variable(__DDC__LASTCOMMUNICATIONSTATUS)"};
    // For example, 0/1 reads header_state, gets 1, and writes Handling(1, true). 2/0 and 2/1 give
    // the same calls because header_state is never read.
    const HeaderCase cases[] = {
        {0, 0, {"Variable.Value -> 0", "Kernel.Variable(header_state)", "Variable.Value -> 0", "Variable.Handling(0, true)"}},
        {0, 1, {"Variable.Value -> 0", "Kernel.Variable(header_state)", "Variable.Value -> 1", "Variable.Handling(1, true)"}},
        {2, 0, {"Variable.Value -> 2", "Variable.Handling(1, true)", "Variable.Handling(0, true)"}},
        {2, 1, {"Variable.Value -> 2", "Variable.Handling(1, true)", "Variable.Handling(0, true)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lastCommunication) + "/" + std::to_string(c.headerState));
        // The values are stored as 16-bit integers, hence the cast.
        host_.SetValue("__DDC__LASTCOMMUNICATIONSTATUS", Variant::I2(static_cast<std::int16_t>(c.lastCommunication)));
        host_.SetValue("header_state", Variant::I2(static_cast<std::int16_t>(c.headerState)));
        auto r = Compute("header_status");
        ASSERT_EQ(r.hr, S_OK);
        Lines expected = reset;
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(Only(r.log, {"Variable.Handling", "Kernel.Variable", "Variable.Value"}), expected);
        // The offered values stay {0, 1} whatever the handling turned out to be.
        EXPECT_EQ(EnumCodes(r.var.Get()), (std::vector<int>{0, 1}));
    }
}

// With no values set in the host, header_status fails after the two clears and before anything
// else is written.
TEST_F(IdentityVariables, HeaderStatusFailsWithoutTheLastCommunicationStatus) {
    auto r = Compute("header_status");
    EXPECT_EQ(r.hr, E_OBJECT_NOT_SET);
    EXPECT_EQ(r->handling().history(), (History{{0, false}, {1, false}}));
    EXPECT_FALSE(r->label());  // the label comes after the handling
}

// ---- Types ------------------------------------------------------------------------------

TEST_F(IdentityVariables, TagWritesItsTypeWithoutHandlingOrFormats) {
    auto r = Compute("tag");
    ASSERT_EQ(r.hr, S_OK);
    Lines expected = ClassReset(8);
    expected.insert(expected.end(),
                    {"Variable.Label = \"Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu\"",
                     "Variable.Help = \"Tag- Text that is associated with the Field Device installation. This text can be "
                     "used by the user in any way. A recommended use is as a unique label to a plant that correlates to a "
                     "Field Device label: a plant drawing, or on a Control System. This variable is also used as a type of "
                     "data link layer address handle.\"",
                     "Variable.TypeInfo", "VarType.TypeCode = 8", "VarType.Size = 8"});
    EXPECT_EQ(r.log, expected);
}

// float_dummy creates and attaches a new VarType before filling it. It writes the type code,
// scaling, both formats and the arithmetic option, but never a size.
TEST_F(IdentityVariables, FloatDummyGetsANewTypeButNoSize) {
    auto r = Compute("float_dummy");
    ASSERT_EQ(r.hr, S_OK);
    Lines expected = ClassReset(4);
    expected.insert(expected.end(), {"new VarType", "Variable.TypeInfo = VarType", "VarType.TypeCode = 0",
                                     "VarType.ScalingFactor = 1", "VarType.DisplayFormat = \"%G\"",
                                     "VarType.EditFormat = \"%G\"", "VarType.ArithmeticOption = 0"});
    EXPECT_EQ(r.log, expected);
    EXPECT_TRUE(r->typeReplaced());
    EXPECT_FALSE(TypeOf(r.var.Get())->size());
}

// Expected type, size and whether a new type is created. min and max are limits at index 0 as
// their repr text, or nullopt when none is written. edit is nullptr when no edit format is
// written.
struct TypeCase {
    const char* name;
    int typeCode;
    int size;
    bool newType;
    std::optional<std::string> min;  // repr of the written limit
    std::optional<std::string> max;
    std::optional<std::uint16_t> maxType;  // the Variant type of the upper limit
    const char* edit;
};

// Each case checks its type, its limits at index 0 and its formats.
TEST_F(IdentityVariables, TypesSizesAndLimits) {
    const TypeCase cases[] = {
        {"request_preambles", 3, 1, false, "2", "20", VT_I2, "%G"},
        {"universal_revision", 3, 1, false, std::nullopt, "253", VT_I2, "%G"},
        {"software_revision", 3, 1, false, std::nullopt, "253", VT_I2, "%G"},
        {"hardware_revision", 3, 1, false, std::nullopt, std::nullopt, std::nullopt, "%G"},
        {"polling_address", 3, 1, false, std::nullopt, "15", VT_I2, "%G"},
        {"device_id", 3, 3, false, std::nullopt, std::nullopt, std::nullopt, "%G"},
        {"final_assembly_number", 3, 3, false, std::nullopt, "16777215", VT_I4, "8u"},
        {"message", 8, 32, false, std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"descriptor", 8, 16, false, std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"date", 11, 3, false, std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"header_state", 2, 1, true, std::nullopt, std::nullopt, std::nullopt, "%G"},
        {"__DDC__LASTCOMMUNICATIONSTATUS", 2, 1, true, std::nullopt, std::nullopt, std::nullopt, "%G"},
        {"dummy_language", 3, 1, false, std::nullopt, std::nullopt, std::nullopt, "%G"},
        {"__DDC__StaticAvailTime", 4, 2, false, std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"__DDC__DynAvailTime", 4, 1, false, std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        auto* t = TypeOf(r.var.Get());
        EXPECT_EQ(r->typeReplaced(), c.newType);
        EXPECT_EQ(t->typeCode(), c.typeCode);
        EXPECT_EQ(t->size(), c.size);
        // Only the limit at index 0 is looked up; a limit stored under another index would read as
        // absent.
        auto min = t->minValues().find(0);
        auto max = t->maxValues().find(0);
        EXPECT_EQ(min != t->minValues().end() ? std::optional(min->second.repr()) : std::nullopt, c.min);
        EXPECT_EQ(max != t->maxValues().end() ? std::optional(max->second.repr()) : std::nullopt, c.max);
        // The Variant type is checked only when a type is expected and an upper limit exists. For
        // example, final_assembly_number's upper limit must be VT_I4 and request_preambles' must
        // be VT_I2.
        if (c.maxType && max != t->maxValues().end()) {
            EXPECT_EQ(max->second.type(), *c.maxType);
        }
        // An edit format must be present exactly when the case names one.
        EXPECT_EQ(t->editFormat(), c.edit ? std::optional<std::string>(c.edit) : std::nullopt);
        if (c.edit) {
            EXPECT_EQ(t->displayFormat(), "%G");  // no variable here has a display format of its own
        }
    }
}

// ---- Identity and host-side items -------------------------------------------------------

struct OwnCodeCase {
    // A variable that offers a single code, and the description that code must carry.
    const char* name;
    int code;
    const char* description;
};

// These variables must offer exactly one code, equal to their MaxEnumValue, and set only class 7.
TEST_F(IdentityVariables, ManufacturerAndDeviceTypeOfferOnlyTheDevicesOwnCode) {
    const OwnCodeCase cases[] = {
        {"manufacturer_id", 96, "Veskolar|kt|.b.Veskolar.e."},
        {"device_type", 101, "KALVION47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(TypeOf(r.var.Get())->maxEnumValue(), c.code);
        ASSERT_EQ(EnumCodes(r.var.Get()), std::vector<int>{c.code});
        EXPECT_EQ(DescriptionOf(r.var.Get(), c.code), c.description);
        EXPECT_EQ(InOrder(Impl<hostkit::ClassSet>(r->classes())->flags()), std::vector<int>{7});
    }
}

// A host item, its MaxEnumValue, and its values in the order they are added.
struct HostItemCase {
    const char* name;
    int maxCode;
    std::vector<int> values;
};

// Host items set class 12 only and add their values in catalogue order, which need not be
// ascending. For example, __DDC__InterfaceVersion adds 252 first, then 0 and 1.
TEST_F(IdentityVariables, HostItemsOfferTheirValuesInTheListedOrder) {
    const HostItemCase cases[] = {
        {"__DDC__PatchRev", 0, {0}},
        {"header_status", 1, {0, 1}},
        {"__DDC__DynAvailTime", 60, {0, 5, 10, 20, 30, 60}},
        {"__DDC__StaticAvailTime", 3600, {0, 120, 300, 600, 1200, 1800, 3600}},
        {"__DDC__RefreshOnConnect", 1, {1, 0}},
        {"__DDC__InterfaceVersion", 252, {252, 0, 1}},
    };
    // Needed because header_status is among the cases.
    host_.SetValue("__DDC__LASTCOMMUNICATIONSTATUS", Variant::I2(0));
    host_.SetValue("header_state", Variant::I2(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Compute(c.name);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(InOrder(Impl<hostkit::ClassSet>(r->classes())->flags()), std::vector<int>{12});
        EXPECT_EQ(TypeOf(r.var.Get())->maxEnumValue(), c.maxCode);
        EXPECT_EQ(EnumCodes(r.var.Get()), c.values);
    }
}

// Checks the labels and helps of the host items.
TEST_F(IdentityVariables, HostItemLabelsAndHelps) {
    auto language = Compute("dummy_language");
    ASSERT_EQ(language.hr, S_OK);
    // The label begins with the separator, so its first segment is empty.
    EXPECT_EQ(language->label(), "|en|en|de|de|fr|fr|it|it|sp|sp");

    auto refresh = Compute("__DDC__RefreshOnConnect");
    ASSERT_EQ(refresh.hr, S_OK);
    ASSERT_TRUE(refresh->help());
    // The help holds \r\n line breaks inside one string; only its start and one later segment are
    // checked.
    EXPECT_TRUE(refresh->help()->starts_with("Sets the behavior for the connect.\r\nIf refresh is switched off"));
    EXPECT_NE(refresh->help()->find(".|de|Legt das Verhalten während eines Verbindungsaufbaus fest.\r\n"),
              std::string::npos);

    // header_state needs no host values, so it is computed before they are set. header_status,
    // computed next, does need them.
    auto state = Compute("header_state");
    host_.SetValue("__DDC__LASTCOMMUNICATIONSTATUS", Variant::I2(0));
    host_.SetValue("header_state", Variant::I2(0));
    auto status = Compute("header_status");
    ASSERT_EQ(status.hr, S_OK);
    EXPECT_EQ(state->label(), "Device status|de|Gerätestatus");
    // header_status shows the same label as header_state.
    EXPECT_EQ(status->label(), state->label());
}

// ---- Validity ---------------------------------------------------------------------------

TEST_F(IdentityVariables, NoVariableOfTheseBlocksHasAValidityCondition) {
    // Gathers every variable name from both catalogues; the count pins the catalogues at 54
    // entries.
    std::vector<std::string_view> names;
    for (const auto& d : dd::vars::IdentityVariables()) names.push_back(d.name);
    for (const auto& d : dd::vars::HostItemVariables()) names.push_back(d.name);
    ASSERT_EQ(names.size(), 54u);
    for (auto name : names) {
        auto var = host_.NewVariable();
        // ComputeVarValidity is called directly here rather than through Compute, so the log is
        // cleared by hand first.
        host_.log().Clear();
        IDDVariable* obj = var.Get();
        // valid starts false, so a pass requires the model to write VARIANT_TRUE itself.
        VARIANT_BOOL valid = VARIANT_FALSE;
        EXPECT_EQ(model_->ComputeVarValidity(host_.kernel(), host_.componentModel(), Bstr(name).get(), &obj, &valid),
                  S_OK)
            << name;
        EXPECT_EQ(valid, VARIANT_TRUE) << name;
        // The variable object must stay untouched, and no kernel lookup may happen while validity
        // is decided.
        EXPECT_FALSE(var->validityWritten()) << name;
        EXPECT_EQ(Only(host_.log().lines(), {"Kernel."}), Lines{}) << name;
    }
}

}  // namespace
