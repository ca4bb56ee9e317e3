// CSV fields (csv.h).
#include "tools/views/csv.h"

#include <cctype>

namespace ddviews {

namespace {

// Casts to unsigned char first, because std::isdigit on a negative char (any byte from 0x80 with
// signed char) is undefined.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A decimal number with its sign, as the tools write one: [+-]digits[.digits][e[+-]digits],
// or +INF / -INF.
bool IsNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // A sign is required before INF: "+INF" and "-INF" count as numbers, while "INF" alone does
    // not.
    if (s.substr(i) == "INF") return i > 0;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // A lone sign, a lone "." or "-e5" has no digits, so it is not a number and keeps the formula
    // guard.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::string CsvField(std::string_view text) {
    std::string field;
    // For example, "-A1" begins with '-' but fails IsNumber, so it is written as "'-A1"; "-3.5"
    // stays as it is.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos && !IsNumber(text)) {
        field = "'";
    }
    field += text;
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string q = "\"";
    // Quotes inside are doubled: a"b becomes "a""b".
    for (char c : field) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace ddviews
