// The condition language: what it reads, in which order, and what it rejects.
#include <gtest/gtest.h>

#include "core/condition.h"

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

}  // namespace
