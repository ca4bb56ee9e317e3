/*
 * Checks the platform's GUID, BSTR and VARIANT helpers through their public functions, each test
 * covering one helper. GUIDs must survive a parse-and-format round trip, and strings must keep
 * every byte, including NULs, with no cut length. Variants must compare as numbers and read text
 * as a number only when all of it is decimal. Failed allocations, copies and range checks must
 * throw an HrError, which Boundary turns into the HRESULT and the error info that the tests read
 * back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/check.h"
#include "platform/guid.h"
#include "platform/variant.h"

TEST(Guid, ParseAndFormatRoundTrip) {
    const char* text = "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}";
    auto g = plat::ParseGuid(text);
    ASSERT_TRUE(g);
    EXPECT_EQ(plat::FormatGuid(*g), text);
    EXPECT_EQ(*g, plat::GuidLiteral("{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}"));
    // Braces are optional and hex digits may be lower case: the plain lower-case form must parse
    // to the same GUID.
    EXPECT_EQ(plat::ParseGuid("4a6a5534-1001-4dac-8c73-2eebebfe23d4"), g);
    // Refused inputs: empty text, a last group one digit short, a non-dash separator, and a
    // non-hex digit.
    for (const char* bad : {"", "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D}", "{4A6A5534x1001-4DAC-8C73-2EEBEBFE23D4}",
                            "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23DG}"}) {
        EXPECT_FALSE(plat::ParseGuid(bad)) << bad;
    }
}

TEST(Bstr, TextsRoundTripByteForByte) {
    for (std::string_view s : std::initializer_list<std::string_view>{"°C", "é", "ü", "a\r\nb", "", std::string_view("x\0y", 3)}) {
        plat::Bstr b(s);
        EXPECT_EQ(b.view(), s);
        // The BSTR length prefix must equal the byte count, so the embedded NUL in "x\0y" counts
        // and the length stays 3.
        EXPECT_EQ(SysStringLen(b.get()), s.size());
    }
    EXPECT_EQ(plat::View(nullptr), "");
}

TEST(Variant, ComparesNumericallyWithEmptyAsZero) {
    // A default Variant is empty and compares equal to zero; the result is -1, 0 or 1 inside an
    // optional.
    EXPECT_EQ(plat::CompareWithInt(plat::Variant().raw(), 0), 0);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::I2(7391).raw(), 7391), 0);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::R4(2.5f).raw(), 2), 1);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::UI1(200).raw(), 201), -1);
    EXPECT_EQ(plat::CompareWithInt(plat::Variant::Str("12").raw(), 12), 0);
    // Text that is not a number gives no result at all, rather than a comparison.
    EXPECT_FALSE(plat::CompareWithInt(plat::Variant::Str("abc").raw(), 0));
    plat::Variant copy = plat::Variant::Str("°C");
    plat::Variant other = copy;
    // repr puts text in quotes, so this also shows the copy kept the whole UTF-8 string.
    EXPECT_EQ(other.repr(), "\"°C\"");
}

TEST(Variant, TextIsANumberOnlyWhenTheWholeTextIsDecimal) {
    struct Case {
        std::string_view text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"7391", 7391},
        {"-12", -12},
        {"+3", 3},
        {"2.5", 2.5},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"-1.5E-1", -0.15},
        {"7391xyz", std::nullopt},
        {std::string_view("7391\0xyz", 8), std::nullopt},  // a NUL does not end the text
        {"0x1CDF", std::nullopt},
        {" 7391", std::nullopt},
        {"7391 ", std::nullopt},
        {"\t7391", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // DecimalNumber, Variant::number and CompareWithInt must all agree on each case: a number
        // from the first two exactly when the third returns a value.
        EXPECT_EQ(plat::DecimalNumber(c.text), c.number);
        const plat::Variant v = plat::Variant::Str(c.text);
        EXPECT_EQ(v.number(), c.number);
        EXPECT_EQ(plat::CompareWithInt(v.raw(), 7391).has_value(), c.number.has_value());
    }
}

// Failures of the string and value helpers are loud: an HrError that the boundary of an
// exported method turns into its HRESULT, never a quietly empty or cut value.
TEST(Bstr, TooLongOrUnallocatableStringsFailLoudly) {
    // Taking the live string count first lets the last check show that the failed allocations left
    // no strings behind.
    const std::int64_t before = SysStringCount();
    EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);
    EXPECT_EQ(SysAllocStringLen("x", UINT32_MAX - 4), nullptr);

    // The length must not be cut to 32 bits (that would make a 1-byte string here).
    const char text[] = "ab";
    const std::string_view huge(text, (std::size_t{1} << 32) + 1);
    try {
        plat::Bstr b(huge);
        ADD_FAILURE() << "a string of more than 4 GiB was made";
    } catch (const plat::HrError& e) {
        EXPECT_EQ(e.code(), E_OUTOFMEMORY);
    }
    // Inside Boundary the same throw comes back as an HRESULT and does not escape.
    EXPECT_EQ(plat::Boundary("test", [&] { plat::Bstr b(huge); }), E_OUTOFMEMORY);
    EXPECT_EQ(plat::Boundary("test", [&] { plat::Variant::Str(std::string_view(text, UINT32_MAX)); }), E_OUTOFMEMORY);
    EXPECT_EQ(SysStringCount(), before);
}

TEST(Variant, FailedCopyThrowsInsteadOfGivingEmpty) {
    // A string whose length prefix claims more than a string can hold: copying it fails.
    struct {
        std::uint32_t length = UINT32_MAX;
        char bytes[4] = "abc";
    } forged;
    // The raw VARIANT points its string at the bytes right after the forged length prefix, as a
    // real BSTR would.
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = forged.bytes;
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &raw), E_OUTOFMEMORY);
    // On failure the destination is left empty, not holding a partial string.
    EXPECT_EQ(copy.vt, VT_EMPTY);

    // Building a plat::Variant from that raw value must throw; Boundary then reports E_OUTOFMEMORY
    // and records it in the error info read next.
    EXPECT_EQ(plat::Boundary("test", [&] { plat::Variant v(raw); }), E_OUTOFMEMORY);
    EXPECT_EQ(plat::GetErrorInfo().code, E_OUTOFMEMORY);
}

TEST(Variant, IntTakesTheSmallestKindAndRefusesMoreThan32Bits) {
    // -32768 still fits in two bytes, so it stays VT_I2; 32768 does not, so it becomes VT_I4.
    EXPECT_EQ(plat::Variant::Int(-32768).type(), VT_I2);
    EXPECT_EQ(plat::Variant::Int(32768).type(), VT_I4);
    EXPECT_EQ(plat::Variant::Int(INT32_MIN).repr(), "-2147483648");
    EXPECT_EQ(plat::Variant::Int(INT32_MAX).repr(), "2147483647");
    // These values lie just outside 32 bits on either side, or far beyond; each must give
    // DISP_E_OVERFLOW with the value named in the description.
    for (std::int64_t x : {std::int64_t{INT32_MAX} + 1, std::int64_t{INT32_MIN} - 1, std::int64_t{1} << 40}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(plat::Boundary("test", [&] { plat::Variant::Int(x); }), DISP_E_OVERFLOW);
        EXPECT_NE(plat::GetErrorInfo().description.find(std::to_string(x)), std::string::npos);
    }
}
