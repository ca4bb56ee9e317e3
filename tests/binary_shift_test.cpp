/*
 * Tests for BinaryShift: RShift and LShift run against a table of Variant values and shift counts,
 * the failure for kinds that cannot be shifted is checked, and IsNotFinite is checked on a set of
 * doubles. Each row names the function through Op, so one table covers both directions. A row also
 * gives the input, the count, and either the expected Variant or the function expected to report
 * the failure. Results are compared by both type() and repr(), so a right number of the wrong kind
 * still fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "methods/binary_shift.h"
#include "platform/check.h"

namespace {

using dd::BinaryShift::LShift;
using dd::BinaryShift::RShift;
using plat::Variant;

// Picks which of RShift or LShift a table row calls.
enum class Op { R, L };

// One call and its result: the input value and count go to the function chosen by op, and expected
// is the Variant it must return.
struct ShiftCase {
    Op op;
    Variant value;
    std::int32_t count;
    Variant expected;
};

// Builds the failure message from the function, the input's numeric type code, its repr and the
// count, so a failing row can be found in the table.
std::string Describe(const ShiftCase& c) {
    return std::string(c.op == Op::R ? "RShift(" : "LShift(") + "vt" + std::to_string(c.value.type()) + " " +
           c.value.repr() + ", " + std::to_string(c.count) + ")";
}

// Right shifts bring in zeros whatever the sign: I2(-1) is the pattern 0xFFFF, so shifting it
// right by 1 gives 0x7FFF, which is 32767. A count at or beyond the width gives 0, even 1000. A
// negative count shifts the other way, so LShift(I2(-1), -1) equals RShift by 1, which is 32767.
// INT32_MIN as a count gives 0 in both directions. A count of 0 returns even strings, doubles and
// empty values unchanged.
TEST(BinaryShift, ShiftsWithinTheWidthOfTheValuesKind) {
    const std::vector<ShiftCase> cases = {
        // 16-bit right shifts move the bit pattern: zeros come in from the left.
        {Op::R, Variant::I2(3), 1, Variant::I2(1)},
        {Op::R, Variant::I2(6), 2, Variant::I2(1)},
        {Op::R, Variant::I2(5), 2, Variant::I2(1)},
        {Op::R, Variant::I2(-1), 1, Variant::I2(32767)},
        {Op::R, Variant::I2(-2), 1, Variant::I2(32767)},
        {Op::R, Variant::I2(-32768), 1, Variant::I2(16384)},
        {Op::R, Variant::I2(-1), 15, Variant::I2(1)},
        {Op::R, Variant::I2(-32768), 15, Variant::I2(1)},
        {Op::R, Variant::I2(32767), 14, Variant::I2(1)},
        {Op::R, Variant::I2(1), 16, Variant::I2(0)},
        {Op::R, Variant::I2(-1), 16, Variant::I2(0)},
        {Op::R, Variant::I2(-1), 1000, Variant::I2(0)},
        // 32-bit likewise.
        {Op::R, Variant::I4(3), 1, Variant::I4(1)},
        {Op::R, Variant::I4(-1), 1, Variant::I4(2147483647)},
        {Op::R, Variant::I4(-2), 1, Variant::I4(2147483647)},
        {Op::R, Variant::I4(INT32_MIN), 1, Variant::I4(1073741824)},
        {Op::R, Variant::I4(-1), 31, Variant::I4(1)},
        {Op::R, Variant::I4(-1), 16, Variant::I4(65535)},
        {Op::R, Variant::I4(100000), 3, Variant::I4(12500)},
        {Op::R, Variant::I4(-1), 32, Variant::I4(0)},
        // 8-bit: unsigned.
        {Op::R, Variant::UI1(200), 3, Variant::UI1(25)},
        {Op::R, Variant::UI1(255), 7, Variant::UI1(1)},
        {Op::R, Variant::UI1(255), 8, Variant::UI1(0)},
        // Left shifts drop the bits that leave the width; the top bit is the sign.
        {Op::L, Variant::I2(16384), 1, Variant::I2(-32768)},
        {Op::L, Variant::I2(-1), 1, Variant::I2(-2)},
        {Op::L, Variant::I2(3), 14, Variant::I2(-16384)},
        {Op::L, Variant::I2(1), 15, Variant::I2(-32768)},
        {Op::L, Variant::I2(2), 15, Variant::I2(0)},
        {Op::L, Variant::I2(0x1234), 4, Variant::I2(0x2340)},
        {Op::L, Variant::I2(-1), 16, Variant::I2(0)},
        {Op::L, Variant::I4(1), 31, Variant::I4(INT32_MIN)},
        {Op::L, Variant::I4(3), 30, Variant::I4(-1073741824)},
        {Op::L, Variant::I4(0x12345678), 8, Variant::I4(0x34567800)},
        {Op::L, Variant::I4(1), 32, Variant::I4(0)},
        {Op::L, Variant::UI1(200), 1, Variant::UI1(144)},
        {Op::L, Variant::UI1(1), 7, Variant::UI1(128)},
        {Op::L, Variant::UI1(1), 8, Variant::UI1(0)},
        // Negative counts shift the other way.
        {Op::L, Variant::I2(1), -1, Variant::I2(0)},
        {Op::L, Variant::I2(-1), -1, Variant::I2(32767)},
        {Op::L, Variant::I2(16), -2, Variant::I2(4)},
        {Op::R, Variant::I2(1), -3, Variant::I2(8)},
        {Op::R, Variant::UI1(200), -1, Variant::UI1(144)},
        {Op::R, Variant::I4(1), -31, Variant::I4(INT32_MIN)},
        {Op::R, Variant::I4(5), INT32_MIN, Variant::I4(0)},
        {Op::L, Variant::I2(5), INT32_MIN, Variant::I2(0)},
        // A count of 0 returns the value as it is, whatever it holds.
        {Op::R, Variant::I2(-7), 0, Variant::I2(-7)},
        {Op::L, Variant::UI1(9), 0, Variant::UI1(9)},
        {Op::R, Variant::Str("text"), 0, Variant::Str("text")},
        {Op::L, Variant::R8(2.5), 0, Variant::R8(2.5)},
        {Op::R, Variant(), 0, Variant()},
    };
    for (const auto& c : cases) {
        // Both functions take the count as it is; any handling of its sign happens inside them.
        const Variant got = c.op == Op::R ? RShift(c.value, c.count) : LShift(c.value, c.count);
        // The type is checked apart from repr, so an I4 result for an I2 input fails even when the
        // digits match.
        EXPECT_EQ(got.type(), c.expected.type()) << Describe(c);
        EXPECT_EQ(got.repr(), c.expected.repr()) << Describe(c);
    }
}

// Every kind outside I2, I4 and UI1 fails with a plat::HrError. The error carries a fixed code,
// the description "wrong data type", and a source naming the function. With a negative count, the
// source is the other function. This shows the count's sign is handed over before the kind is
// checked.
TEST(BinaryShift, OtherKindsFailWithTheFunctionThatChecksTheKind) {
    struct Case {
        Op op;
        Variant value;
        std::int32_t count;
        // The function expected in HrError::source(), as "BinaryShift.RShift" or
        // "BinaryShift.LShift".
        const char* source;
    };
    const std::vector<Case> cases = {
        {Op::R, Variant::Str("text"), 1, "BinaryShift.RShift"},
        {Op::L, Variant::Str("text"), 1, "BinaryShift.LShift"},
        {Op::R, Variant::R8(8.0), 1, "BinaryShift.RShift"},
        {Op::L, Variant::R4(8.0f), 2, "BinaryShift.LShift"},
        {Op::R, Variant::I1(8), 1, "BinaryShift.RShift"},
        {Op::R, Variant::Bool(true), 1, "BinaryShift.RShift"},
        {Op::L, Variant(), 1, "BinaryShift.LShift"},
        // A negative count hands over to the other function, which checks the kind.
        {Op::R, Variant::Str("text"), -1, "BinaryShift.LShift"},
        {Op::L, Variant::R8(1.0), -1, "BinaryShift.RShift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op == Op::R ? "RShift " : "LShift ") + c.value.repr());
        try {
            (void)(c.op == Op::R ? RShift(c.value, c.count) : LShift(c.value, c.count));
            // Reached only when the call returned normally. An exception of another type leaves
            // the loop and fails the test.
            ADD_FAILURE() << "no failure";
        } catch (const plat::HrError& e) {
            EXPECT_EQ(e.code(), static_cast<HRESULT>(0x80070057u));
            EXPECT_EQ(e.description(), "wrong data type");
            EXPECT_EQ(e.source(), c.source);
        }
    }
}

// A double counts as not finite exactly when it is an infinity or a NaN of either sign, quiet or
// signaling. Zero of either sign, the largest magnitude and the smallest denormal count as finite.
TEST(BinaryShift, IsNotFiniteMeansAllExponentBitsSet) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, bool>> cases = {
        {1.0, false},
        {0.0, false},
        {-0.0, false},
        {std::numeric_limits<double>::max(), false},
        {-std::numeric_limits<double>::max(), false},
        {std::numeric_limits<double>::denorm_min(), false},
        {nan, true},
        {-nan, true},
        {std::numeric_limits<double>::signaling_NaN(), true},
        {inf, true},
        {-inf, true},
    };
    // The value is printed with a failing expectation, so the failing row can be identified.
    for (auto [x, expected] : cases) EXPECT_EQ(dd::BinaryShift::IsNotFinite(x), expected) << x;
}

}  // namespace
