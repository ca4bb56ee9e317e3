// Current outputs, pulse/frequency output and relays: what their attribute and validity
// procedures read from the kernel, in which order, and what they write into the host.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "variables/catalogue.h"
#include "variables/variables.h"

namespace {

using ddtest::Classes;
using ddtest::Description;
using ddtest::EnumValues;
using ddtest::TypeOf;
using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// Every variable that the conditions of this block read, at a neutral setting: no output
// fitted, nothing assigned, no service code, no write protection.
const std::map<std::string, int> kNeutral = {
    {"hardware_revision", 0},  {"assign_iout_2", 0},       {"assign_fout", 0},        {"operation_mode", 0},
    {"assign_relay_1", 0},     {"assign_relay_2", 0},      {"dual_range_mode_1", 0},  {"dual_range_mode_2", 0},
    {"density_calculation", 0}, {"volume_measurement", 0}, {"test_point_select", 0},  {"assign_batch_variable", 0},
    {"code_entry", 0},         {"write_protect", 0},       {"current_range_1", 0},    {"current_range_2", 0},
};

using Settings = ddtest::Settings;

// Every test starts from kNeutral. Configure overrides single settings, Attrs and Validity run a
// variable's procedures, and the tests inspect the host call log, the returned object and Lookups.
class OutputVariablesTest : public ddtest::VariableFixture {
protected:
    // A test names only the settings that differ from kNeutral; every other entry stays at 0.
    OutputVariablesTest() : VariableFixture(kNeutral) {}

    // Filters the whole host call log down to one kind of call, such as "EnumValue." or
    // "VarType.Size".
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
        return ddtest::LinesStartingWith(host_.log().lines(), {prefix});
    }
};

// The whole sequence of host calls for one conditional-handling variable: classes, the
// handling rule with its own lookup, texts, then the type with defaults overwritten.
TEST_F(OutputVariablesTest, TimeConstantWritesItsGroupsInOrder) {
    // Only write_protect is set here, and in the expected log it is the single kernel lookup,
    // answered with 0.
    Configure({{"write_protect", 0}});
    auto var = Attrs("time_constant_1");
    // The log starts with the class request, then clears each class code 0 to 12 (13 calls) before
    // class 4 is set.
    std::vector<std::string> expected = {"Variable.Classes"};
    for (int code = 0; code <= 12; ++code) expected.push_back("ClassSet.SetClass(" + std::to_string(code) + ", false)");
    // Next come: handling reset (1 and 0 to false), a lookup of write_protect through a fresh
    // ItemRef, then handling 1 and 0 set because it read 0. After that the label, unit and type
    // follow; the defaults (scaling 1, "%G") are overwritten by "5u" and 0.01, with min 1 and max
    // 9999 at index 0.
    for (const char* line : {
             "ClassSet.SetClass(4, true)",
             "Variable.Handling(0, false)",
             "Variable.Handling(1, false)",
             "new ItemRef",
             "ItemRef.Init(\"write_protect\", 0)",
             "Kernel.Variable(write_protect)",
             "Variable.Value -> 0",
             "Variable.Handling(1, true)",
             "Variable.Handling(0, true)",
             "Variable.Label = \"Time constant|049Zeitkonstante\"",
             "Variable.ConstantUnit = \"s\"",
             "Variable.TypeInfo",
             "VarType.TypeCode = 3",
             "VarType.Size = 2",
             "VarType.ScalingFactor = 1",
             "VarType.DisplayFormat = \"%G\"",
             "VarType.EditFormat = \"%G\"",
             "VarType.ArithmeticOption = 0",
             "VarType.DisplayFormat = \"5u\"",
             "VarType.EditFormat = \"5u\"",
             "VarType.ScalingFactor = 0.01",
             "VarType.MinValue(0, 1)",
             "VarType.MaxValue(0, 9999)",
         }) {
        expected.push_back(line);
    }
    // Exact equality: any call that is extra, missing or out of order fails.
    EXPECT_EQ(host_.log().lines(), expected);
    // The host's own type object is kept, and the attribute procedure writes no validity.
    EXPECT_FALSE(var->typeReplaced());
    EXPECT_FALSE(var->validityWritten().has_value());
}

// One variable at one write_protect value, with the handling calls (index, flag) expected in
// order.
struct HandlingCase {
    const char* name;
    int writeProtect;
    std::vector<std::pair<int32, bool>> calls;
};

// Write protection: read only while write_protect is not 0, read and write otherwise; the
// handling is reset first in both cases.
TEST_F(OutputVariablesTest, WriteProtectedSettingsFollowWriteProtect) {
    // Read-write ends by setting index 0 after index 1. Read-only stops after index 1, so the
    // final {0, true} is the difference between them.
    const std::vector<std::pair<int32, bool>> readWrite = {{0, false}, {1, false}, {1, true}, {0, true}};
    const std::vector<std::pair<int32, bool>> readOnly = {{0, false}, {1, false}, {1, true}};
    const HandlingCase cases[] = {
        {"time_constant_1", 0, readWrite}, {"time_constant_1", 1, readOnly}, {"time_constant_1", 2, readOnly},
        {"time_constant_2", 0, readWrite}, {"time_constant_2", 1, readOnly}, {"operation_mode", 0, readWrite},
        {"operation_mode", 1, readOnly},   {"pulse_value", 0, readWrite},    {"pulse_value", 1, readOnly},
        {"pulse_width", 0, readWrite},     {"pulse_width", 1, readOnly},     {"pulsewidth", 0, readWrite},
        {"pulsewidth", 1, readOnly},
    };
    for (const auto& c : cases) {
        // The other two settings are the same for every case, so only write_protect varies. Value
        // 2 gives the same result as 1: any value other than 0 protects.
        Configure({{"write_protect", c.writeProtect}, {"hardware_revision", 8}, {"assign_iout_2", 1}});
        auto var = Attrs(c.name);
        // history() returns every handling call in order, so the leading reset pair is checked as
        // well.
        EXPECT_EQ(var->handling().history(), c.calls) << c.name << " with write_protect " << c.writeProtect;
    }
}

struct FixedHandlingCase {
    const char* name;
    std::vector<std::pair<int32, bool>> calls;  // empty: handling untouched
};

TEST_F(OutputVariablesTest, FixedHandlingIsResetThenSet) {
    const std::vector<std::pair<int32, bool>> read = {{0, false}, {1, false}, {1, true}};
    const FixedHandlingCase cases[] = {
        {"active_range_1", read},
        {"actual_current_1", read},
        {"actual_current_2", read},
        {"actual_frequency", read},
        {"assign_fout", {{0, false}, {1, false}, {1, true}, {0, true}}},
        {"assign_iout_1", {}},
        {"zero_scale_value_2", {}},
        {"assign_relay_1", {}},
        {"full_scale_frequency", {}},
    };
    for (const auto& c : cases) {
        // write_protect is 1 in every case. assign_fout still ends with {0, true}, so its handling
        // does not follow write_protect, while the variables with {} never touch handling.
        Configure({{"write_protect", 1}, {"hardware_revision", 1}, {"assign_fout", 1}, {"assign_iout_2", 1}});
        auto var = Attrs(c.name);
        EXPECT_EQ(var->handling().history(), c.calls) << c.name;
    }
}

// The expected classes in the order they are set, and the validity expected both on the object and
// from the separate validity procedure.
struct ClassCase {
    const char* name;
    Settings settings;
    std::vector<int32> classes;
    bool valid;
};

// "X when valid, else 12": the class step evaluates the validity condition again.
TEST_F(OutputVariablesTest, ConditionalClassesFollowValidity) {
    // For example, full_scale_value_1_1 with dual_range_mode_1 at 1 is invalid and gets class 12
    // alone, while 0 and 2 give class 4. The cases after the inner comment are invalid yet keep
    // their classes.
    const ClassCase cases[] = {
        {"full_scale_value_1_1", {{"dual_range_mode_1", 0}}, {4}, true},
        {"full_scale_value_1_1", {{"dual_range_mode_1", 1}}, {12}, false},
        {"full_scale_value_1_1", {{"dual_range_mode_1", 2}}, {4}, true},
        {"full_scale_value_1_2", {{"dual_range_mode_1", 0}}, {12}, false},
        {"full_scale_value_1_2", {{"dual_range_mode_1", 1}}, {4}, true},
        {"full_scale_value_1_2", {{"dual_range_mode_1", 2}}, {4}, true},
        {"full_scale_value_2_1", {{"dual_range_mode_2", 0}, {"assign_iout_2", 1}}, {4}, true},
        {"full_scale_value_2_1", {{"dual_range_mode_2", 0}, {"assign_iout_2", 0}}, {12}, false},
        {"full_scale_value_2_2", {{"dual_range_mode_2", 0}, {"assign_iout_2", 1}}, {12}, false},
        {"current_cali_1_mA_2", {{"assign_iout_2", 1}, {"code_entry", 7391}}, {11, 4}, true},
        {"current_cali_1_mA_2", {{"assign_iout_2", 1}, {"code_entry", 7390}}, {12}, false},
        {"current_cali_24_mA_2", {{"assign_iout_2", 0}, {"code_entry", 7391}}, {12}, false},
        {"actual_current_2", {{"assign_iout_2", 2}}, {11, 4}, true},
        {"actual_current_2", {{"assign_iout_2", 0}}, {12}, false},
        {"actual_frequency", {{"assign_fout", 1}}, {9, 5}, true},
        {"actual_frequency", {{"assign_fout", 0}}, {12}, false},
        {"assign_relay_2", {{"hardware_revision", 3}}, {6}, true},
        {"assign_relay_2", {{"hardware_revision", 8}}, {12}, false},
        // Conditions that govern validity only; the classes stay.
        {"current_cali_1_mA_1", {{"code_entry", 0}}, {11, 4}, false},
        {"time_constant_2", {{"assign_iout_2", 0}}, {4}, false},
        {"pulse_width", {{"assign_fout", 0}}, {5}, false},
        {"actual_current_1", {}, {9, 4}, true},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(Classes(var), c.classes) << c.name;
        // The validity stored by the attribute procedure and the one from Validity must agree.
        EXPECT_EQ(var->validity(), c.valid) << c.name;
        EXPECT_EQ(Validity(c.name), c.valid) << c.name;
    }
}

struct LookupCase {
    const char* name;
    std::vector<std::string> lookups;
};

// Validity reads every comparison left to right, one lookup each, without short-cuts.
TEST_F(OutputVariablesTest, ValidityReadsEveryComparisonInOrder) {
    // Short names for the variables that the lists below repeat.
    const std::string hw = "hardware_revision", fout = "assign_fout", op = "operation_mode", io2 = "assign_iout_2",
                      r1 = "assign_relay_1", r2 = "assign_relay_2", dc = "density_calculation";
    // One entry per comparison, in evaluation order: full_scale_value_1_1 compares
    // dual_range_mode_1 twice, and on_limit_relay_1 makes 17 lookups. An empty list means the
    // validity reads nothing from the kernel.
    const LookupCase cases[] = {
        {"assign_iout_1", {}},
        {"time_constant_1", {}},
        {"actual_current_1", {}},
        {"full_scale_value_1_1", {"dual_range_mode_1", "dual_range_mode_1"}},
        {"current_cali_24_mA_1", {"code_entry"}},
        {"assign_iout_2", {hw}},
        {"simulation_current_2", {io2}},
        {"full_scale_value_2_2", {"dual_range_mode_2", "dual_range_mode_2", io2}},
        {"current_cali_1_mA_2", {io2, "code_entry"}},
        {"assign_fout", {hw, hw}},
        {"operation_mode", {fout, hw}},
        {"pulsewidth", {fout, hw, op}},
        {"zero_scale_value_frequ", {fout, hw, op}},
        {"negcomp_frequ", {fout}},
        {"assign_relay_1", {hw, hw}},
        {"on_limit_relay_1", {r1, r1, dc, dc, dc, dc, r1, r1, r1, r1, r1, r1, dc, dc, r1, hw, hw}},
        {"off_limit_relay_2", {r2, r2, dc, dc, dc, dc, r2, r2, r2, r2, r2, dc, dc, r2, hw, hw}},
        {"dropout_delay_relay_2", {hw, hw, r2, r2, r2, r2, r2, r2, r2, r2}},
    };
    for (const auto& c : cases) {
        // Each case starts from the neutral settings, so Lookups holds only the reads of this
        // validity call.
        Configure({});
        Validity(c.name);
        // Both the order and the repetitions count.
        EXPECT_EQ(Lookups(), c.lookups) << c.name;
    }
}

struct RevisionCase {
    int revision;
    bool fout, operationMode, pulseValue, iout2, relay1, relay2;
};

// Which outputs the hardware revision brings, with the pulse/frequency output unassigned.
TEST_F(OutputVariablesTest, HardwareRevisionDecidesWhichOutputsExist) {
    // Revision 2 comes after 8 and, like 0, brings none of these outputs. Revisions 1 and 8 bring
    // assign_fout, only 8 brings operation_mode and pulse_value, only 3 brings assign_iout_2, and
    // 1 and 3 bring both relays.
    const RevisionCase cases[] = {
        {0, false, false, false, false, false, false},
        {1, true, false, false, false, true, true},
        {3, false, false, false, true, true, true},
        {8, true, true, true, false, false, false},
        {2, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // assign_fout and operation_mode stay at 0, so only the revision changes.
        Configure({{"hardware_revision", c.revision}, {"assign_fout", 0}, {"operation_mode", 0}});
        EXPECT_EQ(Validity("assign_fout"), c.fout) << c.revision;
        EXPECT_EQ(Validity("operation_mode"), c.operationMode) << c.revision;
        EXPECT_EQ(Validity("pulse_value"), c.pulseValue) << c.revision;
        EXPECT_EQ(Validity("assign_iout_2"), c.iout2) << c.revision;
        EXPECT_EQ(Validity("assign_relay_1"), c.relay1) << c.revision;
        EXPECT_EQ(Validity("assign_relay_2"), c.relay2) << c.revision;
    }
}

struct PulseFrequencyCase {
    Settings settings;
    bool operationMode, pulse, frequency, signal;
};

TEST_F(OutputVariablesTest, PulseAndFrequencySettingsFollowAssignmentAndMode) {
    // At revision 1, operation_mode chooses pulse (0) or frequency (1) only while assign_fout is
    // 1. At revision 8, operation_mode is valid with assign_fout 0: mode 1 gives frequency and
    // mode 2 neither. The signal settings follow assign_fout alone.
    const PulseFrequencyCase cases[] = {
        {{{"hardware_revision", 1}, {"assign_fout", 1}, {"operation_mode", 0}}, true, true, false, true},
        {{{"hardware_revision", 1}, {"assign_fout", 1}, {"operation_mode", 1}}, true, false, true, true},
        {{{"hardware_revision", 1}, {"assign_fout", 0}, {"operation_mode", 1}}, false, false, false, false},
        {{{"hardware_revision", 8}, {"assign_fout", 0}, {"operation_mode", 1}}, true, false, true, false},
        {{{"hardware_revision", 8}, {"assign_fout", 0}, {"operation_mode", 2}}, true, false, false, false},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        for (const char* name : {"pulse_value", "pulse_width", "pulsewidth"}) EXPECT_EQ(Validity(name), c.pulse) << name;
        for (const char* name : {"full_scale_frequency", "zero_scale_value_frequ", "full_scale_value_frequ"}) {
            EXPECT_EQ(Validity(name), c.frequency) << name;
        }
        for (const char* name : {"output_signal", "failsafe_mode_frequ", "negcomp_frequ", "simulation_frequ", "actual_frequency"}) {
            EXPECT_EQ(Validity(name), c.signal) << name;
        }
        EXPECT_EQ(Validity("operation_mode"), c.operationMode);
    }
}

struct RelayCase {
    Settings settings;
    bool on, off, delay;
};

// The limit values apply to limit functions (on also to flow direction); target and carrier
// limits need their concentration calculation, the calculated density any calculation.
TEST_F(OutputVariablesTest, RelayLimitsFollowTheRelayFunction) {
    // Function 7 gives the on limit only and 8 all three, 11 the delays only, and 2 nothing. With
    // 12 and 14 the limits depend on density_calculation (9 and 11 yes, 12 and 0 no). Revision 8
    // makes everything invalid even with function 8.
    const RelayCase cases[] = {
        {{{"hardware_revision", 1}, {"assign_relay_1", 7}}, true, false, false},
        {{{"hardware_revision", 1}, {"assign_relay_1", 8}}, true, true, true},
        {{{"hardware_revision", 3}, {"assign_relay_1", 15}}, true, true, true},
        {{{"hardware_revision", 8}, {"assign_relay_1", 8}}, false, false, false},
        {{{"hardware_revision", 1}, {"assign_relay_1", 11}, {"density_calculation", 0}}, false, false, true},
        {{{"hardware_revision", 1}, {"assign_relay_1", 12}, {"density_calculation", 9}}, true, true, true},
        {{{"hardware_revision", 1}, {"assign_relay_1", 14}, {"density_calculation", 11}}, true, true, true},
        {{{"hardware_revision", 1}, {"assign_relay_1", 14}, {"density_calculation", 12}}, false, false, true},
        {{{"hardware_revision", 1}, {"assign_relay_1", 14}, {"density_calculation", 0}}, false, false, true},
        {{{"hardware_revision", 1}, {"assign_relay_1", 2}}, false, false, false},
    };
    for (const auto& c : cases) {
        // assign_relay_2 stays at its neutral 0 in every case.
        Configure(c.settings);
        EXPECT_EQ(Validity("on_limit_relay_1"), c.on);
        EXPECT_EQ(Validity("off_limit_relay_1"), c.off);
        EXPECT_EQ(Validity("pickup_delay_relay_1"), c.delay);
        EXPECT_EQ(Validity("dropout_delay_relay_1"), c.delay);
        // Relay 2 follows its own function only.
        EXPECT_FALSE(Validity("on_limit_relay_2"));
    }
}

// The expected values in the order they reach the host.
struct EnumCase {
    const char* name;
    Settings settings;
    std::vector<int32> values;
};

// Conditional values are added in listed order while their own condition holds.
TEST_F(OutputVariablesTest, ConditionalValuesFollowTheirConditions) {
    // Switches on, in one setting, all the conditions that the allOn cases below rely on.
    const Settings allOn = {{"volume_measurement", 3}, {"density_calculation", 1}, {"test_point_select", 1},
                            {"hardware_revision", 3},  {"assign_iout_2", 1},       {"assign_batch_variable", 1},
                            {"assign_fout", 1}};
    // Order is the listed order, not numeric: assign_iout_1 under allOn adds 5 before 4.
    // current_range_2 at 0 and 2 differ only in the last value (8 against 7), as do 1 and 3.
    const EnumCase cases[] = {
        {"simulation_current_2", {{"assign_iout_2", 1}, {"current_range_2", 0}}, {0, 1, 4, 6, 8}},
        {"simulation_current_2", {{"assign_iout_2", 1}, {"current_range_2", 1}}, {0, 2, 3, 5, 6, 8}},
        {"simulation_current_2", {{"assign_iout_2", 1}, {"current_range_2", 2}}, {0, 1, 4, 6, 7}},
        {"simulation_current_2", {{"assign_iout_2", 1}, {"current_range_2", 3}}, {0, 2, 3, 5, 6, 7}},
        {"simulation_current_1", {{"current_range_1", 1}}, {0, 2, 3, 5, 6, 8}},
        {"simulation_current_1", {{"current_range_1", 3}}, {0, 2, 3, 5, 6, 7}},
        {"assign_iout_1", {}, {1, 6, 8}},
        {"assign_iout_2", {}, {0, 1, 6, 8}},
        {"assign_iout_1", allOn, {1, 2, 3, 5, 4, 6, 7, 8, 11}},
        {"assign_iout_2", allOn, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11}},
        {"assign_iout_1", {{"volume_measurement", 1}, {"density_calculation", 11}}, {1, 2, 6, 7, 8}},
        {"assign_iout_2", {{"volume_measurement", 2}, {"density_calculation", 12}}, {0, 1, 3, 6, 8}},
        {"assign_fout", {}, {0, 1}},
        {"assign_fout", allOn, {0, 1, 2, 3, 4, 5, 11}},
        {"output_signal", {{"hardware_revision", 8}}, {0, 1}},
        {"output_signal", {{"hardware_revision", 1}}, {0, 1, 2, 3}},
        {"assign_relay_1", {{"dual_range_mode_1", 3}, {"dual_range_mode_2", 3}}, {0, 1, 2, 5, 7, 8, 13, 15}},
        {"assign_relay_1", allOn, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // The second range switch needs the second current output fitted and assigned.
        {"assign_relay_1", {{"hardware_revision", 1}, {"assign_iout_2", 1}}, {0, 1, 2, 3, 5, 7, 8, 13, 15}},
        {"assign_relay_2", {{"dual_range_mode_1", 3}, {"dual_range_mode_2", 3}}, {1, 7, 8, 13, 15}},
        {"assign_relay_2", allOn, {1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(EnumValues(var), c.values) << c.name;
    }
}

// The value conditions are read after validity and classes, each value with its own
// lookups, also when an earlier comparison already decided.
TEST_F(OutputVariablesTest, RelayFunctionValuesReadTheirConditionsInOrder) {
    // Only the revision is set; every other lookup sees its neutral value.
    Configure({{"hardware_revision", 3}});
    // Attrs alone runs validity, classes and the value conditions, which gives the lookups
    // compared below.
    Attrs("assign_relay_1");
    const std::string hw = "hardware_revision", dr1 = "dual_range_mode_1", dr2 = "dual_range_mode_2",
                      vm = "volume_measurement", dc = "density_calculation";
    const std::vector<std::string> expected = {
        hw, hw,                                    // validity
        hw, hw,                                    // classes
        dr1, dr1, dr1,                             // 3
        hw, "assign_iout_2", dr2, dr2, dr2,        // 4
        "assign_batch_variable",                   // 6
        vm, vm, vm, vm,                            // 9, 10
        dc, dc, dc, dc, dc, dc, dc, dc,            // 11, 12
        dc, dc,                                    // 14
    };
    EXPECT_EQ(Lookups(), expected);
}

TEST_F(OutputVariablesTest, ValuesCarryTheirTextsAndAnEmptyHelp) {
    Configure({{"assign_iout_2", 1}, {"current_range_2", 1}, {"hardware_revision", 3}});
    auto sim = Attrs("simulation_current_2");
    // The largest value of the type is checked as a fixed number: 28 here and 73 for the relay
    // function.
    EXPECT_EQ(TypeOf(sim).maxEnumValue(), 28);
    // The description keeps its padding: " 2 mA" starts with a blank, while "25 mA" does not.
    EXPECT_EQ(Description(sim, 2), " 2 mA");
    EXPECT_EQ(Description(sim, 8), "25 mA");
    // Each value carries a help that is present but empty, not absent.
    for (const auto& [value, item] : TypeOf(sim).enums()) {
        EXPECT_EQ(hostkit::Impl<hostkit::EnumValue>(item)->help(), std::optional<std::string>("")) << value;
    }
    auto iout2 = Attrs("assign_iout_2");
    EXPECT_EQ(Description(iout2, 0), "off|049aus");
    auto relay = Attrs("assign_relay_1");
    EXPECT_EQ(TypeOf(relay).maxEnumValue(), 73);
    EXPECT_EQ(Description(relay, 5), "Batch precontact|049Dosiervorkontakt");
    // Every value goes through a fresh item: Value, Description, Help, then AddEnumValue.
    const auto lines = LinesStartingWith("EnumValue.");
    // Only the first three EnumValue lines are compared, which is enough to fix the order Value,
    // Description, Help.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "EnumValue.Value = 0");
    EXPECT_EQ(lines[1], "EnumValue.Description = \"Failure|049Stoerung\"");
    EXPECT_EQ(lines[2], "EnumValue.Help = \"\"");
}

// Labels are passed whole, blanks included.
TEST_F(OutputVariablesTest, LabelsKeepTheirBlanks) {
    Configure({{"assign_iout_2", 1}, {"dual_range_mode_2", 2}, {"hardware_revision", 1}, {"assign_relay_1", 8}});
    const std::pair<const char*, const char*> cases[] = {
        {"zero_scale_value_2", "Zero scale       |049Anfangswert       "},
        {"full_scale_value_2_1", "Full scale 1      |049Endwert 1         "},
        {"off_limit_relay_1", "Relay 1 off-vallue|049Ausschaltpt.Rel1"},
    };
    for (const auto& [name, label] : cases) {
        // The label is compared whole, including blanks inside each part and at its end.
        EXPECT_EQ(Attrs(name)->label(), std::optional<std::string>(label)) << name;
    }
}

// A floating-point variable gets a type object of its own and never a size; the others
// keep the host's type object and always get one.
TEST_F(OutputVariablesTest, FloatsGetANewTypeAndNoSize) {
    Configure({{"hardware_revision", 1}, {"assign_iout_2", 1}, {"assign_fout", 1}});
    int floats = 0;
    // Goes through every output variable in the catalogue, running Attrs on each.
    for (const auto& def : dd::vars::OutputVariables()) {
        auto var = Attrs(std::string(def.name));
        auto& type = TypeOf(var);
        // For a float: a new type object with type code 0 and no size is expected. Exactly one
        // "new VarType" line is expected each time, so the filtered log must reflect this variable
        // alone.
        if (def.type == dd::vars::Type::Float) {
            ++floats;
            EXPECT_TRUE(var->typeReplaced()) << def.name;
            EXPECT_EQ(type.typeCode(), 0) << def.name;
            EXPECT_FALSE(type.size().has_value()) << def.name;
            EXPECT_TRUE(LinesStartingWith("VarType.Size").empty()) << def.name;
            EXPECT_EQ(LinesStartingWith("new VarType").size(), 1u) << def.name;
        } else {
            EXPECT_FALSE(var->typeReplaced()) << def.name;
            EXPECT_TRUE(type.size().has_value()) << def.name;
        }
    }
    // The catalogue is expected to hold 23 float output variables.
    EXPECT_EQ(floats, 23);
}

struct NumberCase {
    const char* name;
    const char* display;
    const char* edit;
    std::optional<Variant> scaling;  // nullopt: the default 1
    std::optional<Variant> min, max;
};

// Limits and scaling keep their kind: whole numbers as integers, fractions as doubles.
TEST_F(OutputVariablesTest, FormatsLimitsAndScaling) {
    // The kind follows the number. time_constant_1 scales by R8 0.01 with I2 limits, while
    // timeconst2 keeps the default I2 1 but gets an R8 min of 0.01. actual_current_2 keeps the
    // default edit "%G" and has no limits.
    const NumberCase cases[] = {
        {"time_constant_1", "5u", "5u", Variant::R8(0.01), Variant::I2(1), Variant::I2(9999)},
        {"timeconst2", ".2f", "5.2f", std::nullopt, Variant::R8(0.01), Variant::I2(100)},
        {"pulse_width", "4u", "4u", Variant::R8(0.01), Variant::I2(5), Variant::I2(200)},
        {"pulsewidth", ".2f", "4.2f", std::nullopt, Variant::R8(0.05), Variant::I2(10)},
        {"full_scale_frequency", "5u", "5u", std::nullopt, Variant::I2(2), Variant::I2(10000)},
        {"current_cali_24_mA_1", "4u", "4u", std::nullopt, Variant::I2(0), Variant::I2(4095)},
        {"dropout_delay_relay_2", "3.0f", "3.0f", std::nullopt, Variant::I2(0), Variant::I2(100)},
        {"actual_current_2", ".2f", "%G", std::nullopt, std::nullopt, std::nullopt},
        {"zero_scale_value_frequ", ".4f", ".4f", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Configure({});
        auto var = Attrs(c.name);
        auto& type = TypeOf(var);
        EXPECT_EQ(type.displayFormat(), std::optional<std::string>(c.display)) << c.name;
        EXPECT_EQ(type.editFormat(), std::optional<std::string>(c.edit)) << c.name;
        EXPECT_EQ(type.arithmeticOption(), 0) << c.name;
        // An unset scaling means the default I2(1), so the default is also compared by kind.
        const Variant scaling = c.scaling.value_or(Variant::I2(1));
        ASSERT_TRUE(type.scalingFactor().has_value()) << c.name;
        // Both the type and the repr are compared, so 1 as I2 and 1.0 as R8 count as different.
        EXPECT_EQ(type.scalingFactor()->type(), scaling.type()) << c.name;
        EXPECT_EQ(type.scalingFactor()->repr(), scaling.repr()) << c.name;
        // The limits are a map keyed by index: none expected means an empty map, otherwise exactly
        // one entry at index 0.
        auto check = [&](const std::map<int32, Variant>& limits, const std::optional<Variant>& want, const char* what) {
            if (!want) {
                EXPECT_TRUE(limits.empty()) << c.name << ' ' << what;
                return;
            }
            ASSERT_EQ(limits.size(), 1u) << c.name << ' ' << what;
            ASSERT_EQ(limits.begin()->first, 0) << c.name << ' ' << what;
            EXPECT_EQ(limits.begin()->second.type(), want->type()) << c.name << ' ' << what;
            EXPECT_EQ(limits.begin()->second.repr(), want->repr()) << c.name << ' ' << what;
        };
        check(type.minValues(), c.min, "min");
        check(type.maxValues(), c.max, "max");
    }
}

TEST_F(OutputVariablesTest, ActualValuesCarryUnitAndHelp) {
    Configure({{"assign_iout_2", 1}, {"assign_fout", 1}});
    // Only this start of the help is checked; the help text may go on after it.
    const std::string analog = "Analog Output- Measurable physical output which changes with respect to time, without user intervention.";
    for (const char* name : {"actual_current_1", "actual_current_2"}) {
        auto var = Attrs(name);
        EXPECT_EQ(var->constantUnit(), std::optional<std::string>("mA")) << name;
        ASSERT_TRUE(var->help().has_value()) << name;
        // rfind with position 0 equal to 0 means the help starts with the analog text.
        EXPECT_EQ(var->help()->rfind(analog, 0), 0u) << name;
    }
    auto freq = Attrs("actual_frequency");
    EXPECT_EQ(freq->label(), std::optional<std::string>("F01"));
    // Unlike the current outputs, the frequency has no constant unit.
    EXPECT_FALSE(freq->constantUnit().has_value());
    ASSERT_TRUE(freq->help().has_value());
    EXPECT_EQ(freq->help()->rfind("FO1 - actual value of output frequency", 0), 0u);
}

// A controlling variable that the kernel cannot deliver stops the validity procedure; the
// object keeps the true written first.
TEST_F(OutputVariablesTest, MissingControllingVariableFailsAndLeavesValidityTrue) {
    Configure({});
    // The kernel cannot deliver operation_mode. The expected lookups show assign_fout and
    // hardware_revision read first, with the procedure stopping at operation_mode.
    host_.HideFromKernel("operation_mode");
    auto var = host_.NewVariable();
    // The object starts out invalid; reading true afterwards shows the procedure wrote true before
    // it failed.
    var->SetValidity(false);
    IDDVariable* obj = var.Get();
    VARIANT_BOOL valid = VARIANT_FALSE;
    // Clearing the log leaves Lookups with only this call's reads.
    host_.log().Clear();
    // Calls the data model directly with the kernel, the component model, the variable name and
    // the object; any result other than S_OK counts as failure.
    EXPECT_NE(model_->ComputeVarValidity(host_.kernel(), host_.componentModel(), Bstr("pulse_value").get(), &obj, &valid),
              S_OK);
    EXPECT_TRUE(var->validity());
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"assign_fout", "hardware_revision", "operation_mode"}));
}

}  // namespace
