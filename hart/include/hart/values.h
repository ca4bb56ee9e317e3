#pragma once
// Encoding of HART values: IEEE 754 single precision, integers of 1 to 4 bytes, packed
// ASCII, Latin-1 text, dates and masked fields sharing a byte. Everything big-endian.
// Encoders throw hart::Error with a message naming the offending value.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hart/frame.h"

namespace hart {

void PutFloat(Bytes& out, float value);
float GetFloat(std::span<const std::uint8_t> in);  // 4 bytes

// Integers of `width` 1..4 bytes; Error when the value does not fit.
void PutUnsigned(Bytes& out, std::uint64_t value, int width);
void PutSigned(Bytes& out, std::int64_t value, int width);
std::uint32_t GetUnsigned(std::span<const std::uint8_t> in);  // in.size() bytes, 1..4
std::int32_t GetSigned(std::span<const std::uint8_t> in);

// Packed ASCII: four 6-bit characters in three bytes. Holds the 64 characters from
// ' ' (0x20) to '_' (0x5F): upper-case letters, digits, blank and punctuation. A shorter
// text is padded with blanks; a longer one, or any other character (lower case
// included), is an Error.
bool IsPackedAsciiChar(char c);
// Bytes of packed ASCII for `characters` characters: three for each started group of four.
constexpr int PackedAsciiWidth(int characters) { return (characters + 3) / 4 * 3; }
Bytes PackAscii(std::string_view text, int characters);
std::string UnpackAscii(std::span<const std::uint8_t> in);  // 4 characters per 3 bytes

// Plain text in `width` bytes, padded with blanks.
Bytes PutText(std::string_view text, int width);

struct Date {
    int day = 1;     // 1..31
    int month = 1;   // 1..12
    int year = 1900; // 1900..2155
    bool operator==(const Date&) const = default;
};
void PutDate(Bytes& out, const Date& date);
Date GetDate(std::span<const std::uint8_t> in);
// "DD.MM.YYYY" or "YYYY-MM-DD"; Error otherwise.
Date ParseDate(std::string_view text);
std::string FormatDate(const Date& date);  // "YYYY-MM-DD"

// A field of a byte shared by several: the value sits at the lowest set bit of the mask.
std::uint8_t InsertMasked(std::uint8_t byte, std::uint32_t mask, std::uint32_t value);
std::uint32_t ExtractMasked(std::uint8_t byte, std::uint32_t mask);

}  // namespace hart
