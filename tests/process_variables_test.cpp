// Process values, totalizers and unit selectors: what their attribute and validity
// procedures read from the kernel, in which order, and what they write into the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/host.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"

namespace {

using ddtest::Classes;
using ddtest::Description;
using ddtest::EnumValues;
using ddtest::kReadOnly;
using ddtest::kReadWrite;
using ddtest::kWriteOnly;
using ddtest::TypeOf;
using plat::ComPtr;
using plat::Variant;

using Settings = ddtest::Settings;

// Every variable that the conditions of this block read, at a neutral setting: nothing
// measured besides mass, no calculation, nothing assigned, no service code.
const Settings kNeutral = {
    {"volume_measurement", 0}, {"density_calculation", 0}, {"std_vol_calc_mode", 0}, {"assign_totalizer_1", 0},
    {"assign_totalizer_2", 0}, {"_option_notot1", 0},      {"_option_notot2", 0},    {"code_entry", 0},
    {"definition_bbl", 0},     {"assign_iout_2", 0},       {"assign_fout", 0},       {"operation_mode", 0},
    {"assign_relay_1", 0},     {"assign_relay_2", 0},      {"hardware_revision", 0}, {"assign_batch_variable", 0},
    {"DAT_memory_nr", 0},      {"local_code", 0},          {"test_point_select", 0},
};

// Every test starts from kNeutral, and each case lists only the settings it changes. The host's
// call log is what the tests compare.
class ProcessVariablesTest : public ddtest::VariableFixture {
protected:
    ProcessVariablesTest() : VariableFixture(kNeutral) {}

    // Counts log lines that equal the given text exactly.
    long CountLines(const std::string& line) const {
        return static_cast<long>(ddtest::Count(host_.log().lines(), line));
    }

    static std::vector<std::pair<int32, std::string>> Entries(const ComPtr<hostkit::Variable>& var) {
        std::vector<std::pair<int32, std::string>> entries;
        for (const auto& [value, item] : TypeOf(var).enums()) {
            auto* e = hostkit::Impl<hostkit::EnumValue>(item);
            entries.emplace_back(value, e->description().value_or("<none>"));
        }
        return entries;
    }
    // A missing list and a null list both come out empty, so both compare equal to {}.
    static std::vector<std::string> ActionNames(const std::optional<ComPtr<IDDActionList>>& list) {
        if (!list || !*list) return {};
        return hostkit::Impl<hostkit::ActionList>(*list)->names();
    }
};

// Inclusive at both ends: Range(0, 9) has ten values, and from > to gives an empty vector.
std::vector<int32> Range(int32 from, int32 to) {
    std::vector<int32> v;
    for (int32 i = from; i <= to; ++i) v.push_back(i);
    return v;
}
// Takes the first vector by value and appends the second to it.
std::vector<int32> Join(std::vector<int32> a, const std::vector<int32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------
// Local units whose gallon and barrel codes move with definition_bbl

struct BarrelCase {
    const char* name;
    // The value given to definition_bbl for the case.
    int definition;
    std::vector<int32> fixed;   // added before definition_bbl is read
    int reads;                  // comparisons made, one lookup each
    std::vector<int32> after;   // added after the comparisons
};

// The fixed values come first, then definition_bbl is compared with 0 to 5 until one
// matches, then the moving codes (base + d) and the entries that never move.
TEST_F(ProcessVariablesTest, BarrelUnitsMoveWithTheFirstMatchingDefinition) {
    // Code 10 is skipped, which is why Description(flow, 10) below reports "<missing>".
    const auto flowMetric = Join(Range(0, 9), Range(11, 14));
    const auto flowBarrel = [](int d) {
        std::vector<int32> v;
        // Ten bases six apart, each shifted by the definition. With d = 2 this gives 17, 23, ...,
        // 71, the codes the next test finds "gal/min" and "bbl/day" at.
        for (int32 base : {15, 21, 27, 33, 39, 45, 51, 57, 63, 69}) v.push_back(base + d);
        return v;
    };
    const auto sg = Range(21, 26);
    // The read count is the index of the first matching comparison plus one: d = 2 reads three
    // times. For 7 and -1 all six comparisons fail, so no moving codes follow. The total codes
    // move from 6 + d and 12 + d (d = 4 gives 10 and 16), and the density codes from 9 + d and 15
    // + d, followed by the specific-gravity codes 21 to 26.
    const BarrelCase cases[] = {
        {"units_vol_flow_local", 0, flowMetric, 1, flowBarrel(0)},
        {"units_vol_flow_local", 2, flowMetric, 3, flowBarrel(2)},
        {"units_vol_flow_local", 5, flowMetric, 6, flowBarrel(5)},
        {"units_vol_flow_local", 7, flowMetric, 6, {}},
        {"units_vol_flow_local", -1, flowMetric, 6, {}},
        {"units_vol_total_local", 4, Range(0, 5), 5, {10, 16}},
        {"units_vol_total_local", 6, Range(0, 5), 6, {}},
        {"units_density_local", 1, Range(0, 8), 2, Join({10, 16}, sg)},
        {"units_density_local", 9, Range(0, 8), 6, sg},
    };
    for (const auto& c : cases) {
        Configure({{"definition_bbl", c.definition}, {"volume_measurement", 1}});
        auto var = Attrs(c.name);
        // The interleaving of additions and reads of definition_bbl, from the call log.
        std::vector<std::string> events;
        for (const auto& line : host_.log().lines()) {
            // A read of definition_bbl shows up in the log as this kernel lookup.
            if (line == "Kernel.Variable(definition_bbl)") events.push_back("read");
            // 21 is the length of "VarType.AddEnumValue(", so the substring is the code up to the
            // comma.
            if (line.rfind("VarType.AddEnumValue(", 0) == 0) events.push_back(line.substr(21, line.find(',') - 21));
        }
        std::vector<std::string> expected;
        for (int32 v : c.fixed) expected.push_back(std::to_string(v));
        for (int i = 0; i < c.reads; ++i) expected.push_back("read");
        for (int32 v : c.after) expected.push_back(std::to_string(v));
        EXPECT_EQ(events, expected) << c.name << " with definition_bbl " << c.definition;
    }
}

TEST_F(ProcessVariablesTest, BarrelUnitsCarryTheirTextsAtTheMovedCodes) {
    Configure({{"definition_bbl", 2}, {"volume_measurement", 3}});
    auto flow = Attrs("units_vol_flow_local");
    // 74 is 69 + 5, the highest code any definition could produce.
    EXPECT_EQ(TypeOf(flow).maxEnumValue(), 74);
    EXPECT_EQ(Description(flow, 14), "cc/hr");
    EXPECT_EQ(Description(flow, 17), "gal/min");
    EXPECT_EQ(Description(flow, 35), "gpm");
    EXPECT_EQ(Description(flow, 53), "mgd");
    EXPECT_EQ(Description(flow, 71), "bbl/day");
    EXPECT_EQ(Description(flow, 10), "<missing>");

    auto total = Attrs("units_vol_total_local");
    // 17 is 12 + 5, the top of the moving total codes.
    EXPECT_EQ(TypeOf(total).maxEnumValue(), 17);
    EXPECT_EQ(Description(total, 8), "gal");
    EXPECT_EQ(Description(total, 14), "bbl");

    auto density = Attrs("units_density_local");
    EXPECT_EQ(TypeOf(density).maxEnumValue(), 46);
    EXPECT_EQ(Description(density, 11), "lb/gal");
    EXPECT_EQ(Description(density, 17), "lb/bbl");
    EXPECT_EQ(Description(density, 21), "SG_59_F");
    EXPECT_EQ(Description(density, 26), "SG_20_C");
    // Every density entry carries an empty help text, not a missing one.
    for (const auto& [value, item] : TypeOf(density).enums()) {
        EXPECT_EQ(hostkit::Impl<hostkit::EnumValue>(item)->help(), "") << value;
    }
}

struct LocalClassCase {
    const char* name;
    Settings settings;
    std::vector<int32> classes;
};

// "3 when valid, else 12", evaluated with the selector's own validity condition.
TEST_F(ProcessVariablesTest, LocalSelectorsShowOnlyWhenTheirQuantityIsMeasured) {
    const LocalClassCase cases[] = {
        {"units_vol_flow_local", {{"volume_measurement", 1}}, {3}},
        {"units_vol_flow_local", {{"volume_measurement", 2}}, {12}},
        {"units_vol_flow_local", {{"density_calculation", 9}}, {3}},
        {"units_vol_total_local", {{"density_calculation", 2}}, {3}},
        {"units_vol_total_local", {{"density_calculation", 1}}, {12}},
        {"units_std_vol_flow_local", {{"volume_measurement", 3}}, {3}},
        {"units_std_vol_total_local", {{"volume_measurement", 1}}, {12}},
        {"units_calc_density_local", {{"density_calculation", 3}}, {3}},
        {"units_calc_density_local", {{"volume_measurement", 2}, {"std_vol_calc_mode", 1}}, {3}},
        {"units_calc_density_local", {{"volume_measurement", 2}, {"std_vol_calc_mode", 0}}, {12}},
        {"units_calc_density_local", {{"volume_measurement", 1}, {"std_vol_calc_mode", 1}}, {12}},
        {"units_massflow_local", {{"volume_measurement", 2}}, {3}},
        {"units_density_local", {}, {3}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(Classes(var), c.classes) << c.name;
        EXPECT_EQ(Validity(c.name), c.classes == std::vector<int32>{3}) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Totalizers

struct AssignCase {
    const char* name;
    Settings settings;
    std::vector<int32> values;
};

TEST_F(ProcessVariablesTest, TotalizerAssignmentsOfferWhatIsMeasured) {
    // The off entry 0 disappears only when the totalizer's own option flag is set:
    // "_option_notot2" does not affect totalizer 1. The mass entries (1, 2 for the first
    // totalizer, 1, 3 for the second) are always offered.
    const AssignCase cases[] = {
        {"assign_totalizer_1", {{"_option_notot1", 1}}, {1, 2}},
        {"assign_totalizer_1", {}, {0, 1, 2}},
        {"assign_totalizer_1", {{"_option_notot2", 1}}, {0, 1, 2}},
        {"assign_totalizer_1", {{"volume_measurement", 1}}, {0, 1, 2, 4, 6}},
        {"assign_totalizer_1", {{"volume_measurement", 2}}, {0, 1, 2, 5, 8}},
        {"assign_totalizer_1", {{"volume_measurement", 3}, {"density_calculation", 8}}, {0, 1, 2, 4, 5, 6, 8, 10, 11, 13, 14}},
        {"assign_totalizer_1", {{"density_calculation", 3}}, {0, 1, 2}},
        {"assign_totalizer_1", {{"_option_notot1", 1}, {"density_calculation", 2}}, {1, 2, 10, 11, 13, 14}},
        {"assign_totalizer_2", {{"_option_notot2", 1}}, {1, 3}},
        {"assign_totalizer_2", {{"_option_notot1", 1}}, {0, 1, 3}},
        {"assign_totalizer_2", {{"volume_measurement", 1}}, {0, 1, 3, 4, 7}},
        {"assign_totalizer_2", {{"volume_measurement", 3}, {"density_calculation", 1}}, {0, 1, 3, 4, 5, 7, 9, 10, 12, 13, 15}},
        {"assign_totalizer_2", {{"volume_measurement", 2}, {"density_calculation", 9}}, {0, 1, 3, 5, 9, 10, 12, 13, 15}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(EnumValues(var), c.values) << c.name;
    }
}

TEST_F(ProcessVariablesTest, TotalizerAssignmentWithoutOffOffersOnlyMass) {
    Configure({{"_option_notot1", 1}});
    auto var = Attrs("assign_totalizer_1");
    const std::vector<std::pair<int32, std::string>> expected = {{1, "Mass|049Masse"}, {2, "Mass(+)|049Masse(+)"}};
    EXPECT_EQ(Entries(var), expected);
    // The type's maximum stays at 37 even when only two entries are offered.
    EXPECT_EQ(TypeOf(var).maxEnumValue(), 37);
}

// Each conditional value evaluates its own condition, in the order of the values.
TEST_F(ProcessVariablesTest, TotalizerAssignmentReadsEachValueConditionAnew) {
    Configure({});
    Attrs("assign_totalizer_2");
    const std::string vm = "volume_measurement", dc = "density_calculation";
    // Four volume values at two lookups each make 8 reads, and four density values at four lookups
    // each make 16 reads, each value read anew.
    const std::vector<std::string> expected = {
        "_option_notot2", vm, vm, vm, vm, vm, vm, vm, vm,  // 4, 5, 7, 9
        dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc, dc,  // 10, 12, 13, 15
    };
    EXPECT_EQ(Lookups(), expected);
}

struct ActionCase {
    const char* name;
    std::vector<std::string> preEdit, postWrite;
};

TEST_F(ProcessVariablesTest, TotalizerAssignmentsRecomputeTheirOptionBeforeEditing) {
    const ActionCase cases[] = {
        {"assign_totalizer_1", {"set_option_notot1"}, {"unlock_prevent_tot"}},
        {"assign_totalizer_2", {"set_option_notot2"}, {"unlock_prevent_tot"}},
        {"reset_totalizers", {}, {}},
    };
    for (const auto& c : cases) {
        Configure({});
        auto var = Attrs(c.name);
        EXPECT_EQ(ActionNames(var->preEditActions()), c.preEdit) << c.name;
        EXPECT_EQ(ActionNames(var->postWriteActions()), c.postWrite) << c.name;
        // has_value is false, so these lists are never set at all, which differs from an empty
        // list.
        EXPECT_FALSE(var->postEditActions().has_value()) << c.name;
        EXPECT_FALSE(var->postReadActions().has_value()) << c.name;
    }
}

struct ResetCase {
    int assign1, assign2;
    std::vector<int32> values;
    bool valid;
};

TEST_F(ProcessVariablesTest, ResetOffersOnlyAssignedTotalizers) {
    // Entry 1 appears when the first totalizer is assigned, entry 2 for the second, and entry 3
    // only when both are. The reset is valid when at least one is assigned.
    const ResetCase cases[] = {
        {0, 0, {0}, false},
        {1, 0, {0, 1}, true},
        {0, 15, {0, 2}, true},
        {16, 3, {0, 1, 2, 3}, true},
    };
    for (const auto& c : cases) {
        Configure({{"assign_totalizer_1", c.assign1}, {"assign_totalizer_2", c.assign2}});
        auto var = Attrs("reset_totalizers");
        EXPECT_EQ(EnumValues(var), c.values) << c.assign1 << ", " << c.assign2;
        EXPECT_EQ(var->validity(), c.valid) << c.assign1 << ", " << c.assign2;
        EXPECT_EQ(Classes(var), std::vector<int32>{1});
    }
}

// The whole sequence for the reset: validity, classes, label, the type kept, the values
// each behind their own lookups.
TEST_F(ProcessVariablesTest, ResetWritesItsGroupsInOrder) {
    Configure({{"assign_totalizer_1", 0}, {"assign_totalizer_2", 2}});
    auto var = Attrs("reset_totalizers");
    auto lookup = [](const std::string& name, int value) {
        return std::vector<std::string>{"new ItemRef", "ItemRef.Init(\"" + name + "\", 0)", "Kernel.Variable(" + name + ")",
                                        "Variable.Value -> " + std::to_string(value)};
    };
    auto value = [](int v, const std::string& text) {
        const std::string n = std::to_string(v);
        return std::vector<std::string>{"new EnumValue", "EnumValue.Value = " + n, "EnumValue.Description = \"" + text + "\"",
                                        "EnumValue.Help = \"\"", "VarType.AddEnumValue(" + n + ", EnumValue)"};
    };
    // Validity is written true before its two lookups and again after them. All thirteen classes 0
    // to 12 are cleared before class 1 is set.
    std::vector<std::string> expected = {"Variable.Validity = true"};
    auto add = [&](const std::vector<std::string>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    add(lookup("assign_totalizer_1", 0));
    add(lookup("assign_totalizer_2", 2));
    add({"Variable.Validity = true", "Variable.Classes"});
    for (int code = 0; code <= 12; ++code) expected.push_back("ClassSet.SetClass(" + std::to_string(code) + ", false)");
    add({"ClassSet.SetClass(1, true)", "Variable.Label = \"Reset totalizer|049Reset Summe\"", "Variable.TypeInfo",
         "VarType.TypeCode = 4", "VarType.Size = 1", "VarType.MaxEnumValue = 6"});
    add(value(0, "cancel|049abbrechen"));
    // The four lookups after the cancel entry decide the remaining entries. With only the second
    // totalizer assigned, entry 2 is the only one written between them.
    add(lookup("assign_totalizer_1", 0));
    add(lookup("assign_totalizer_2", 2));
    add(value(2, "Totalizer 2|049Summe 2"));
    add(lookup("assign_totalizer_1", 0));
    add(lookup("assign_totalizer_2", 2));
    EXPECT_EQ(host_.log().lines(), expected);
    // The reset keeps its existing type and never touches its handling.
    EXPECT_FALSE(var->typeReplaced());
    EXPECT_FALSE(var->handling().touched());
}

struct ServiceLockCase {
    const char* name;
    Settings settings;
    std::vector<std::pair<int32, bool>> handling;
    std::vector<int32> classes;
};

// Service lock on the totalizers; classes 9, 1 while the totalizer counts a quantity
// that is measured, else 12.
TEST_F(ProcessVariablesTest, TotalizersAreWritableOnlyUnderTheAccessCode) {
    // Only code_entry 7391 makes a totalizer read-write in these cases; 7390, 0, -7391 and 1 leave
    // it read-only. The classes follow the same condition as
    // TotalizerValidityFollowsAssignmentAndMeasurement: assignment 4 needs volume 1 or 3, while 5
    // accepts volume 2.
    const ServiceLockCase cases[] = {
        {"totalizer_1", {{"code_entry", 7391}, {"assign_totalizer_1", 1}}, kReadWrite, {9, 1}},
        {"totalizer_1", {{"code_entry", 7390}, {"assign_totalizer_1", 1}}, kReadOnly, {9, 1}},
        {"totalizer_1", {{"code_entry", 0}, {"assign_totalizer_1", 0}}, kReadOnly, {12}},
        {"totalizer_1", {{"code_entry", 7391}, {"assign_totalizer_1", 4}, {"volume_measurement", 2}}, kReadWrite, {12}},
        {"totalizer_1_overflow", {{"code_entry", 7391}, {"assign_totalizer_1", 5}, {"volume_measurement", 2}}, kReadWrite, {9, 1}},
        {"totalizer_1_overflow", {{"code_entry", -7391}, {"assign_totalizer_1", 2}}, kReadOnly, {9, 1}},
        {"totalizer_2", {{"code_entry", 7391}, {"assign_totalizer_2", 13}, {"density_calculation", 8}}, kReadWrite, {9, 1}},
        {"totalizer_2", {{"code_entry", 7391}, {"assign_totalizer_1", 3}}, kReadWrite, {12}},
        {"totalizer_2_overflow", {{"code_entry", 1}, {"assign_totalizer_2", 16}}, kReadOnly, {9, 1}},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        auto var = Attrs(c.name);
        EXPECT_EQ(var->handling().history(), c.handling) << c.name;
        EXPECT_EQ(Classes(var), c.classes) << c.name;
    }
}

struct TotalizerValidityCase {
    Settings settings;
    bool valid;
};

TEST_F(ProcessVariablesTest, TotalizerValidityFollowsAssignmentAndMeasurement) {
    // Valid when the assignment is in {1, 2, 3, 16}, in {4, 6, 7} with volume 1 or 3, in {5, 8, 9}
    // with volume 2 or 3, or in {10..15} with calculation 1, 2, 8 or 9. So 12 with only volume 3
    // set is invalid, and 0 and 17 fail whatever is measured.
    const TotalizerValidityCase cases[] = {
        {{{"assign_totalizer_1", 0}, {"volume_measurement", 3}, {"density_calculation", 1}}, false},
        {{{"assign_totalizer_1", 1}}, true},
        {{{"assign_totalizer_1", 3}}, true},
        {{{"assign_totalizer_1", 16}}, true},
        {{{"assign_totalizer_1", 17}, {"volume_measurement", 3}, {"density_calculation", 1}}, false},
        {{{"assign_totalizer_1", 4}, {"volume_measurement", 2}}, false},
        {{{"assign_totalizer_1", 4}, {"volume_measurement", 3}}, true},
        {{{"assign_totalizer_1", 7}, {"volume_measurement", 1}}, true},
        {{{"assign_totalizer_1", 5}, {"volume_measurement", 1}}, false},
        {{{"assign_totalizer_1", 9}, {"volume_measurement", 2}}, true},
        {{{"assign_totalizer_1", 10}, {"density_calculation", 3}}, false},
        {{{"assign_totalizer_1", 15}, {"density_calculation", 9}}, true},
        {{{"assign_totalizer_1", 12}, {"volume_measurement", 3}}, false},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        // The assignment is streamed so that a failure names its case.
        EXPECT_EQ(Validity("totalizer_1"), c.valid) << c.settings.at("assign_totalizer_1");
        EXPECT_EQ(Validity("totalizer_1_overflow"), c.valid);
        EXPECT_EQ(Validity("units_totalizer_1"), c.valid);
        // The second totalizer follows its own assignment only.
        EXPECT_FALSE(Validity("totalizer_2"));
    }
}

// Twenty-four comparisons, sixteen of them on the assignment, each with its own lookup
// and none skipped once the result is known.
TEST_F(ProcessVariablesTest, TotalizerValidityReadsEveryComparison) {
    Configure({{"assign_totalizer_1", 4}, {"volume_measurement", 1}});
    EXPECT_TRUE(Validity("totalizer_1"));
    const std::string a = "assign_totalizer_1", vm = "volume_measurement", dc = "density_calculation";
    // 3 + 2 + 4 + 3 + 2 + 6 + 4 = 24 lookups, of which 3 + 4 + 3 + 6 = 16 read the assignment. The
    // result is already true after the first group, yet the rest are still read.
    const std::vector<std::string> expected = {
        a, a, a, vm, vm,         // (in {4, 6, 7} and volume in {1, 3})
        a, a, a, a,              // in {1, 2, 3, 16}
        a, a, a, vm, vm,         // (in {5, 8, 9} and volume in {2, 3})
        a, a, a, a, a, a, dc, dc, dc, dc,  // (in {10..15} and calculation in {1, 2, 8, 9})
    };
    EXPECT_EQ(Lookups(), expected);
    EXPECT_EQ(CountLines("Kernel.Variable(assign_totalizer_1)"), 16);
    EXPECT_EQ(CountLines("Variable.Value -> 4"), 16);

    // The attributes evaluate it twice more: validity and the class choice.
    Attrs("totalizer_1");
    EXPECT_EQ(CountLines("Kernel.Variable(assign_totalizer_1)"), 32);
    // code_entry is read once, for the handling.
    EXPECT_EQ(CountLines("Kernel.Variable(code_entry)"), 1);
}

// ---------------------------------------------------------------------------------------
// Measured values

struct ValidityCase {
    const char* name;
    Settings settings;
    bool valid;
};

TEST_F(ProcessVariablesTest, MeasuredValuesApplyOnlyWhenMeasured) {
    // calc_density is valid from density_calculation 1 up to 11, with both 0 and 12 outside.
    // units_testpoint needs local_code 7391 together with a nonzero test_point_select.
    const ValidityCase cases[] = {
        {"calc_density", {{"density_calculation", 0}}, false},
        {"calc_density", {{"density_calculation", 1}}, true},
        {"calc_density", {{"density_calculation", 11}}, true},
        {"calc_density", {{"density_calculation", 12}}, false},
        {"units_calc_density", {{"density_calculation", 11}}, true},
        {"units_calc_density", {{"density_calculation", 12}}, false},
        {"volume_flow", {{"volume_measurement", 3}}, true},
        {"volume_flow", {{"volume_measurement", 2}}, false},
        {"std_volume_flow", {{"volume_measurement", 2}}, true},
        {"std_volume_flow", {{"volume_measurement", 1}}, false},
        {"target_flow", {{"density_calculation", 8}}, true},
        {"carrier_flow", {{"density_calculation", 3}}, false},
        {"units_exp_coeff", {{"density_calculation", 2}}, true},
        {"units_invtemperature", {{"density_calculation", 4}}, true},
        {"units_invtemperature", {{"volume_measurement", 2}, {"density_calculation", 10}}, true},
        {"units_invtemperature", {{"volume_measurement", 2}, {"density_calculation", 11}}, false},
        {"units_invtemperature", {{"volume_measurement", 2}, {"std_vol_calc_mode", 1}}, false},
        {"units_testpoint", {{"local_code", 7391}, {"test_point_select", 1}}, true},
        {"units_testpoint", {{"local_code", 7391}, {"test_point_select", 0}}, false},
        {"units_testpoint", {{"local_code", 7390}, {"test_point_select", 2}}, false},
        {"units_batch", {{"assign_batch_variable", 4}, {"density_calculation", 9}}, true},
        {"units_coarse", {{"assign_batch_variable", 5}}, false},
        {"units_pulse_value", {{"assign_fout", 1}, {"operation_mode", 1}}, false},
        {"units_scale_fout", {{"assign_fout", 1}, {"operation_mode", 1}}, true},
        {"units_relay_2", {{"assign_relay_2", 14}, {"density_calculation", 5}, {"hardware_revision", 3}}, true},
        {"units_relay_1", {{"assign_relay_1", 14}, {"density_calculation", 5}, {"hardware_revision", 8}}, false},
    };
    for (const auto& c : cases) {
        Configure(c.settings);
        EXPECT_EQ(Validity(c.name), c.valid) << c.name;
    }
}

// Conditions are read left to right, one lookup per comparison.
TEST_F(ProcessVariablesTest, CalculatedDensityComparesBothBounds) {
    Configure({{"density_calculation", 0}});
    EXPECT_FALSE(Validity("calc_density"));
    // Both comparisons are read even for 0, and units_testpoint reads test_point_select even
    // though the neutral local_code is not 7391.
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"density_calculation", "density_calculation"}));
    Validity("units_testpoint");
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"local_code", "test_point_select"}));
    // These variables have no condition, so their validity reads nothing.
    for (const char* name : {"mass_flow", "density", "temperature", "units_massflow", "units_density"}) {
        Validity(name);
        EXPECT_TRUE(Lookups().empty()) << name;
    }
}

struct MeasuredCase {
    const char* name;
    const char* label;
    const char* display;
};

// Read only, classes 9 and 3, a new FLOAT type with its own display format and the
// default edit format.
TEST_F(ProcessVariablesTest, MeasuredValuesAreReadOnlyFloats) {
    const MeasuredCase cases[] = {
        {"mass_flow", "Mass Flow|049Fluss", ".4f"},
        {"calc_density", "calc. Density|049berechn. Dichte", ".4f"},
        {"temperature", "Temp.", ".1f"},
    };
    for (const auto& c : cases) {
        Configure({{"volume_measurement", 3}, {"density_calculation", 1}});
        auto var = Attrs(c.name);
        EXPECT_EQ(var->handling().history(), kReadOnly) << c.name;
        EXPECT_EQ(Classes(var), (std::vector<int32>{9, 3})) << c.name;
        EXPECT_EQ(var->label(), c.label);
        EXPECT_TRUE(var->typeReplaced()) << c.name;
        auto& type = TypeOf(var);
        // Type code 0 with no size set, the format the float type of these values uses.
        EXPECT_EQ(type.typeCode(), 0);
        EXPECT_FALSE(type.size().has_value()) << c.name;
        EXPECT_EQ(type.displayFormat(), c.display);
        EXPECT_EQ(type.editFormat(), "%G");
    }
}

// ---------------------------------------------------------------------------------------
// Interface unit selectors

struct InterfaceCase {
    const char* name;
    int classCode;
    int32 maxCode;
    std::size_t count;
    // The first and last codes in list order, not the smallest and largest: units_calc_density
    // starts at 0xF012 and ends at 0x6B00.
    int32 first, last;
};

TEST_F(ProcessVariablesTest, InterfaceSelectorsHaveNoHandlingAndNoHelp) {
    const InterfaceCase cases[] = {
        {"units_massflow", 0, 0x5600, 15, 0x4600, 0x5600},
        {"units_vol_flow", 0, 0xF079, 45, 0x1000, 0xF079},
        {"units_std_vol_flow", 0, 0xF064, 16, 0x1D00, 0xF064},
        {"units_density", 0, 0xF06E, 23, 0x5B00, 0xF06E},
        {"units_calc_density", 0, 0xF081, 14, 0xF012, 0x6B00},
        {"units_temperature", 0, 0x2300, 4, 0x2000, 0x2300},
        {"units_totalizer_1", 1, 0xF04C, 23, 0x3C00, 0xF018},
        {"units_totalizer_2", 1, 0xF04C, 23, 0x3C00, 0xF018},
        {"units_carrier_target_flow", 0, 0xF079, 60, 0x4600, 0xF079},
        {"units_scale_1", 4, 0xF081, 120, 0x4600, 0x2700},
        {"units_scale_2", 4, 0xF081, 120, 0x4600, 0x2700},
        {"units_time", 8, 0xF00F, 4, 0xF00F, 0x3400},
        {"units_current_actual", 4, 0xF009, 2, 0x2700, 0xF009},
        {"units_pulse_value", 5, 0xF066, 26, 0xF01E, 0xF01D},
        {"units_frequency", 5, 0xF00E, 3, 0xF00D, 0xF00E},
        {"units_scale_fout", 5, 0xF081, 120, 0x4600, 0x2700},
        {"units_relay_1", 6, 0xF081, 117, 0x4600, 0x2300},
        {"units_relay_2", 6, 0xF081, 117, 0x4600, 0x2300},
        {"units_invtemperature", 0, 0xF00C, 1, 0xF00C, 0xF00C},
        {"units_exp_coeff", 0, 0xF00C, 1, 0xF00C, 0xF00C},
        {"units_fixdensity", 0, 0xF071, 5, 0xF012, 0xF071},
        {"units_testpoint", 0, 0x3A00, 3, 0x3A00, 0x2700},
        {"units_batch", 1, 0xFA00, 26, 0x3C00, 0x3300},
        {"units_coarse", 1, 0xFA00, 26, 0x3C00, 0x3300},
        {"units_datcontent", 0, 0xF07D, 8, 0xF07A, 0x2300},
    };
    for (const auto& c : cases) {
        // Configure({}) restores the neutral settings before each selector.
        Configure({});
        auto var = Attrs(c.name);
        EXPECT_FALSE(var->handling().touched()) << c.name;
        EXPECT_FALSE(var->help().has_value()) << c.name;
        EXPECT_EQ(Classes(var), std::vector<int32>{c.classCode}) << c.name;
        EXPECT_FALSE(var->typeReplaced()) << c.name;
        auto& type = TypeOf(var);
        EXPECT_EQ(type.typeCode(), 4) << c.name;
        EXPECT_EQ(type.size(), 2) << c.name;
        // The maximum is set separately and need not equal the last entry.
        EXPECT_EQ(type.maxEnumValue(), c.maxCode) << c.name;
        const auto values = EnumValues(var);
        ASSERT_EQ(values.size(), c.count) << c.name;
        EXPECT_EQ(values.front(), c.first) << c.name;
        EXPECT_EQ(values.back(), c.last) << c.name;
    }
}

struct CompositionCase {
    const char* name;
    std::vector<const char*> parts;  // selectors whose lists follow one another
};

// The combined selectors repeat the single lists whole and in order, texts included.
TEST_F(ProcessVariablesTest, CombinedSelectorsConcatenateTheSingleLists) {
    const std::vector<const char*> six = {"units_massflow", "units_vol_flow", "units_std_vol_flow",
                                          "units_density",  "units_calc_density", "units_temperature"};
    auto withTestPoint = six;
    withTestPoint.push_back("units_testpoint");
    // Counts confirm the composition: 15 + 45 + 16 + 23 + 14 + 4 = 117 entries for the relays,
    // plus the 3 test-point entries gives 120 for the scales, and 15 + 45 = 60 for the carrier and
    // target flow.
    const CompositionCase cases[] = {
        {"units_carrier_target_flow", {"units_massflow", "units_vol_flow"}},
        {"units_scale_1", withTestPoint},
        {"units_scale_2", withTestPoint},
        {"units_scale_fout", withTestPoint},
        {"units_relay_1", six},
        {"units_relay_2", six},
        {"units_totalizer_2", {"units_totalizer_1"}},
        {"units_coarse", {"units_batch"}},
        {"units_exp_coeff", {"units_invtemperature"}},
    };
    // One configuration serves every case, because all of these lists are read under the neutral
    // settings.
    Configure({});
    for (const auto& c : cases) {
        std::vector<std::pair<int32, std::string>> expected;
        for (const char* part : c.parts) {
            auto entries = Entries(Attrs(part));
            expected.insert(expected.end(), entries.begin(), entries.end());
        }
        EXPECT_EQ(Entries(Attrs(c.name)), expected) << c.name;
    }
}

TEST_F(ProcessVariablesTest, InterfaceListsKeepTheirOwnCodesAndRepeatedTexts) {
    Configure({});
    auto batch = Entries(Attrs("units_batch"));
    ASSERT_EQ(batch.size(), 26u);
    // The last three codes are out of numeric order and stay as listed.
    const std::vector<std::pair<int32, std::string>> tail = {{0x3900, "%"}, {0xFA00, "1/s"}, {0x3300, "s"}};
    // The iterator pair builds a vector of the last three entries for the comparison.
    EXPECT_EQ(std::vector(batch.end() - 3, batch.end()), tail);
    // "gal" appears at two codes, and both entries are kept.
    EXPECT_EQ(batch[5], (std::pair<int32, std::string>{0x2800, "gal"}));
    EXPECT_EQ(batch[7], (std::pair<int32, std::string>{0x2A00, "gal"}));

    auto temperature = Entries(Attrs("units_temperature"));
    const std::vector<std::pair<int32, std::string>> degrees = {
        {0x2000, "°C"}, {0x2100, "°F"}, {0x2200, "°R"}, {0x2300, "K"}};
    EXPECT_EQ(temperature, degrees);

    auto current = Entries(Attrs("units_current_actual"));
    // The same "mA" text at two codes, both kept.
    const std::vector<std::pair<int32, std::string>> mA = {{0x2700, "mA"}, {0xF009, "mA"}};
    EXPECT_EQ(current, mA);
}

TEST_F(ProcessVariablesTest, NoUnitIsWriteOnly) {
    Configure({});
    auto var = Attrs("unit_0");
    EXPECT_EQ(var->handling().history(), kWriteOnly);
    EXPECT_EQ(Classes(var), std::vector<int32>{8});
    EXPECT_EQ(var->label(), "no unit");
    // Validity is never written for this variable, neither true nor false.
    EXPECT_FALSE(var->validityWritten().has_value());
    auto& type = TypeOf(var);
    EXPECT_EQ(type.typeCode(), 4);
    EXPECT_EQ(type.size(), 2);
    EXPECT_EQ(type.maxEnumValue(), 0xFA00);
    const std::vector<std::pair<int32, std::string>> expected = {{0xFA00, ""}};
    // A single entry with an empty description at the type's maximum, 0xFA00.
    EXPECT_EQ(Entries(var), expected);
    // Building this variable looks up nothing from the kernel.
    EXPECT_TRUE(Lookups().empty());
}

}  // namespace
