// The JSON output of `ddhost dump`: the stream prints exactly what the library prints for
// the same document (dump(2), no ASCII escaping, ill-formed UTF-8 replaced), so that the
// streamed `dump --json` keeps its bytes; the document sink builds that document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "tools/views/json_out.h"

namespace {

using json = nlohmann::ordered_json;

std::string Printed(const json& document) {
    // Reference printing: indent 2 with spaces, no ASCII escaping, and ill-formed UTF-8 replaced
    // instead of raising the library's error.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string Streamed(const json& document) {
    // Constructed with a null stream; the printed bytes are read back through text().
    ddviews::JsonStream out(nullptr);
    out.Document(document);
    return out.text();
}

TEST(ViewsJsonOut, TheStreamPrintsWhatTheLibraryPrints) {
    // Cases at the edges of the printer: int64 minimum and uint64 maximum, -0.0, the smallest
    // subnormal, NaN and infinity, control characters and 0x7f, multi-byte UTF-8, ill-formed byte
    // sequences, deep and empty nesting, and keys that need escaping or replacement.
    const std::vector<std::pair<const char*, json>> cases = {
        {"empty object", json::object()},
        {"empty array", json::array()},
        {"null and Booleans", json::array({nullptr, true, false})},
        {"integers", json::array({0, -1, 2147483647, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::uint64_t>::max()})},
        {"reals", json::array({0.0, -0.0, 1.0, 0.1, 12.5, 1e300, -1.5e-7, 123456789012.0, 3.4028234663852886e38,
                               5e-324, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()})},
        {"escapes", json::array({"a\"b\\c/d", "\b\f\n\r\t", std::string("\x00\x01\x1f\x7f", 4), "plain"})},
        {"UTF-8", json::array({"°C", "✓ 😀", "kg/h – Ä"})},
        {"ill-formed UTF-8",
         json::array({"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "x\x80y", "\xf0\x9f\x98"})},
        {"nesting", json::parse(R"({"a": {"b": [1, {}, [], {"c": [[]]}]}, "d": [], "e": {}, "f": [{"g": null}]})")},
        {"keys to escape", json{{"tab\there", 1}, {"ü", 2}, {"\xff", 3}}},
    };
    for (const auto& [what, document] : cases) {
        // Byte-for-byte equality; `what` names the case that differs.
        EXPECT_EQ(Streamed(document), Printed(document)) << what;
    }
}

TEST(ViewsJsonOut, ValuesWrittenAsideArePlacedAtTheirMember) {
    // The same calls into a document and into a stream: the stream prints the document.
    auto write = [](ddviews::JsonOut& out) {
        out.BeginObject();
        // Taken before "first" is written but filled and placed later, under "late". The stream
        // must hold its value until Place puts it there.
        auto aside = out.Aside();  // for a member of this object
        out.Member("first", 1);
        aside->BeginArray();
        aside->BeginObject();
        aside->Member("name", "late");
        aside->Member("list", std::vector<int>{1, 2});
        aside->End();
        aside->End();
        // An aside holding only an empty array, placed at "none".
        auto empty = out.Aside();
        empty->BeginArray();
        empty->End();
        out.Key("nested");
        out.BeginObject();
        out.Optional("absent", std::optional<int>());
        out.Optional("present", std::optional<std::string>("x"));
        out.End();
        out.Key("late");
        out.Place(*aside);
        out.Key("none");
        out.Place(*empty);
        out.End();
    };
    ddviews::JsonDocument document;
    write(document);
    ddviews::JsonStream stream(nullptr);
    write(stream);
    // The stream's text must equal the library's printing of the document built by the same calls.
    EXPECT_EQ(stream.text(), Printed(document.document()));
    // Checks the document itself: the aside's array reached the "late" member, not only the text.
    EXPECT_EQ(document.document()["late"][0]["list"], json::array({1, 2}));
}

TEST(ViewsJsonOut, VariantsArePlainJson) {
    // Empty maps to null, I2 and R8 to numbers, and a string with a quote to an escaped JSON
    // string.
    const std::vector<std::pair<plat::Variant, json>> cases = {
        {plat::Variant(), nullptr},
        {plat::Variant::I2(-7), -7},
        {plat::Variant::R8(0.5), 0.5},
        {plat::Variant::Str("t\"x"), "t\"x"},
    };
    for (const auto& [variant, expected] : cases) {
        ddviews::JsonDocument document;
        // Each variant goes into both sinks. The document is compared as a JSON value and the
        // stream as the library's printing of that value.
        document.Variant(variant);
        EXPECT_EQ(document.document(), expected) << variant.repr();
        ddviews::JsonStream stream(nullptr);
        stream.Variant(variant);
        EXPECT_EQ(stream.text(), Printed(expected)) << variant.repr();
    }
}

}  // namespace
