// Encoding of HART values.
#include "hart/values.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace hart {

// Appends the float's 32-bit pattern most significant byte first, the order GetFloat reads back.
void PutFloat(Bytes& out, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Exactly four bytes, read big-endian by GetUnsigned and reinterpreted as the float's bit pattern.
float GetFloat(std::span<const std::uint8_t> in) {
    if (in.size() != 4) throw Error("a float takes 4 bytes, not " + std::to_string(in.size()));
    return std::bit_cast<float>(GetUnsigned(in));
}

// Width is 1..4 bytes, written big-endian; max is 2^(8*width) - 1, so width 2 takes 0..65535 and
// 70000 throws.
void PutUnsigned(Bytes& out, std::uint64_t value, int width) {
    if (width < 1 || width > 4) throw Error("integer width " + std::to_string(width) + " is not 1..4");
    const std::uint64_t max = (std::uint64_t{1} << (8 * width)) - 1;
    if (value > max) {
        throw Error("value " + std::to_string(value) + " does not fit in " + std::to_string(width) +
                    " unsigned byte(s) (0.." + std::to_string(max) + ")");
    }
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Range is that of two's complement in width bytes: width 2 gives -32768..32767.
void PutSigned(Bytes& out, std::int64_t value, int width) {
    if (width < 1 || width > 4) throw Error("integer width " + std::to_string(width) + " is not 1..4");
    const std::int64_t max = (std::int64_t{1} << (8 * width - 1)) - 1;
    const std::int64_t min = -max - 1;
    if (value < min || value > max) {
        throw Error("value " + std::to_string(value) + " does not fit in " + std::to_string(width) +
                    " signed byte(s) (" + std::to_string(min) + ".." + std::to_string(max) + ")");
    }
    // The cast keeps the two's-complement bits, so -1 with width 2 writes FF FF.
    const auto u = static_cast<std::uint64_t>(value);
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Big-endian over 1 to 4 bytes; empty input throws instead of giving zero.
std::uint32_t GetUnsigned(std::span<const std::uint8_t> in) {
    if (in.empty() || in.size() > 4) throw Error("an integer takes 1 to 4 bytes, not " + std::to_string(in.size()));
    std::uint32_t v = 0;
    for (std::uint8_t b : in) v = (v << 8) | b;
    return v;
}

// Sign-extends from the top bit of the given width: one byte 0xFF gives 0xFF ^ 0x80 = 0x7F, and
// 0x7F - 0x80 = -1, while 0x7F gives 0xFF - 0x80 = 127. Four bytes need no extension and are cast
// directly.
std::int32_t GetSigned(std::span<const std::uint8_t> in) {
    const std::uint32_t u = GetUnsigned(in);
    const int bits = static_cast<int>(8 * in.size());
    if (bits == 32) return static_cast<std::int32_t>(u);
    const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
    return static_cast<std::int32_t>((u ^ sign)) - static_cast<std::int32_t>(sign);
}

// In 0x20..0x5F each character's low six bits are distinct, which is what lets UnpackAscii restore
// it.
bool IsPackedAsciiChar(char c) { return c >= 0x20 && c <= 0x5F; }

// characters must be a positive multiple of 4; each 4 characters become 3 bytes, so 8 characters
// give 6 bytes.
Bytes PackAscii(std::string_view text, int characters) {
    if (characters <= 0 || characters % 4 != 0) {
        throw Error("packed ASCII length " + std::to_string(characters) + " is not a positive multiple of 4");
    }
    if (text.size() > static_cast<std::size_t>(characters)) {
        throw Error("text \"" + std::string(text) + "\" has " + std::to_string(text.size()) + " characters; at most " +
                    std::to_string(characters) + " fit");
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsPackedAsciiChar(text[i])) {
            // The message gives a 1-based position and shows a non-printable byte as '?' next to
            // its hex code.
            char buf[160];
            const auto code = static_cast<unsigned char>(text[i]);
            std::snprintf(buf, sizeof buf,
                          "character '%c' (0x%02X) at position %zu cannot be sent in packed ASCII "
                          "(allowed: upper case, digits, blank and \" !\\\"#$%%&'()*+,-./:;<=>?@[\\]^_\")",
                          code >= 0x20 && code < 0x7F ? code : '?', code, i + 1);
            throw Error(buf);
        }
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(PackedAsciiWidth(characters)));
    // Positions past the end of text are filled with blanks, and only the low six bits of each
    // character are kept, so 'A' (0x41) packs as 0x01.
    for (int i = 0; i < characters; i += 4) {
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const std::size_t pos = static_cast<std::size_t>(i + k);
            const char c = pos < text.size() ? text[pos] : ' ';
            group = (group << 6) | (static_cast<std::uint32_t>(c) & 0x3F);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

// Bytes short of a full group of three at the end are ignored; values below 0x20 get 0x40 added
// back, so 0x01 returns 'A', while 0x20..0x3F come back unchanged. Padding blanks are kept.
std::string UnpackAscii(std::span<const std::uint8_t> in) {
    std::string s;
    for (std::size_t i = 0; i + 3 <= in.size(); i += 3) {
        const std::uint32_t group = (static_cast<std::uint32_t>(in[i]) << 16) | (in[i + 1] << 8) | in[i + 2];
        for (int k = 3; k >= 0; --k) {
            const auto v = static_cast<char>((group >> (6 * k)) & 0x3F);
            s.push_back(static_cast<char>(v < 0x20 ? v + 0x40 : v));
        }
    }
    return s;
}

// Pads with blanks to exactly width bytes; the characters are copied with no check or conversion.
Bytes PutText(std::string_view text, int width) {
    if (text.size() > static_cast<std::size_t>(width)) {
        throw Error("text \"" + std::string(text) + "\" is longer than " + std::to_string(width) + " characters");
    }
    Bytes out(text.begin(), text.end());
    out.resize(static_cast<std::size_t>(width), ' ');
    return out;
}

namespace {
// Each part is checked on its own; years 1900..2155 are exactly what one byte holding year - 1900
// (0..255) can carry.
void CheckDate(const Date& d) {
    if (d.day < 1 || d.day > 31 || d.month < 1 || d.month > 12 || d.year < 1900 || d.year > 2155) {
        throw Error("date " + FormatDate(d) + " is out of range (day 1..31, month 1..12, year 1900..2155)");
    }
}
}  // namespace

void PutDate(Bytes& out, const Date& date) {
    CheckDate(date);
    out.push_back(static_cast<std::uint8_t>(date.day));
    out.push_back(static_cast<std::uint8_t>(date.month));
    out.push_back(static_cast<std::uint8_t>(date.year - 1900));
}

// Only the length is checked: day and month come back as stored, and the year is 1900 plus the
// byte.
Date GetDate(std::span<const std::uint8_t> in) {
    if (in.size() != 3) throw Error("a date takes 3 bytes, not " + std::to_string(in.size()));
    return Date{in[0], in[1], 1900 + in[2]};
}

Date ParseDate(std::string_view text) {
    // Three runs of decimal digits with the same separator: YYYY-MM-DD or DD.MM.YYYY.
    // No signs, blanks or numbers too large for an int (those are not dates either).
    const auto bad = [&] {
        return Error("date \"" + std::string(text) + "\": expected YYYY-MM-DD or DD.MM.YYYY");
    };
    int part[3] = {};
    char separator = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    // The first separator may be '-' or '.', and the second must equal it, so a string that mixes
    // them fails.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || (*p != '-' && *p != '.') || (i == 2 && *p != separator)) throw bad();
            separator = *p++;
        }
        // Digits are checked first because std::from_chars accepts a leading minus sign;
        // from_chars itself fails on a number too large for an int.
        if (p == end || *p < '0' || *p > '9') throw bad();
        const auto [next, ec] = std::from_chars(p, end, part[i]);
        if (ec != std::errc()) throw bad();
        p = next;
    }
    if (p != end) throw bad();
    // A '-' string is year first and a '.' string day first; CheckDate then rejects a value in the
    // wrong place, such as a four-digit day.
    const Date d = separator == '-' ? Date{part[2], part[1], part[0]} : Date{part[0], part[1], part[2]};
    CheckDate(d);
    return d;
}

std::string FormatDate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// The mask is cut to the low byte and value is shifted to its lowest set bit: with mask 0x30
// (shift 4), value 2 gives 0x20, while value 4 throws because 0x40 lies outside the mask. Bits of
// byte outside the mask are kept.
std::uint8_t InsertMasked(std::uint8_t byte, std::uint32_t mask, std::uint32_t value) {
    mask &= 0xFF;
    if (mask == 0) throw Error("a masked field needs a non-zero mask");
    const int shift = std::countr_zero(mask);
    if ((value << shift) & ~mask) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "value %u does not fit in the bits of mask 0x%02X", value, mask);
        throw Error(buf);
    }
    return static_cast<std::uint8_t>((byte & ~mask) | (value << shift));
}

// Reverses InsertMasked: byte 0xA5 with mask 0x30 gives 0x20 >> 4 = 2; a zero mask returns the
// whole byte instead of throwing.
std::uint32_t ExtractMasked(std::uint8_t byte, std::uint32_t mask) {
    mask &= 0xFF;
    if (mask == 0) return byte;
    return (byte & mask) >> std::countr_zero(mask);
}

}  // namespace hart
