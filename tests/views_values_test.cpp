// The values of tools/views: text typed by the user and JSON values of a file as
// variants, variants as JSON, and the word for each item kind in messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/hosttypes.h"
#include "platform/bstr.h"
#include "platform/variant.h"
#include "tools/views/values.h"

namespace {

using json = nlohmann::ordered_json;
using plat::Variant;

// Reads a variant's BSTR payload as a std::string. It is meaningful only for VT_BSTR, which the
// callers check first.
std::string Text(const Variant& v) { return std::string(plat::View(v.raw().bstrVal)); }

// ParseSetValue tries the narrowest integer first, then a real, and keeps anything else as text.
TEST(ViewsValues, TypedTextIsAnIntegerThenARealThenText) {
    struct Case {
        const char* text;
        std::uint16_t type;
        double number;  // for numbers
    };
    // Boundaries: -32768 still fits VT_I2 while 32768 moves to VT_I4; -2147483648 is VT_I4, and
    // 2147483648 becomes VT_R8.
    const Case numbers[] = {
        {"12", VT_I2, 12},
        {"-32768", VT_I2, -32768},
        {"32768", VT_I4, 32768},
        {"-2147483648", VT_I4, -2147483648.0},
        {"2147483648", VT_R8, 2147483648.0},  // beyond 32 bits: a real, not an overflow
        {"12.5", VT_R8, 12.5},
        {"-0.25", VT_R8, -0.25},
    };
    for (const auto& c : numbers) {
        const Variant v = ddviews::ParseSetValue(c.text);
        EXPECT_EQ(v.type(), c.type) << c.text;
        // ASSERT so `*v.number()` is never read from a variant that has no number.
        ASSERT_TRUE(v.number()) << c.text;
        EXPECT_EQ(*v.number(), c.number) << c.text;
    }
    // Decimal only, as the component reads numbers in texts.
    for (const char* text : {"0x1CDF", "FT-101", "12 kg", "", "1,5"}) {
        const Variant v = ddviews::ParseSetValue(text);
        // Hex, a tag, a number with a unit, an empty text and a comma decimal all stay VT_BSTR
        // with their text unchanged.
        ASSERT_EQ(v.type(), VT_BSTR) << text;
        EXPECT_EQ(Text(v), text);
    }
}

TEST(ViewsValues, JsonValuesOfAFileAsVariants) {
    // JSON null gives VT_EMPTY; 7 fits VT_I2 and 100000 needs VT_I4.
    EXPECT_EQ(ddviews::ValueFromJson(json(nullptr))->type(), VT_EMPTY);
    const auto yes = ddviews::ValueFromJson(json(true));
    ASSERT_EQ(yes->type(), VT_BOOL);
    // Only checks the value is not VARIANT_FALSE.
    EXPECT_NE(yes->raw().boolVal, VARIANT_FALSE);
    EXPECT_EQ(ddviews::ValueFromJson(json(7))->type(), VT_I2);
    EXPECT_EQ(ddviews::ValueFromJson(json(100000))->type(), VT_I4);
    // Integers beyond 32 bits, either sign, become reals with their value.
    const auto big = ddviews::ValueFromJson(json(std::uint64_t{4294967295u}));
    ASSERT_EQ(big->type(), VT_R8);
    EXPECT_EQ(*big->number(), 4294967295.0);
    const auto low = ddviews::ValueFromJson(json(std::int64_t{-3000000000}));
    ASSERT_EQ(low->type(), VT_R8);
    EXPECT_EQ(*low->number(), -3000000000.0);
    EXPECT_EQ(ddviews::ValueFromJson(json(2.5))->type(), VT_R8);
    const auto text = ddviews::ValueFromJson(json("0x10"));
    ASSERT_EQ(text->type(), VT_BSTR);
    EXPECT_EQ(Text(*text), "0x10");
    // Containers are no values.
    EXPECT_FALSE(ddviews::ValueFromJson(json::array({1})));
    EXPECT_FALSE(ddviews::ValueFromJson(json::object()));
}

TEST(ViewsValues, VariantsAsJsonReadBackAsTheSameValues) {
    EXPECT_EQ(ddviews::VariantJson(Variant()), json(nullptr));
    EXPECT_EQ(ddviews::VariantJson(Variant::Bool(true)), json(true));
    // -40000 is outside the 16-bit range yet maps to a plain JSON integer.
    EXPECT_EQ(ddviews::VariantJson(Variant::Int(-40000)), json(-40000));
    EXPECT_EQ(ddviews::VariantJson(Variant::R8(12.5)), json(12.5));
    EXPECT_EQ(ddviews::VariantJson(Variant::Str("kg/h")), json("kg/h"));
    for (const Variant& v : {Variant::Int(12), Variant::R8(-0.5), Variant::Str("text"), Variant::Bool(false)}) {
        // A round trip through JSON, compared by repr(), so both type and value have to survive.
        const auto back = ddviews::ValueFromJson(ddviews::VariantJson(v));
        ASSERT_TRUE(back) << v.repr();
        EXPECT_EQ(back->repr(), v.repr());
    }
}

TEST(ViewsValues, EveryKindHasItsWord) {
    EXPECT_STREQ(ddviews::KindName(kKindVariable), "variable");
    EXPECT_STREQ(ddviews::KindName(kKindCommand), "command");
    EXPECT_STREQ(ddviews::KindName(kKindMenu), "menu");
    EXPECT_STREQ(ddviews::KindName(kKindEditDisplay), "edit display");
    EXPECT_STREQ(ddviews::KindName(kKindMethod), "method");
    EXPECT_STREQ(ddviews::KindName(kKindRefreshRelation), "refresh relation");
    EXPECT_STREQ(ddviews::KindName(kKindUnitRelation), "unit relation");
    EXPECT_STREQ(ddviews::KindName(kKindItemArray), "item array");
    EXPECT_STREQ(ddviews::KindName(kKindCollection), "collection");
    // A kind it does not know, here -1, gives the fallback word "item".
    EXPECT_STREQ(ddviews::KindName(-1), "item");
}

}  // namespace
