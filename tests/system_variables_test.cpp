// Batching, density, display, system settings, test point, advanced functions, option
// flags and the auxiliary items: what their attribute and validity procedures read from the
// kernel, in which order, and what they write into the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/host.h"
#include "core/condition.h"
#include "provider/data_model.h"
#include "core/item_call.h"
#include "tests/support/variable_fixture.h"

namespace {

using ddtest::Classes;
using ddtest::EnumValues;
using ddtest::TypeOf;
using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// The service access code the tests enter into code_entry or local_code; the neighbouring values
// kCode - 1 and kCode + 1 in the cases show that only this exact value unlocks anything.
constexpr int kCode = dd::kServiceAccessCode;

// Every variable the conditions of this block read, at a neutral setting: nothing
// assigned or calculated, no output hardware, no service code, no option flag raised.
const std::map<std::string, int> kNeutral = {
    {"hardware_revision", 0},     {"assign_batch_variable", 0}, {"density_calculation", 0},
    {"volume_measurement", 0},    {"std_vol_calc_mode", 0},     {"drip_page", 0},
    {"coarsemode", 0},            {"code_entry", 0},            {"local_code", 0},
    {"test_point_select", 0},     {"adv_function_select", 0},   {"DAT_memory_nr", 0},
    {"units_size_local", 0},      {"assign_totalizer_1", 0},    {"assign_totalizer_2", 0},
    {"totalizer_1", 0},           {"totalizer_2", 0},           {"_option_nobatch", 0},
    {"_option_nodenscon", 0},     {"_option_nosolid", 0},       {"_option_novol", 0},
    {"_option_nostdvol", 0},      {"_option_err_common", 0},    {"_option_err_parameter", 0},
    {"_option_err_totalizer", 0},
};

using Settings = ddtest::Settings;
using Values = std::vector<int32>;

// Fixture for the system variables: every Configure first writes all of kNeutral and then the
// case's changes, so a value set by an earlier case in a loop never carries over into the next
// one.
class SystemVariablesTest : public ddtest::VariableFixture {
protected:
    // kNeutral becomes the starting point of every Configure in the tests of this fixture and of
    // VariableArrayIndexTest.
    SystemVariablesTest() : VariableFixture(kNeutral) {}

    // Hides the fixture's Attrs: the attributes go into a fresh variable and only S_OK is checked,
    // not which object the component hands back. TryAttrs empties the log first, so Lookups and
    // Lines afterwards see this one call only.
    ComPtr<hostkit::Variable> Attrs(const std::string& name) {
        auto var = host_.NewVariable();
        EXPECT_EQ(TryAttrs(name, var), S_OK) << name;
        return var;
    }

    // The log lines that begin with one of the prefixes, in order.
    std::vector<std::string> Lines(std::initializer_list<std::string_view> prefixes) const {
        // Filters the whole log since it was last emptied, which after Attrs or Validity means the
        // last computation only.
        return ddtest::LinesStartingWith(host_.log().lines(), prefixes);
    }

    static std::vector<std::string> Descriptions(const ComPtr<hostkit::Variable>& var) {
        std::vector<std::string> texts;
        for (const auto& [value, item] : TypeOf(var).enums()) {
            texts.push_back(hostkit::Impl<hostkit::EnumValue>(item)->description().value_or("<none>"));
        }
        return texts;
    }
};

// The changes to the neutral setting and the enumeration values then expected, in the order
// EnumValues returns them.
struct EnumCase {
    Settings settings;
    Values values;
};

// The service entries need the access code, the error resets their error flag at 1 exactly.
TEST_F(SystemVariablesTest, SystemResetOffersServiceAndErrorResetsOnlyWhenDue) {
    // Only code_entry equal to kCode adds the service entries 2 and 3, while kCode - 1 and -1 do
    // not; each error flag adds its reset (4, 5 or 6) at 1, and the value 2 adds none. Value 0
    // appears in every case.
    const EnumCase cases[] = {
        {{}, {0}},
        {{{"code_entry", kCode}}, {0, 2, 3}},
        {{{"code_entry", kCode - 1}}, {0}},
        {{{"code_entry", -1}}, {0}},
        {{{"_option_err_common", 1}}, {0, 4}},
        {{{"_option_err_parameter", 1}}, {0, 5}},
        {{{"_option_err_totalizer", 1}}, {0, 6}},
        {{{"_option_err_common", 2}, {"_option_err_parameter", 2}, {"_option_err_totalizer", 2}}, {0}},
        {{{"code_entry", kCode}, {"_option_err_common", 1}, {"_option_err_totalizer", 1}}, {0, 2, 3, 4, 6}},
        {{{"code_entry", kCode}, {"_option_err_common", 1}, {"_option_err_parameter", 1}, {"_option_err_totalizer", 1}},
         {0, 2, 3, 4, 5, 6}},
    };
    // Each Attrs empties the log, so the Lookups check after the loop covers the last case only:
    // all flags at 1 and the code entered, two reads of code_entry for values 2 and 3, then one
    // per error flag.
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs("system_reset");
        EXPECT_EQ(EnumValues(var), c.values);
        // The maximum enumeration value stays 18 whichever values are offered, including the case
        // where only 0 is.
        EXPECT_EQ(TypeOf(var).maxEnumValue(), 18);
    }
    // Each conditional value asks for itself; the unconditional 0 asks nothing.
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"code_entry", "code_entry", "_option_err_common",
                                                   "_option_err_parameter", "_option_err_totalizer"}));
    // With only the code entered the values are {0, 2, 3}, so exactly three descriptions are
    // expected, one per value in that order.
    Configure({{"code_entry", kCode}});
    auto var = Attrs("system_reset");
    EXPECT_EQ(Descriptions(var),
              (std::vector<std::string>{"cancel|049abbrechen", "Original Calibr.|049Original Kalibr.",
                                        "Default-Param."}));
    // The post-read list must exist before it is dereferenced; handling not being touched matches
    // the empty handling history of system_reset in the service lock test.
    ASSERT_TRUE(var->postReadActions().has_value());
    EXPECT_EQ(hostkit::RefNames(var->postReadActions()->Get()), std::vector<std::string>{"unlock_prevent_reset"});
    EXPECT_FALSE(var->handling().touched());
}

// density_calculation: "off" goes with _option_nodenscon, the solids calculations 3 to 7
// with _option_nosolid.
TEST_F(SystemVariablesTest, DensityCalculationFollowsItsOptionFlags) {
    // _option_nosolid removes the solids calculations 3 to 7 and _option_nodenscon removes 0; with
    // both raised the two removals combine, leaving {1, 2, 8, 9, 10, 11}.
    const EnumCase cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{{"_option_nosolid", 1}}, {0, 1, 2, 8, 9, 10, 11}},
        {{{"_option_nodenscon", 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{{"_option_nosolid", 1}, {"_option_nodenscon", 1}}, {1, 2, 8, 9, 10, 11}},
    };
    // After the loop the log holds the last case, both flags raised: one read of _option_nodenscon
    // for value 0 and five of _option_nosolid for values 3 to 7; values 1, 2 and 8 to 11 read
    // nothing.
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs("density_calculation");
        EXPECT_EQ(EnumValues(var), c.values);
    }
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"_option_nodenscon", "_option_nosolid", "_option_nosolid",
                                                   "_option_nosolid", "_option_nosolid", "_option_nosolid"}));
}

TEST_F(SystemVariablesTest, VolumeMeasurementFollowsItsOptionFlags) {
    // _option_novol removes 0 and 2, _option_nostdvol removes 0 and 1; with both raised only 3 is
    // left.
    const EnumCase cases[] = {
        {{}, {0, 1, 2, 3}},
        {{{"_option_novol", 1}}, {1, 3}},
        {{{"_option_nostdvol", 1}}, {2, 3}},
        {{{"_option_novol", 1}, {"_option_nostdvol", 1}}, {3}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs("volume_measurement");
        EXPECT_EQ(EnumValues(var), c.values);
    }
    // These are the reads of the last case only, both flags raised, since each Attrs empties the
    // log before computing.
    EXPECT_EQ(Lookups(),
              (std::vector<std::string>{"_option_novol", "_option_nostdvol", "_option_nostdvol", "_option_novol"}));
}

// The method names expected in each action list of one variable, in the order the finished list
// holds them.
struct ActionCase {
    const char* name;
    std::vector<std::string> preEdit, postEdit, postRead;
};

// Each method is added as the new first entry: the finished list runs the last added first.
TEST_F(SystemVariablesTest, ActionListsHoldTheirMethodsInRunOrder) {
    // An empty vector stands for a list that is absent or empty; assign_disp_line_1 is expected to
    // have no methods in any list.
    const ActionCase cases[] = {
        {"assign_batch_variable", {"set_option_nobatch"}, {}, {}},
        {"density_calculation", {"set_option_nodenscon", "set_option_nosolid"}, {}, {}},
        {"volume_measurement", {"set_option_novol", "set_option_nostdvol"}, {}, {}},
        {"system_reset", {}, {}, {"unlock_prevent_reset"}},
        {"code_entry", {}, {"set_local_code"}, {}},
        {"assign_disp_line_1", {}, {}, {}},
    };
    // A list that was never written (nullopt) reads as no names, so it compares equal to an empty
    // expectation.
    auto names = [](const std::optional<ComPtr<IDDActionList>>& list) {
        return list ? hostkit::RefNames(list->Get()) : std::vector<std::string>{};
    };
    for (const auto& c : cases) {
        // Every case runs with hardware_revision 1 on top of the neutral setting.
        Configure({{"hardware_revision", 1}});
        auto var = Attrs(c.name);
        EXPECT_EQ(names(var->preEditActions()), c.preEdit) << c.name;
        EXPECT_EQ(names(var->postEditActions()), c.postEdit) << c.name;
        EXPECT_EQ(names(var->postReadActions()), c.postRead) << c.name;
        // No variable in the table writes a post-write list at all.
        EXPECT_FALSE(var->postWriteActions().has_value()) << c.name;
    }
    // Back to neutral; the Add lines show set_option_nosolid added before set_option_nodenscon,
    // while the finished list names set_option_nodenscon first, as the test's comment says.
    Configure({});
    Attrs("density_calculation");
    EXPECT_EQ(Lines({"ActionList.Add", "Variable.PreEditActions"}),
              (std::vector<std::string>{"ActionList.Add(set_option_nosolid, 1, 0)",
                                        "ActionList.Add(set_option_nodenscon, 1, 0)",
                                        "Variable.PreEditActions = ActionList"}));
}

// A setting of units_size_local, the codes expected, and the first and last description; the texts
// are null where no values are offered.
struct DiameterCase {
    int units;
    Values values;
    const char* first;
    const char* last;
};

// Both lists use the codes 0 to 13; every one of the 28 values asks for units_size_local.
TEST_F(SystemVariablesTest, NominalDiameterOffersTheSizesOfTheUnitSystem) {
    // The codes 0 to 13 offered by both unit systems.
    const Values all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // units_size_local 0 gives the sizes in mm, 1 the sizes in inch, and 2 or -1 give no values at
    // all.
    const DiameterCase cases[] = {
        {0, all, "  0.5 mm", "150 mm"},
        {1, all, "  1/50 inch", "  6 inch"},
        {2, {}, nullptr, nullptr},
        {-1, {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Configure({{"units_size_local", c.units}});
        auto var = Attrs("nominal_diameter");
        EXPECT_EQ(EnumValues(var), c.values) << c.units;
        // The maximum of 26 is written even when no value is offered.
        EXPECT_EQ(TypeOf(var).maxEnumValue(), 26);
        auto texts = Descriptions(var);
        // Only checked when values exist, since front() and back() on an empty vector would be
        // undefined.
        if (c.first) {
            EXPECT_EQ(texts.front(), c.first);
            EXPECT_EQ(texts.back(), c.last);
        }
        // One read of code_entry first, then 28 reads of units_size_local, 14 per list; the count
        // is the same for every setting, including those that offer nothing.
        std::vector<std::string> lookups = {"code_entry"};
        lookups.insert(lookups.end(), 28, "units_size_local");
        EXPECT_EQ(Lookups(), lookups);
    }
    // The inch list in full, in the order of the codes 0 to 13.
    Configure({{"units_size_local", 1}});
    EXPECT_EQ(Descriptions(Attrs("nominal_diameter")),
              (std::vector<std::string>{"  1/50 inch", "  1/25 inch", "  1/12 inch", "  5/32 inch", "  1/4 inch",
                                        "  5/16 inch", "  2/5 inch", "  1/2 inch", "  1 inch", "  1 1/2 inch",
                                        "  2 inch", "  3 inch", "  4 inch", "  6 inch"}));
}

// The variable, the value entered into code_entry, and the full sequence of handling calls
// expected.
struct ServiceLockCase {
    const char* name;
    int code;
    std::vector<std::pair<int32, bool>> calls;
};

TEST_F(SystemVariablesTest, ServiceSettingsAreWritableOnlyUnderTheAccessCode) {
    // (which, value) pairs as in the fixture's kReadWrite and kReadOnly: both entries reset to
    // false, then entry 1 set alone gives read only, and entry 0 set as well gives read and write.
    const std::vector<std::pair<int32, bool>> readWrite = {{0, false}, {1, false}, {1, true}, {0, true}};
    const std::vector<std::pair<int32, bool>> readOnly = {{0, false}, {1, false}, {1, true}};
    // Only code_entry equal to kCode makes a service setting writable; code_entry and system_reset
    // record no handling calls, and local_code stays read only even under the code.
    const ServiceLockCase cases[] = {
        {"K_factor", kCode, readWrite},        {"K_factor", 0, readOnly},
        {"zero_point_pipe", kCode, readWrite}, {"zero_point_pipe", kCode + 1, readOnly},
        {"nominal_diameter", kCode, readWrite}, {"nominal_diameter", -1, readOnly},
        {"DAT_content", kCode, readWrite},     {"DAT_content", 0, readOnly},
        {"sensor_serial_number", kCode, readWrite}, {"sensor_serial_number", 1, readOnly},
        {"code_entry", kCode, {}},             {"local_code", kCode, readOnly},
        {"system_reset", kCode, {}},
    };
    for (const auto& c : cases) {
        Configure({{"code_entry", c.code}, {"DAT_memory_nr", 1}});
        auto var = Attrs(c.name);
        // The whole call history is compared, so an extra or reordered handling call fails the
        // case as well.
        EXPECT_EQ(var->handling().history(), c.calls) << c.name << " with code " << c.code;
    }
}

// A display line variable, its changes to the neutral setting, the two totalizer readings and the
// values expected.
struct DisplayLineCase {
    const char* name;
    Settings settings;
    double totalizer1;
    double totalizer2;
    Values values;
};

// The overflow entries need the totalizer assigned and above 999999.
TEST_F(SystemVariablesTest, DisplayLinesOfferTheOverflowOnlyAboveSixDigits) {
    // Both totalizers assigned, which the overflow entries need.
    const Settings tot = {{"assign_totalizer_1", 1}, {"assign_totalizer_2", 1}};
    const DisplayLineCase cases[] = {
        {"assign_disp_line_1", {}, 5e6, 5e6, {1, 6, 8}},
        {"assign_disp_line_1", tot, 999999, 0, {1, 6, 8, 12, 14}},
        {"assign_disp_line_1", tot, 999999.5, 0, {1, 6, 8, 12, 13, 14}},
        {"assign_disp_line_1", tot, 1000000, 1000000, {1, 6, 8, 12, 13, 14, 15}},
        {"assign_disp_line_1", {{"assign_totalizer_1", 0}}, 1e7, 0, {1, 6, 8}},
        {"assign_disp_line_2", {}, 0, 0, {0, 1, 6, 8}},
        {"assign_disp_line_2", tot, 0, 1000000, {0, 1, 6, 8, 12, 14, 15}},
        {"assign_disp_line_1",
         {{"volume_measurement", 3},
          {"density_calculation", 9},
          {"test_point_select", 1},
          {"assign_batch_variable", 1}},
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 17, 18, 19}},
        {"assign_disp_line_2", {{"volume_measurement", 1}, {"density_calculation", 11}}, 0, 0, {0, 1, 2, 6, 7, 8}},
        {"assign_disp_line_2", {{"volume_measurement", 2}, {"density_calculation", 12}}, 0, 0, {0, 1, 3, 6, 8}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        // Configure wrote the totalizers as two-byte zeros; these real values replace them before
        // the attributes are computed.
        host_.SetValue("totalizer_1", Variant::R8(c.totalizer1));
        host_.SetValue("totalizer_2", Variant::R8(c.totalizer2));
        auto var = Attrs(c.name);
        EXPECT_EQ(EnumValues(var), c.values) << c.name << " " << c.totalizer1;
        // The maximum of 101 holds for both lines in every case.
        EXPECT_EQ(TypeOf(var).maxEnumValue(), 101);
    }
    Configure(tot);
    host_.SetValue("totalizer_1", Variant::R8(1e6));
    auto var = Attrs("assign_disp_line_1");
    EXPECT_EQ(Descriptions(var)[4], "Total. 1 overflow|049Summe 1 Ueberlauf");
    EXPECT_EQ(Descriptions(Attrs("assign_disp_line_2"))[0], " Off|049Aus");
}

// Selector value, expected label, values and their descriptions, and the number of selector reads
// made by each of the two passes.
struct AdvancedFunctionCase {
    int select;
    const char* label;
    Values values;
    std::vector<std::string> descriptions;
    std::size_t lookupsPerPass;  // comparisons until the match, or all ten
};

// The label and the values are chosen by two passes of their own over the selector; the
// label is first written empty.
TEST_F(SystemVariablesTest, AdvancedFunctionValueFollowsTheSelectedFunction) {
    // Description lists shared by several functions.
    const std::vector<std::string> offOn = {"inactive|049inaktiv", "active|049aktiv"};
    const std::vector<std::string> levels = {"off|049aus", "low|049schwach", "medium|049mittel", "high|049stark"};
    // Selections 1 to 10 each choose a label and values, and each pass reads the selector as many
    // times as its number; 0, 11 and -1 match nothing, so all ten comparisons run and the empty
    // label and the two-state values remain.
    const AdvancedFunctionCase cases[] = {
        {1, "Integration time|049Integrationszeit", {0, 1, 2, 3, 4, 5},
         {"automatic|049automatisch", " 1 Sample|049 1 Messwert", " 2 Samples|049 2 Messwerte",
          " 4 Samples|049 4 Messwerte", " 8 Samples|049 8 Messwerte", "16 Samples|04916 Messwerte"}, 1},
        {2, "Amplitude filter|049Amplitude-Filter", {0, 1, 2, 3}, levels, 2},
        {3, "Self checking|049Selbstausmessen", {1, 2}, {"cyclic|049zyklisch", "smart plus"}, 3},
        {4, "Oscillation ampl|049Schw.Amplitude", {0, 1, 2, 3}, {"   50 %", "   75 %", "  100 %", "  150 %"}, 4},
        {5, "Freq.window|049Freq.Fenster", {0, 1}, offOn, 5},
        {6, "Temp.indication|049Temp.Anzeige", {0, 1},
         {"Measuring tubes|049Messrohre", "Carrier tube|049Traegerrohr"}, 6},
        {7, "PICK-UP check", {0, 1}, offOn, 7},
        {8, "Fluid monitor|049Medium Ueberwach.", {0, 1}, offOn, 8},
        {9, "Drive curr.monit|049Erreg.Stromueberw", {0, 1}, offOn, 9},
        {10, "Failsafe mode|049Fehlerverhalten", {0, 1, 2, 3}, levels, 10},
        {0, "", {0, 1}, offOn, 10},
        {11, "", {0, 1}, offOn, 10},
        {-1, "", {0, 1}, offOn, 10},
    };
    for (const auto& c : cases) {
        // local_code at kCode keeps the validity step from failing on the code, so only the
        // selection decides it.
        Configure({{"local_code", kCode}, {"adv_function_select", c.select}});
        auto var = Attrs("adv_function_value");
        EXPECT_EQ(EnumValues(var), c.values) << c.select;
        EXPECT_EQ(Descriptions(var), c.descriptions) << c.select;
        EXPECT_EQ(var->label(), c.label) << c.select;

        // Validity first, then the label pass, MaxEnumValue, then the values pass.
        std::vector<std::string> expected = {"Variable.Validity = true", "Kernel.Variable(local_code)",
                                             "Kernel.Variable(adv_function_select)",
                                             std::string("Variable.Validity = ") + (c.select != 0 ? "true" : "false"),
                                             "Variable.Label = \"\""};
        // For select 3, for example, three selector reads before the label is written and three
        // more before the values are added.
        expected.insert(expected.end(), c.lookupsPerPass, "Kernel.Variable(adv_function_select)");
        expected.push_back("Variable.Label = " + hostkit::Quote(c.label));
        // The maximum enumeration value is 5 for every selection, between the label pass and the
        // values pass.
        expected.push_back("VarType.MaxEnumValue = 5");
        expected.insert(expected.end(), c.lookupsPerPass, "Kernel.Variable(adv_function_select)");
        for (int32 v : c.values) expected.push_back("VarType.AddEnumValue(" + std::to_string(v) + ", EnumValue)");
        // Only these kinds of line are compared, so other calls in the log (classes, handling) do
        // not disturb the order checked.
        EXPECT_EQ(Lines({"Kernel.Variable", "Variable.Validity =", "Variable.Label", "VarType.MaxEnumValue",
                         "VarType.AddEnumValue"}),
                  expected)
            << c.select;
    }
}

// local_code, the value written into both selectors, and the validity expected for test_point and
// adv_function_value.
struct ServiceValidityCase {
    int localCode;
    int select;
    bool valid;
};

// Test point and advanced function value: valid exactly under the service code (as last
// entered, local_code) and a selection other than 0.
TEST_F(SystemVariablesTest, TestPointAndAdvancedValueNeedServiceCodeAndSelection) {
    // Valid only when local_code equals kCode and the selection is not 0; -1 counts as a
    // selection.
    const ServiceValidityCase cases[] = {
        {kCode, 1, true}, {kCode, 4, true}, {kCode, 0, false}, {0, 1, false},
        {kCode - 1, 2, false}, {-1, 0, false}, {kCode, -1, true},
    };
    for (const auto& c : cases) {
        // code_entry stays off: the selectors' own validity must not matter.
        Configure({{"local_code", c.localCode}, {"test_point_select", c.select}, {"adv_function_select", c.select}});
        EXPECT_EQ(Validity("test_point"), c.valid) << c.localCode << "/" << c.select;
        // The same two reads in every case, whether or not local_code matches.
        EXPECT_EQ(Lookups(), (std::vector<std::string>{"local_code", "test_point_select"}));
        // The variable starts holding the opposite of the expected result, so the answer must come
        // from the computation and not from what the host held.
        EXPECT_EQ(Validity("adv_function_value", !c.valid), c.valid) << c.localCode << "/" << c.select;
        EXPECT_EQ(Lookups(), (std::vector<std::string>{"local_code", "adv_function_select"}));
        // With code_entry at its neutral 0 both selectors are invalid, even where local_code holds
        // the code.
        EXPECT_FALSE(Validity("test_point_select"));
        EXPECT_FALSE(Validity("adv_function_select"));
    }
    // Entering the code into code_entry is what makes the selectors valid.
    Configure({{"code_entry", kCode}});
    EXPECT_TRUE(Validity("test_point_select"));
    EXPECT_TRUE(Validity("adv_function_select"));
}

// A variable, its changes to the neutral setting, and the display and edit formats expected.
struct FormatCase {
    const char* name;
    Settings settings;
    const char* display;
    const char* edit;
};

// Formats chosen by a selector: the defaults first, then the first choice that holds.
TEST_F(SystemVariablesTest, ConditionalFormatsFollowTheirSelector) {
    // coarsemode 0 gives ".0f" and 1 or 2 ".3f"; DAT_memory_nr 7 and 8 give ".0f", 11 and 12
    // ".1f", and any other value keeps ".4f"; the edit format is "%G" except where a variable sets
    // both formats alike.
    const FormatCase cases[] = {
        {"coarse_qty", {{"coarsemode", 0}}, ".0f", ".0f"},
        {"coarse_qty", {{"coarsemode", 1}}, ".3f", ".3f"},
        {"coarse_qty", {{"coarsemode", 2}}, ".3f", ".3f"},
        {"DAT_content", {{"DAT_memory_nr", 0}}, ".4f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 6}}, ".4f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 7}}, ".0f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 8}}, ".0f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 9}}, ".4f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 10}}, ".4f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 11}}, ".1f", "%G"},
        {"DAT_content", {{"DAT_memory_nr", 12}}, ".1f", "%G"},
        {"test_point", {{"test_point_select", 1}}, ".1f", "%G"},
        {"test_point", {{"test_point_select", 2}}, ".3f", "%G"},
        {"test_point", {{"test_point_select", 3}}, ".1f", "%G"},
        {"test_point", {{"test_point_select", 4}}, ".3f", "%G"},
        {"batch_qty", {}, ".3f", "%G"},
        {"ref_exp_coeff", {}, "9.4f", "9.4f"},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(TypeOf(var).displayFormat(), c.display) << c.name;
        EXPECT_EQ(TypeOf(var).editFormat(), c.edit) << c.name;
    }
    // DAT_content: handling, then {7, 8} and {11, 12}, each value its own lookup.
    Configure({{"DAT_memory_nr", 12}});
    // Computed again at DAT_memory_nr 12 to check the reads and the order of the type writes.
    Attrs("DAT_content");
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"DAT_memory_nr", "code_entry", "DAT_memory_nr", "DAT_memory_nr",
                                                   "DAT_memory_nr", "DAT_memory_nr"}));
    // The defaults write "%G" into both formats, and only the holding choice {11, 12} overwrites
    // the display format once; the non-matching {7, 8} writes nothing.
    EXPECT_EQ(Lines({"VarType."}),
              (std::vector<std::string>{"VarType.TypeCode = 0", "VarType.ScalingFactor = 1",
                                        "VarType.DisplayFormat = \"%G\"",
                                        "VarType.EditFormat = \"%G\"", "VarType.ArithmeticOption = 0",
                                        "VarType.DisplayFormat = \".1f\""}));
}

// A variable, its changes to the neutral setting, and its class flags in the order InOrder reports
// them.
struct ClassCase {
    const char* name;
    Settings settings;
    std::vector<int32> classes;
};

// "1 when valid, else 12" evaluates the validity condition once more for the classes.
TEST_F(SystemVariablesTest, BatchSettingsFallBackToClass12WhenNotApplicable) {
    // coarsemode is class 1 for batch variable 1, and for 4 only with density_calculation 2 and
    // not 3; otherwise 12. The entries under the comment keep the same classes whatever their
    // validity would be.
    const ClassCase cases[] = {
        {"coarsemode", {{"assign_batch_variable", 1}}, {1}},
        {"coarsemode", {{"assign_batch_variable", 4}, {"density_calculation", 2}}, {1}},
        {"coarsemode", {{"assign_batch_variable", 4}, {"density_calculation", 3}}, {12}},
        {"coarsemode", {{"assign_batch_variable", 0}}, {12}},
        {"drip_page", {{"assign_batch_variable", 5}}, {1}},
        {"drip_page", {}, {12}},
        {"averaging_drip", {{"drip_page", 2}}, {1}},
        {"averaging_drip", {}, {12}},
        {"std_vol_calc_mode", {{"volume_measurement", 2}}, {1}},
        {"std_vol_calc_mode", {{"volume_measurement", 1}}, {12}},
        // Classes that stay whatever the validity.
        {"coarse_qty", {}, {1}},
        {"batch_upwards", {}, {9, 1}},
        {"test_point", {}, {3, 9}},
        {"adv_function_value", {}, {3, 11}},
        {"empty_field", {{"hardware_revision", 1}}, {12}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(Classes(var), c.classes) << c.name;
    }
    // A setting where the validity condition has to read every operand, nine reads in all.
    Configure({{"assign_batch_variable", 4}, {"density_calculation", 2}});
    Attrs("coarsemode");
    const std::vector<std::string> once = {"assign_batch_variable", "assign_batch_variable", "density_calculation",
                                           "density_calculation", "density_calculation", "density_calculation",
                                           "assign_batch_variable", "assign_batch_variable", "assign_batch_variable"};
    // The nine reads occur twice: once for the validity and once more for the classes.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Lookups(), twice);
}

// The changes to the neutral setting and the validity expected for each of the two groups of batch
// settings.
struct BatchValidityCase {
    Settings settings;
    bool quantity;  // batch_qty, coarsemode, coarse_qty, comp_qty
    bool assigned;  // drip_page to batch_downwards
};

TEST_F(SystemVariablesTest, BatchingSettingsFollowTheBatchVariable) {
    // Any assigned batch variable (1 to 6) makes the second group valid; the quantities are valid
    // for 1, 3 and 5 with density 8, but not for 4, or for 6 in the case shown.
    const BatchValidityCase cases[] = {
        {{}, false, false},
        {{{"assign_batch_variable", 1}}, true, true},
        {{{"assign_batch_variable", 3}}, true, true},
        {{{"assign_batch_variable", 4}}, false, true},
        {{{"assign_batch_variable", 5}, {"density_calculation", 8}}, true, true},
        {{{"assign_batch_variable", 4}, {"density_calculation", 10}}, false, true},
        {{{"assign_batch_variable", 6}}, false, true},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        // Each Validity call uses a fresh variable holding true, so a false result comes from the
        // condition.
        for (const char* name : {"batch_qty", "coarsemode", "coarse_qty", "comp_qty"}) {
            EXPECT_EQ(Validity(name), c.quantity) << name;
        }
        for (const char* name : {"drip_page", "batching_page", "batch_time", "batch_cycles", "reset_batch_cycles",
                                 "batch_upwards", "batch_downwards"}) {
            EXPECT_EQ(Validity(name), c.assigned) << name;
        }
    }
}

// _option_nobatch removes 0, and the measured quantities add values: volume_measurement 1 adds 2,
// and volume 3 with density 2 gives 0 to 5.
TEST_F(SystemVariablesTest, BatchVariableOffersWhatIsMeasured) {
    const EnumCase cases[] = {
        {{}, {0, 1}},
        {{{"_option_nobatch", 1}}, {1}},
        {{{"volume_measurement", 1}}, {0, 1, 2}},
        {{{"volume_measurement", 3}, {"density_calculation", 2}}, {0, 1, 2, 3, 4, 5}},
        {{{"volume_measurement", 2}, {"density_calculation", 3}, {"_option_nobatch", 1}}, {1, 3}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        EXPECT_EQ(EnumValues(Attrs("assign_batch_variable")), c.values);
    }
}

// Expected validity of ref_temperature, ref_exp_coeff and std_density_const, and of the four
// carrier and target variables together.
struct DensityValidityCase {
    Settings settings;
    bool refTemperature, refExpCoeff, fixedDensity, targetCarrier;
};

TEST_F(SystemVariablesTest, DensityCalculationSettingsFollowTheCalculation) {
    // Each case sets volume_measurement, std_vol_calc_mode and density_calculation as needed;
    // anything not named keeps its neutral 0.
    const DensityValidityCase cases[] = {
        {{}, false, false, false, false},
        {{{"volume_measurement", 2}}, true, true, false, false},
        {{{"volume_measurement", 3}, {"std_vol_calc_mode", 1}}, false, false, true, false},
        {{{"volume_measurement", 1}, {"density_calculation", 4}}, false, true, false, false},
        {{{"volume_measurement", 3}, {"density_calculation", 4}}, true, true, false, false},
        {{{"density_calculation", 3}}, true, true, false, false},
        {{{"density_calculation", 7}}, true, true, false, false},
        {{{"density_calculation", 1}}, true, false, false, true},
        {{{"density_calculation", 9}, {"volume_measurement", 2}}, true, true, false, true},
        {{{"density_calculation", 10}, {"volume_measurement", 2}}, true, true, false, false},
        {{{"density_calculation", 11}, {"volume_measurement", 2}}, false, false, false, false},
        {{{"std_vol_calc_mode", 1}, {"density_calculation", 8}}, true, false, true, true},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        EXPECT_EQ(Validity("ref_temperature"), c.refTemperature);
        EXPECT_EQ(Validity("ref_exp_coeff"), c.refExpCoeff);
        EXPECT_EQ(Validity("std_density_const"), c.fixedDensity);
        // The four carrier and target variables share one expected result per case.
        for (const char* name : {"carrier_density", "carrier_exp_coeff", "target_density", "target_exp_coeff"}) {
            EXPECT_EQ(Validity(name), c.targetCarrier) << name;
        }
    }
}

// The hardware revision, what the host variable holds before the call, and the validity expected.
struct EmptyFieldCase {
    int revision;
    bool held;
    bool valid;
};

// empty_field is invalid where an output fills the menu line; elsewhere the true written
// first stays, whatever the host held before.
TEST_F(SystemVariablesTest, EmptyFieldIsInvalidWhereAnOutputIsFitted) {
    // Revisions 1, 3 and 8 fill the line and make it invalid; 0, 2 and 9 leave it valid even where
    // the variable held false.
    const EmptyFieldCase cases[] = {
        {0, true, true}, {0, false, true}, {1, true, false}, {3, true, false},
        {8, false, false}, {2, false, true}, {9, true, true},
    };
    for (const auto& c : cases) {
        Configure({{"hardware_revision", c.revision}});
        EXPECT_EQ(Validity("empty_field", c.held), c.valid) << c.revision;
        // Three reads of hardware_revision in every case, valid or not.
        EXPECT_EQ(Lookups(), (std::vector<std::string>{"hardware_revision", "hardware_revision", "hardware_revision"}));
        // A valid result leaves the single true written first; an invalid one adds a second, false
        // write.
        const std::size_t writes = Lines({"Variable.Validity ="}).size();
        EXPECT_EQ(writes, c.valid ? 1u : 2u) << c.revision;
    }
}

// With the revision missing from the kernel the call fails with E_OBJECT_NOT_SET and the log ends
// at the failed lookup.
TEST_F(SystemVariablesTest, EmptyFieldFailsWhenTheKernelLacksTheHardwareRevision) {
    Configure({});
    host_.HideFromKernel("hardware_revision");
    auto var = host_.NewVariable();
    // Holding false beforehand shows that the true found afterwards was written by the component
    // before it failed.
    var->SetValidity(false);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(TryValidity("empty_field", var, &valid), E_OBJECT_NOT_SET);
    EXPECT_TRUE(var->validity());
    EXPECT_EQ(var->validityWritten(), true);
    EXPECT_EQ(host_.log().lines().back(), "Kernel.Variable(hardware_revision) -> Nothing");
    // Exactly one validity write, the initial true; the failure stops the procedure before any
    // second one.
    EXPECT_EQ(Lines({"Variable.Validity"}), std::vector<std::string>{"Variable.Validity = true"});
}

TEST_F(SystemVariablesTest, EmptyFieldIsABlankUnsignedFiller) {
    Configure({});
    // The neutral setting has revision 0, under which empty_field is valid; the label is a single
    // blank.
    auto var = Attrs("empty_field");
    EXPECT_EQ(var->label(), " ");
    EXPECT_EQ(Classes(var), std::vector<int32>{12});
    // Unlike the option flags, empty_field keeps its type object rather than replacing it.
    EXPECT_FALSE(var->typeReplaced());
    EXPECT_EQ(TypeOf(var).typeCode(), 3);
    EXPECT_EQ(TypeOf(var).size(), 1);
    EXPECT_EQ(TypeOf(var).displayFormat(), "%G");
}

// The fifteen option flags: one-byte integers of class 12, labelled in upper case.
TEST_F(SystemVariablesTest, OptionFlagsAreClass12ByteIntegers) {
    // Each flag name and the label its attributes must write.
    const std::pair<const char*, const char*> flags[] = {
        {"_option_totalizer1ovl", "OPTION_TOTALIZER1OVL"}, {"_option_totalizer2ovl", "OPTION_TOTALIZER2OVL"},
        {"_option_nobatch", "OPTION_NOBATCH"},             {"_option_nodenscon", "OPTION_NODENSCON"},
        {"_option_notestpoint", "OPTION_NOTESTPOINT"},     {"_option_novol", "OPTION_NOVOL"},
        {"_option_nostdvol", "OPTION_NOSTDVOL"},           {"_option_nosolid", "OPTION_NOSOLID"},
        {"_option_notot1", "OPTION_NOTOT1"},               {"_option_notot2", "OPTION_NOTOT2"},
        {"_option_iout1_used", "OPTION_IOUT1_USED"},       {"_option_iout2_used", "OPTION_IOUT2_USED"},
        {"_option_err_common", "OPTION_ERR_COMMON"},       {"_option_err_parameter", "OPTION_ERR_PARAMETER"},
        {"_option_err_totalizer", "OPTION_ERR_TOTALIZER"},
    };
    for (const auto& [name, label] : flags) {
        auto var = Attrs(name);
        EXPECT_EQ(var->label(), label);
        EXPECT_EQ(Classes(var), std::vector<int32>{12}) << name;
        // The flags replace the variable's type, and their procedures write no handling and no
        // validity and read nothing from the kernel.
        EXPECT_TRUE(var->typeReplaced()) << name;
        EXPECT_EQ(TypeOf(var).typeCode(), 2) << name;
        EXPECT_EQ(TypeOf(var).size(), 1) << name;
        EXPECT_FALSE(var->handling().touched()) << name;
        EXPECT_FALSE(var->validityWritten().has_value()) << name;
        EXPECT_TRUE(Lookups().empty()) << name;
    }
}

TEST_F(SystemVariablesTest, ZeroDummyHasOneEmptyValue) {
    // One value 0 with an empty description, and 0 as the maximum.
    auto var = Attrs("zero_dummy");
    EXPECT_EQ(var->label(), "zero dummy");
    EXPECT_EQ(Classes(var), std::vector<int32>{12});
    EXPECT_EQ(TypeOf(var).typeCode(), 4);
    EXPECT_EQ(TypeOf(var).maxEnumValue(), 0);
    EXPECT_EQ(EnumValues(var), Values{0});
    EXPECT_EQ(Descriptions(var), std::vector<std::string>{""});
}

// ---- index binding of variable_array_index ----

class VariableArrayIndexTest : public SystemVariablesTest {
protected:
    // A small array with the given element indexes, published as "variable_array".
    void PublishArray(const std::vector<int32>& indexes) {
        // A host item array holding a component element list with one element per index, in the
        // order given.
        auto array = host_.NewItemArray();
        auto list = dd::New<IDDElementList>(CLSID_DDElementList);
        ASSERT_EQ(array->putref_Elements(list.Get()), S_OK);
        for (int32 index : indexes) {
            auto element = dd::New<IDDElement>(CLSID_DDElement);
            ASSERT_EQ(element->put_Index(index), S_OK);
            // Each element is added with both extra arguments 0.
            ASSERT_EQ(list->Add(element.Get(), 0, 0), S_OK);
        }
        // Published under the name the attribute procedure looks up, as an item array.
        host_.Publish("variable_array", kKindItemArray, array.Get());
        // Kept so a test can check that the type holds this very object.
        array_ = array;
    }
    // The index list the type holds, or nothing when none was written or it is null.
    static std::vector<int16> Indexes(const ComPtr<hostkit::Variable>& var) {
        const auto& list = TypeOf(var).indexList();
        // indexList() is an optional pointer: empty when never written, null when written with
        // nothing.
        if (!list || !*list) return {};
        return hostkit::Impl<hostkit::IndexList>(list->Get())->values();
    }
    ComPtr<hostkit::ItemArray> array_;
};

TEST_F(VariableArrayIndexTest, BindsTheArrayAndListsItsIndexesInElementOrder) {
    // Indexes out of numeric order, so the result shows element order is kept.
    PublishArray({5, 243, 0});
    auto var = Attrs("variable_array_index");
    // The entire log is expected: the classes reset and set to 12, the label and type, the array
    // bound through an item reference, then per element a count-ordered Element, Index, IndexList
    // and Add.
    std::vector<std::string> expected = {"Variable.Classes"};
    // Thirteen resets, one for each class code 0 to 12, before class 12 is raised.
    for (int code = 0; code <= 12; ++code) expected.push_back("ClassSet.SetClass(" + std::to_string(code) + ", false)");
    for (const char* line : {
             "ClassSet.SetClass(12, true)",
             "Variable.Label = \"\"",
             "Variable.TypeInfo",
             "VarType.TypeCode = 6",
             "VarType.Size = 1",
             "new ItemRef",
             "ItemRef.Init(\"variable_array\", 8)",
             "Kernel.ItemArray(variable_array)",
             "ItemArray.Item",
             "Item.AsItemArray",
             "VarType.IndexedArray = variable_array",
             "new IndexList",
             "VarType.IndexList = IndexList",
             "VarType.IndexedArray",
             "ItemArray.Elements",
             "ElementList.Count -> 3",
             "ElementList.Element(0)",
             "Element.Index -> 5",
             "VarType.IndexList",
             "IndexList.Add(5)",
             "ElementList.Element(1)",
             "Element.Index -> 243",
             "VarType.IndexList",
             "IndexList.Add(243)",
             "ElementList.Element(2)",
             "Element.Index -> 0",
             "VarType.IndexList",
             "IndexList.Add(0)",
         }) {
        expected.push_back(line);
    }
    // Compared line for line, so any extra, missing or reordered call fails.
    EXPECT_EQ(host_.log().lines(), expected);
    EXPECT_EQ(Indexes(var), (std::vector<int16>{5, 243, 0}));
    ASSERT_TRUE(TypeOf(var).indexedArray().has_value());
    // The bound array is the published object itself, compared through its IDDItemArray pointer.
    EXPECT_EQ(TypeOf(var).indexedArray()->Get(), static_cast<IDDItemArray*>(array_.Get()));
    EXPECT_FALSE(var->typeReplaced());
    // No validity is written for this variable.
    EXPECT_FALSE(var->validityWritten().has_value());
}

TEST_F(VariableArrayIndexTest, AnEmptyArrayGivesAnEmptyList) {
    // An array with an empty element list still gets an index list; it just stays empty.
    PublishArray({});
    auto var = Attrs("variable_array_index");
    ASSERT_TRUE(TypeOf(var).indexList().has_value());
    EXPECT_TRUE(Indexes(var).empty());
}

TEST_F(VariableArrayIndexTest, FailsWhenTheKernelLacksTheArray) {
    auto var = host_.NewVariable();
    // Without a published array the lookup returns nothing and the call fails with
    // E_OBJECT_NOT_SET.
    EXPECT_EQ(TryAttrs("variable_array_index", var), E_OBJECT_NOT_SET);
    EXPECT_EQ(host_.log().lines().back(), "Kernel.ItemArray(variable_array) -> Nothing");
    // The failure leaves the type without a bound array.
    EXPECT_FALSE(TypeOf(var).indexedArray().has_value());
}

// With the array as the component computes it: the 131 device-variable codes.
TEST_F(VariableArrayIndexTest, ListsTheDeviceVariableCodesOfTheComputedArray) {
    // The array is filled by the component's own ComputeArrayAttrs rather than by PublishArray.
    auto array = host_.NewItemArray();
    IDDItemArray* obj = array.Get();
    IDDItemArray* result = nullptr;
    ASSERT_EQ(
        model_->ComputeArrayAttrs(host_.kernel(), host_.componentModel(), Bstr("variable_array").get(), &obj, &result),
        S_OK);
    // The handed-back reference is released; the host keeps its own through `array`.
    if (result) result->Release();
    host_.Publish("variable_array", kKindItemArray, array.Get());
    auto values = Indexes(Attrs("variable_array_index"));
    // 131 codes between 0 and 243 means not every code in that span is present; the ends and the
    // sorted order are what is checked.
    ASSERT_EQ(values.size(), 131u);
    EXPECT_EQ(std::vector<int16>(values.begin(), values.begin() + 3), (std::vector<int16>{0, 1, 2}));
    EXPECT_EQ(std::vector<int16>(values.end() - 4, values.end()), (std::vector<int16>{240, 241, 242, 243}));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

}  // namespace
