// The condition language: what it reads, in which order, and what it rejects.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/condition.h"
#include "ui/item_arrays.h"
#include "ui/menus.h"
#include "variables/catalogue.h"
#include "variables/variables.h"

namespace {

struct LookupCase {
    const char* condition;
    std::vector<std::string> lookups;
};

TEST(Condition, ReadsEveryLeafLeftToRightWithOneLookupPerComparison) {
    const LookupCase cases[] = {
        {"volume_measurement in {1, 3}", {"volume_measurement", "volume_measurement"}},
        {"a = 1 or b != 2 and c < 3", {"a", "b", "c"}},
        {"(assign_fout != 0 or hardware_revision = 8) and operation_mode = 0",
         {"assign_fout", "hardware_revision", "operation_mode"}},
        {"x in {1, 2, 3, 16}", {"x", "x", "x", "x"}},
        {"_option_err_common", {"_option_err_common"}},
        {"code_entry = ACCESS_CODE", {"code_entry"}},
        {"local_code != ACCESS_CODE or test_point_select = 0", {"local_code", "test_point_select"}},
        {"totalizer_1 > 999999", {"totalizer_1"}},
        {"local_code = -1", {"local_code"}},
    };
    for (const auto& c : cases) {
        auto info = dd::Inspect(c.condition);
        EXPECT_TRUE(info.ok) << c.condition << ": " << info.error;
        EXPECT_EQ(info.lookups, c.lookups) << c.condition;
    }
}

TEST(Condition, RejectsMalformedText) {
    for (const char* bad : {"", "a =", "a = 1 or", "(a = 1", "a in {1, 2", "a in {}", "a = x", "and = 1", "a = 1 b = 2",
                            "a ! 1"}) {
        auto info = dd::Inspect(bad);
        EXPECT_FALSE(info.ok) << bad;
        EXPECT_FALSE(info.error.empty()) << bad;
    }
}

struct CompareCase {
    plat::Variant value;
    char op;
    std::int64_t constant;
    bool expected;
};

TEST(Condition, ComparesNumericallyAndTreatsEmptyAsZero) {
    const CompareCase cases[] = {
        {plat::Variant::I2(3), '=', 3, true},        {plat::Variant::I2(3), '!', 3, false},
        {plat::Variant::UI1(0), '>', 0, false},      {plat::Variant::I4(1), '>', 0, true},
        {plat::Variant::R4(11.5f), '<', 12, true},   {plat::Variant::R8(1e7), '>', 999999, true},
        {plat::Variant(), '=', 0, true},             {plat::Variant(), 't', 0, false},
        {plat::Variant::I2(-1), 't', 0, true},       {plat::Variant::I2(7391), '=', dd::kServiceAccessCode, true},
        {plat::Variant::Str("12"), '=', 12, true},   {plat::Variant::Bool(true), '!', 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dd::Compare(c.value, c.op, c.constant), c.expected) << c.value.repr() << ' ' << c.op << ' ' << c.constant;
    }
}

TEST(Condition, AValueThatIsNoNumberIsATypeMismatch) {
    try {
        dd::Compare(plat::Variant::Str("abc"), '=', 1);
        FAIL() << "no failure";
    } catch (const plat::HrError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0x800A000Du);
        EXPECT_NE(e.description().find("Type mismatch"), std::string::npos);
    }
}

TEST(Condition, AccessCodeComesFromTheBuildSetting) { EXPECT_EQ(dd::kServiceAccessCode, DD_SERVICE_ACCESS_CODE); }

// Every condition the component evaluates, table by table (variables with their writers'
// selectors, item array elements, menu entries): each parses and reads registered
// variables only.
TEST(Condition, EveryConditionOfEveryTableParsesAndReadsRegisteredVariables) {
    struct Table {
        std::string name;
        std::vector<const char*> conditions;
    };
    std::vector<Table> tables;
    for (const auto& def : dd::vars::AllVariables()) {
        Table t{"variable " + std::string(def.name), {def.validity.condition}};
        for (const auto& value : def.values) t.conditions.push_back(value.when);
        for (const auto& choice : def.formats) t.conditions.push_back(choice.when);
        tables.push_back(std::move(t));
    }
    auto add = [&](const char* name, std::span<const char* const> conditions) {
        tables.push_back({name, {conditions.begin(), conditions.end()}});
        EXPECT_FALSE(conditions.empty()) << name;
    };
    add("variable handling", dd::vars::HandlingConditions());
    add("advanced functions", dd::vars::AdvancedFunctionConditions());
    add("barrel definitions", dd::vars::BarrelConditions());
    add("dynamic_variables elements", dd::ItemArrayConditions());
    for (const auto& menu : dd::MenuKind::Table()) {
        Table t{"menu " + std::string(menu.name), {}};
        for (const auto& entry : menu.entries) {
            t.conditions.push_back(entry.when);
            t.conditions.push_back(entry.choose);
        }
        tables.push_back(std::move(t));
    }

    for (const auto& table : tables) {
        for (const char* condition : table.conditions) {
            if (!condition) continue;
            const auto info = dd::Inspect(condition);
            EXPECT_TRUE(info.ok) << table.name << ": " << condition << ": " << info.error;
            EXPECT_FALSE(info.lookups.empty()) << table.name << ": " << condition;
            for (const auto& name : info.lookups) {
                EXPECT_NE(dd::vars::FindVariable(name), nullptr) << table.name << " reads unknown " << name;
            }
        }
    }
}

}  // namespace
