// The dump's JSON output: a stream formatted as nlohmann::json prints a document, or a
// document.
#include "tools/views/json_out.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace ddviews {

using json = nlohmann::ordered_json;

namespace {

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when it is ill-formed.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Reads bytes as unsigned, so the comparisons below see 0x80 to 0xFF and not negative values.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Narrowing the second byte's range rejects what the lead alone allows: after E0 only A0 to BF
    // (no overlong forms), after ED only 80 to 9F (no surrogates, so ED A0 80 gives 0), after F0
    // only 90 to BF, and after F4 only 80 to 8F (nothing above U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // 80 to C1 (continuation bytes, overlong two-byte leads) and F5 to FF never start a
        // sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed; this check also keeps the reads
    // below inside the text.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// The bytes that are not copied as they are: control characters, quotation mark,
// backslash and the bytes of multi-byte sequences.
constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    // Every byte from 0x80 is marked, so Quoted stops at it and checks the whole sequence with
    // Utf8Length.
    for (int c = 0; c < 256; ++c) special[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return special;
}();

// Indents of up to 64 spaces (depth 32) are appended from this view; deeper ones fall back to
// append(width, ' ').
constexpr std::string_view kSpaces = "                                                                ";

}  // namespace

void JsonOut::Variant(const plat::Variant& value) {
    const VARIANT& v = value.raw();
    switch (v.vt) {
        case VT_EMPTY:
        // Both empty and null print as null; an object prints "Object" only when its pointer is
        // set, and any other type prints its repr as a string.
        case VT_NULL: Null(); return;
        case VT_BOOL: Bool(v.boolVal != VARIANT_FALSE); return;
        case VT_I1: Int(v.cVal); return;
        case VT_UI1: Int(v.bVal); return;
        case VT_I2: Int(v.iVal); return;
        case VT_I4: Int(v.lVal); return;
        case VT_R4: Double(static_cast<double>(v.fltVal)); return;
        case VT_R8: Double(v.dblVal); return;
        case VT_BSTR: {
            const auto text = plat::View(v.bstrVal);
            String(text);
            return;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (v.punkVal) String("Object");
            else Null();
            return;
        default: String(value.repr()); return;
    }
}

// ---- stream ----

JsonStream::JsonStream(std::FILE* out, int depth) : out_(out), base_(static_cast<std::size_t>(depth)) {
    // Only a stream that writes to a file reserves room; a stream without one (an aside) just
    // collects text.
    if (out_) buffer_.reserve(kChunk + 4096);
}

JsonStream::~JsonStream() {
    // What is left when an exception passes: written if it can be, the reason of a failed
    // write is the caller's to see through the stream's error flag.
    try {
        // A short write has already set the file's error flag, which RunCommandLine checks with
        // ferror, so the exception is dropped here rather than thrown out of a destructor.
        Flush();
    } catch (const std::system_error&) {
    }
}

void JsonStream::Flush() {
    if (!out_ || buffer_.empty()) return;
    // errno is cleared so that a stale value is not taken as the reason; with no errno, the error
    // is EIO.
    errno = 0;
    const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    const int why = errno;
    const bool whole = written == buffer_.size();
    // The buffer is emptied even after a short write, so the same text is not written again.
    buffer_.clear();
    if (!whole) throw std::system_error(why ? why : EIO, std::generic_category(), "cannot write the output");
}

void JsonStream::Indent(std::size_t depth) {
    // Two spaces per level.
    const std::size_t width = 2 * depth;
    if (width <= kSpaces.size()) buffer_.append(kSpaces.data(), width);
    else buffer_.append(width, ' ');
}

void JsonStream::BeforeValue() {
    // After a key, the value goes on the same line following ": ", with no comma and no line
    // break.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // A top-level value gets nothing in front of it.
    if (levels_.empty()) return;
    Level& level = levels_.back();
    // The first member starts a new line and each later one adds a comma first. At base 0,
    // {"a":1,"b":2} comes out as "{\n  \"a\": 1,\n  \"b\": 2\n}".
    buffer_ += level.empty ? "\n" : ",\n";
    level.empty = false;
    Indent(base_ + levels_.size());
}

void JsonStream::Open(char bracket) {
    BeforeValue();
    buffer_ += bracket;
    // Remembers the closing bracket; empty stays true until the first member's BeforeValue.
    levels_.push_back(Level{bracket == '{' ? '}' : ']', true});
}

void JsonStream::End() {
    const Level level = levels_.back();
    levels_.pop_back();
    // An empty container closes on its own line: "{}" or "[]".
    if (!level.empty) {
        buffer_ += '\n';
        Indent(base_ + levels_.size());
    }
    buffer_ += level.close;
    // In the code shown, Spill is only called here and in Raw, so it never runs partway through a
    // value.
    Spill();
}

void JsonStream::Key(std::string_view key) {
    BeforeValue();
    Quoted(key);
    buffer_ += ": ";
    // This is cleared by the next BeforeValue, which is what joins the value to its key.
    afterKey_ = true;
}

void JsonStream::Null() {
    BeforeValue();
    buffer_ += "null";
}

void JsonStream::Bool(bool value) {
    BeforeValue();
    buffer_ += value ? "true" : "false";
}

void JsonStream::Int(std::int64_t value) {
    BeforeValue();
    std::array<char, 24> digits;
    // 24 characters hold any int64 value; the longest, its minimum, is 20 characters with the
    // sign.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    buffer_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonStream::UInt(std::uint64_t value) {
    BeforeValue();
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    buffer_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonStream::Double(double value) {
    BeforeValue();
    // NaN and the infinities have no JSON form, so they print as null.
    if (!std::isfinite(value)) {
        buffer_ += "null";
        return;
    }
    // The library's own shortest round-trip form, so that the text is the one its dump
    // prints ("1.0", "1e+20", "0.001").
    std::array<char, 64> digits;
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    buffer_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonStream::String(std::string_view value) {
    BeforeValue();
    Quoted(value);
}

// Well-formed text is copied as it is, apart from the escapes of quotation mark,
// backslash and control characters; text with ill-formed UTF-8 goes through the library,
// which replaces what is ill-formed.
void JsonStream::Quoted(std::string_view value) {
    // The start is kept so that text found to be ill-formed can be removed and written again by
    // the library.
    const std::size_t start = buffer_.size();
    buffer_ += '"';
    // Plain bytes are not copied one at a time: the run since `plain` is appended in one piece
    // when an escape or the end is reached.
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < value.size();) {
        // Eight plain bytes at a time: none below 0x20, none 0x22 or 0x5C, none from 0x80.
        while (i + 8 <= value.size()) {
            std::uint64_t word;
            std::memcpy(&word, value.data() + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
            const auto zeroByte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
            // The word is flagged when a byte has its high bit set; when a byte is below 0x20
            // (clearing bits 0 to 4 and 7 leaves it zero); or when a byte equals 0x22 or 0x5C (the
            // XOR zeroes it). A flagged word only moves on to the byte-by-byte check below.
            if ((word & kHigh) | zeroByte(word & ~(0x1Fu * kOnes) & ~kHigh) | zeroByte(word ^ (0x22u * kOnes)) |
                zeroByte(word ^ (0x5Cu * kOnes))) {
                break;
            }
            i += 8;
        }
        // The fast loop may have consumed the whole text.
        if (i >= value.size()) break;
        const auto c = static_cast<unsigned char>(value[i]);
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(value, i);
            if (length == 0) {
                // For example, "a\xFFb" discards what was written so far and comes out with U+FFFD
                // in place of the 0xFF byte.
                buffer_.resize(start);
                buffer_ += json(std::string(value)).dump(-1, ' ', false, json::error_handler_t::replace);
                return;
            }
            // A well-formed sequence stays part of the plain run.
            i += length;
            continue;
        }
        // Flushes the run before the special byte; that byte is then replaced by its escape.
        buffer_.append(value.data() + plain, i - plain);
        plain = ++i;
        switch (c) {
            case '\b': buffer_ += "\\b"; break;
            case '\t': buffer_ += "\\t"; break;
            case '\n': buffer_ += "\\n"; break;
            case '\f': buffer_ += "\\f"; break;
            case '\r': buffer_ += "\\r"; break;
            case '"': buffer_ += "\\\""; break;
            case '\\': buffer_ += "\\\\"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                buffer_ += "\\u00";
                buffer_ += kHex[c >> 4];
                buffer_ += kHex[c & 0xF];
            }
        }
    }
    buffer_.append(value.data() + plain, value.size() - plain);
    buffer_ += '"';
}

void JsonStream::Document(const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            // Going through the stream calls gives nested documents the stream's own commas and
            // indentation.
            BeginObject();
            for (const auto& [key, member] : value.items()) {
                Key(key);
                Document(member);
            }
            End();
            return;
        case json::value_t::array:
            BeginArray();
            for (const auto& element : value) Document(element);
            End();
            return;
        case json::value_t::string: String(value.get_ref<const std::string&>()); return;
        case json::value_t::boolean: Bool(value.get<bool>()); return;
        case json::value_t::number_integer: Int(value.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: UInt(value.get<std::uint64_t>()); return;
        case json::value_t::number_float: Double(value.get<double>()); return;
        default:
            // Null and any other remaining type are printed by the library's dump.
            BeforeValue();
            buffer_ += value.dump(2, ' ', false, json::error_handler_t::replace);
            return;
    }
}

std::unique_ptr<JsonOut> JsonStream::Aside() const {
    // The aside starts at the current nesting depth, so its text lines up when Place inserts it as
    // one raw value here.
    return std::make_unique<JsonStream>(nullptr, static_cast<int>(base_ + levels_.size()));
}

void JsonStream::Place(const JsonOut& aside) { Raw(static_cast<const JsonStream&>(aside).text()); }

void JsonStream::Raw(std::string_view text) {
    BeforeValue();
    buffer_ += text;
    Spill();
}

// ---- document ----

json& JsonDocument::Put(json value) {
    if (open_.empty()) {
        // With no container open, the value becomes the root, replacing any earlier one.
        root_ = std::move(value);
        return root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return parent.back();
    }
    // Creates the member under the last key given if it is absent; a repeated key overwrites it.
    json& member = parent[key_];
    member = std::move(value);
    return member;
}

}  // namespace ddviews
