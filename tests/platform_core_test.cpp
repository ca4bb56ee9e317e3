#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/guid.h"
#include "platform/variant.h"

TEST(Guid, ParseAndFormatRoundTrip) {
    const char* text = "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}";
    auto g = plat::ParseGuid(text);
    ASSERT_TRUE(g);
    EXPECT_EQ(plat::FormatGuid(*g), text);
    EXPECT_EQ(*g, plat::GuidLiteral("{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}"));
    EXPECT_EQ(plat::ParseGuid("4a6a5534-1001-4dac-8c73-2eebebfe23d4"), g);
    for (const char* bad : {"", "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D}", "{4A6A5534x1001-4DAC-8C73-2EEBEBFE23D4}",
                            "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23DG}"}) {
        EXPECT_FALSE(plat::ParseGuid(bad)) << bad;
    }
}

TEST(Bstr, TextsRoundTripByteForByte) {
    for (std::string_view s : std::initializer_list<std::string_view>{"°C", "é", "ü", "a\r\nb", "", std::string_view("x\0y", 3)}) {
        plat::Bstr b(s);
        EXPECT_EQ(b.view(), s);
        EXPECT_EQ(SysStringLen(b.get()), s.size());
    }
    EXPECT_EQ(plat::View(nullptr), "");
}

TEST(Variant, ComparesNumericallyWithEmptyAsZero) {
    EXPECT_EQ(plat::CompareWithInt(plat::Variant().raw(), 0), 0);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::I2(7391).raw(), 7391), 0);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::R4(2.5f).raw(), 2), 1);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::UI1(200).raw(), 201), -1);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::Str("12").raw(), 12), 0);
    EXPECT_FALSE(plat::CompareWithInt(plat::Variant::Str("abc").raw(), 0));
    plat::Variant copy = plat::Variant::Str("°C");
    plat::Variant other = copy;
    EXPECT_EQ(other.repr(), "\"°C\"");
}
