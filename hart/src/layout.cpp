// Building and parsing the data fields of a command from its layout.
#include "hart/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hart {

// Returns a lowercase label for each enumerator. The fallback "?" is reached only when the value
// matches none of the listed enumerators, such as an integer cast to FieldType without a check.
const char* FieldTypeName(FieldType t) {
    switch (t) {
        case FieldType::Constant: return "constant";
        case FieldType::Float: return "float";
        case FieldType::Integer: return "integer";
        case FieldType::Unsigned: return "unsigned";
        case FieldType::Enumerated: return "enumerated";
        case FieldType::BitEnumerated: return "bit-enumerated";
        case FieldType::Index: return "index";
        case FieldType::Ascii: return "ascii";
        case FieldType::PackedAscii: return "packed-ascii";
        case FieldType::Date: return "date";
        case FieldType::Unresolved: return "unresolved";
    }
    return "?";
}

// Maps a numeric type code to a FieldType. Codes 1, 9 and 10, negative codes and codes above 11
// all give Unresolved. No code maps to Constant.
FieldType FieldTypeFromCode(int code) {
    switch (code) {
        case 0: return FieldType::Float;
        case 2: return FieldType::Integer;
        case 3: return FieldType::Unsigned;
        case 4: return FieldType::Enumerated;
        case 5: return FieldType::BitEnumerated;
        case 6: return FieldType::Index;
        case 7: return FieldType::Ascii;
        case 8: return FieldType::PackedAscii;
        case 11: return FieldType::Date;
        default: return FieldType::Unresolved;
    }
}

// Gives the byte width of a field on the wire. Constant, Float and Date have fixed widths of 1, 4
// and 3. The integer, enumerated, index and ASCII types take the declared size, and PackedAscii
// derives its width from the size. A negative size counts as absent, so an Unsigned field with
// size -2 gives nullopt, as does any Unresolved field.
std::optional<int> WireWidth(FieldType type, std::optional<int> size) {
    if (size && *size < 0) size.reset();
    switch (type) {
        case FieldType::Constant: return 1;
        case FieldType::Float: return 4;
        case FieldType::Date: return 3;
        case FieldType::Integer:
        case FieldType::Unsigned:
        case FieldType::Enumerated:
        case FieldType::BitEnumerated:
        case FieldType::Index:
        case FieldType::Ascii: return size;
        case FieldType::PackedAscii:
            if (!size) return std::nullopt;
            return PackedAsciiWidth(*size);
        case FieldType::Unresolved: return std::nullopt;
    }
    return std::nullopt;
}

// Works through FieldTypeFromCode, so an unknown code gives nullptr, and so does a code that would
// mean Constant. Callers must check for null before using the name.
const char* TypeCodeName(int code) {
    switch (FieldTypeFromCode(code)) {
        case FieldType::Float: return "FLOAT";
        case FieldType::Integer: return "INTEGER";
        case FieldType::Unsigned: return "UNSIGNED_INTEGER";
        case FieldType::Enumerated: return "ENUMERATED";
        case FieldType::BitEnumerated: return "BIT_ENUMERATED";
        case FieldType::Index: return "INDEX";
        case FieldType::Ascii: return "ASCII";
        case FieldType::PackedAscii: return "PACKED_ASCII";
        case FieldType::Date: return "DATE";
        case FieldType::Constant:
        case FieldType::Unresolved: return nullptr;
    }
    return nullptr;
}

// A positive explicit width wins unless the type is unresolved; otherwise the width comes from the
// type and size, and -1 means unknown. For example, a Float with width 0 gives 4, and an Unsigned
// with width 0 and no size gives -1.
int Field::Width() const {
    if (width > 0 && type != FieldType::Unresolved) return width;
    return WireWidth(type, size).value_or(-1);
}

namespace {
// Whether field i continues the masked byte that field i-1 started or continued.
bool SharesPrevious(const Layout& layout, std::size_t i, std::uint32_t used) {
    // Sharing needs a mask on both this field and the one before it, plus no overlap with the bits
    // the current byte already holds. Example: masks 0xF0 then 0x0F share one byte. Masks 0xF0
    // then 0x30 overlap, so the second field starts a new byte.
    if (i == 0) return false;
    const Field& f = layout.fields[i];
    const Field& prev = layout.fields[i - 1];
    return f.mask != 0 && prev.mask != 0 && (f.mask & used) == 0;
}

// Unnamed fields are called by their 1-based position, so index 2 gives "field 3".
std::string Name(const Field& f, std::size_t i) {
    return f.variable.empty() ? "field " + std::to_string(i + 1) : f.variable;
}

// `name` makes the field's name for a message (only when there is one to give).
template <class Named>
std::int64_t AsInteger(const Value& v, const Named& name) {
    // Accepts an int64 as it is. A double is accepted only when it is finite, whole and below
    // 9.2e18 in magnitude, which keeps the cast inside the int64 range: 3.0 gives 3 and 3.5
    // throws. Text, dates and empty values throw. The name callable runs only when an error is
    // thrown.
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) {
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(*d);
        throw Error(name() + ": " + FormatValue(v) + " is not an integer");
    }
    throw Error(name() + ": expected an integer, not " + FormatValue(v));
}
}  // namespace

// Sums the field widths, counting a run of masked fields that share a byte only once. Any
// Unresolved field makes the whole width unknown (-1). Example: a Constant, then two one-byte
// fields with masks 0xF0 and 0x0F, then a Float gives 1 + 1 + 4 = 6.
int Layout::Width() const {
    int total = 0;
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (f.type == FieldType::Unresolved) return -1;
        if (SharesPrevious(*this, i, used)) {
            used |= f.mask;
            continue;
        }
        // A field that does not share starts a new run, so used holds only its own mask, which is
        // 0 for an unmasked field.
        used = f.mask;
        total += f.Width();
    }
    return total;
}

// Renders a value for error messages. Text is quoted, doubles get up to 7 significant digits,
// non-finite doubles print as NaN, Inf or -Inf, and an empty value prints as (none).
std::string FormatValue(const Value& v) {
    struct V {
        std::string operator()(std::monostate) const { return "(none)"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d < 0 ? "-Inf" : "Inf";
            char buf[48];
            // The %.7g format keeps single-precision values short: 0.1f widened to double prints
            // as 0.1 rather than 0.100000001490116.
            std::snprintf(buf, sizeof buf, "%.7g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
        std::string operator()(const Date& d) const { return FormatDate(d); }
    };
    return std::visit(V{}, v);
}

// Builds the data bytes in layout order and asks values for every field that is not a Constant.
// Constants come from the layout, and masked fields are packed into shared bytes. The first
// unresolved field, missing value or value of the wrong kind throws, with the field's name at the
// front of the message.
Bytes EncodeFields(const Layout& layout, const ValueSource& values) {
    Bytes out;
    // An unknown layout width (-1) reserves nothing.
    out.reserve(static_cast<std::size_t>(std::max(0, layout.Width())));
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const Field& f = layout.fields[i];
        const auto name = [&] { return Name(f, i); };  // for messages only
        if (f.type == FieldType::Unresolved) {
            throw Error(name() + ": the field's reference does not resolve to a variable; the command cannot be built");
        }
        if (f.type == FieldType::Constant) {
            // Only the low byte of the constant is sent, so 0x1A5 goes out as 0xA5.
            PutUnsigned(out, static_cast<std::uint64_t>(f.constant & 0xFF), 1);
            used = 0;
            continue;
        }
        std::optional<Value> got = values(f);
        // A missing value and an empty (monostate) value are both rejected.
        if (!got || std::holds_alternative<std::monostate>(*got)) throw Error(name() + ": no value to send");
        const Value& v = *got;
        if (f.mask != 0) {
            // A masked value must be a non-negative integer. InsertMasked places it under the
            // mask, and any error it throws is re-thrown with the field's name.
            const std::int64_t iv = AsInteger(v, name);
            if (iv < 0) throw Error(name() + ": " + std::to_string(iv) + " is negative");
            // When this field cannot share, a zero byte is appended and becomes the target.
            // Otherwise out.back() is still the byte the previous masked field wrote, so masks
            // 0xF0 then 0x0F land in the same byte.
            if (!SharesPrevious(layout, i, used)) {
                out.push_back(0);
                used = 0;
            }
            try {
                out.back() = InsertMasked(out.back(), f.mask, static_cast<std::uint32_t>(iv));
            } catch (const Error& e) {
                throw Error(name() + ": " + e.what());
            }
            used |= f.mask;
            continue;
        }
        // Any unmasked field ends a shared byte run.
        used = 0;
        try {
            switch (f.type) {
                case FieldType::Float: {
                    double d = 0;
                    // Integers are accepted for a Float field and narrowed to single precision, so
                    // 16777217 is sent as 16777216.
                    if (auto p = std::get_if<double>(&v)) d = *p;
                    else if (auto q = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*q);
                    else throw Error("expected a number, not " + FormatValue(v));
                    PutFloat(out, static_cast<float>(d));
                    break;
                }
                case FieldType::Integer: PutSigned(out, AsInteger(v, name), f.size); break;
                case FieldType::Unsigned:
                case FieldType::Enumerated:
                case FieldType::BitEnumerated:
                case FieldType::Index: {
                    const std::int64_t iv = AsInteger(v, name);
                    if (iv < 0) throw Error(std::to_string(iv) + " is negative");
                    PutUnsigned(out, static_cast<std::uint64_t>(iv), f.size);
                    break;
                }
                case FieldType::Ascii:
                case FieldType::PackedAscii: {
                    auto s = std::get_if<std::string>(&v);
                    if (!s) throw Error("expected text, not " + FormatValue(v));
                    const Bytes b = f.type == FieldType::Ascii ? PutText(*s, f.size) : PackAscii(*s, f.size);
                    out.insert(out.end(), b.begin(), b.end());
                    break;
                }
                case FieldType::Date: {
                    // A date may come either as a Date or as text, which ParseDate converts.
                    if (auto d = std::get_if<Date>(&v)) PutDate(out, *d);
                    else if (auto s = std::get_if<std::string>(&v)) PutDate(out, ParseDate(*s));
                    else throw Error("expected a date, not " + FormatValue(v));
                    break;
                }
                default: break;
            }
        } catch (const Error& e) {
            // Messages that already start with the field's name, such as those from AsInteger, are
            // re-thrown unchanged so the name is not doubled. Any other message gets the prefix.
            const std::string what = e.what();
            if (what.rfind(name() + ":", 0) == 0) throw;
            throw Error(name() + ": " + what);
        }
    }
    return out;
}

// Parses the bytes against the layout, advancing pos by each field's width and collecting index,
// variable and value for each field. On the first problem it sets result.error and returns the
// values decoded so far. Constant fields are checked but produce no entry, and bytes past the last
// field are ignored.
DecodedFields DecodeFields(const Layout& layout, std::span<const std::uint8_t> bytes) {
    DecodedFields result;
    std::size_t pos = 0;
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const Field& f = layout.fields[i];
        const auto name = [&] { return Name(f, i); };  // for messages only
        if (f.type == FieldType::Unresolved) {
            result.error = name() + ": the field's reference does not resolve; its width is unknown";
            return result;
        }
        // A sharing field reads the byte the previous masked field consumed (bytes[pos - 1]) and
        // does not advance pos. Here pos is at least 1, because the masked field before it took or
        // shared a byte.
        if (f.mask != 0 && SharesPrevious(layout, i, used)) {
            used |= f.mask;
            result.values.push_back({i, f.variable, static_cast<std::int64_t>(ExtractMasked(bytes[pos - 1], f.mask))});
            continue;
        }
        used = f.mask;
        // A masked field occupies exactly one byte, whatever width its type declares.
        const auto width = static_cast<std::size_t>(f.mask != 0 ? 1 : f.Width());
        // Example: with 4 bytes in all, a Float at pos 2 needs 2 + 4 = 6 > 4, so the error says
        // the field needs 4 more from byte 2.
        if (pos + width > bytes.size()) {
            result.error = name() + ": the data end after " + std::to_string(bytes.size()) + " bytes; the field needs " +
                           std::to_string(width) + " more from byte " + std::to_string(pos);
            return result;
        }
        const auto b = bytes.subspan(pos, width);
        pos += width;
        Value v;
        // A masked Constant is excluded here, so its whole byte is compared with the constant
        // below.
        if (f.mask != 0 && f.type != FieldType::Constant) {
            // A masked field of any integer type holds only the bits of its mask.
            result.values.push_back({i, f.variable, static_cast<std::int64_t>(ExtractMasked(b[0], f.mask))});
            continue;
        }
        switch (f.type) {
            case FieldType::Constant:
                // Only the low byte is compared, the same byte EncodeFields writes. A matching
                // constant adds nothing to values.
                if (b[0] != (f.constant & 0xFF)) {
                    result.error = name() + ": expected the constant " + std::to_string(f.constant) + ", received " +
                                   std::to_string(b[0]);
                    return result;
                }
                continue;
            case FieldType::Float: v = static_cast<double>(GetFloat(b)); break;
            case FieldType::Integer: v = static_cast<std::int64_t>(GetSigned(b)); break;
            // The bytes are copied into the string unchanged, with no trimming.
            case FieldType::Ascii: v = std::string(b.begin(), b.end()); break;
            case FieldType::PackedAscii: v = UnpackAscii(b); break;
            case FieldType::Date: v = GetDate(b); break;
            // Unsigned, Enumerated, BitEnumerated and Index all decode as unsigned integers.
            default: v = static_cast<std::int64_t>(GetUnsigned(b)); break;
        }
        result.values.push_back({i, f.variable, std::move(v)});
    }
    return result;
}

}  // namespace hart
