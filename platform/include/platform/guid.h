#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

#if defined(_WIN32)
#include "platform/win/guid.h"
#else
// A globally unique identifier, laid out as in memory on Windows
// (Data1..Data3 in native little-endian order, Data4 as bytes).
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif  // _WIN32
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

namespace plat {
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, hex case-insensitive).
PLAT_API std::optional<GUID> ParseGuid(std::string_view text);
// Formats in the usual braced upper-case form.
PLAT_API std::string FormatGuid(const GUID& g);

// Compile-time parse of a braced literal, for identifier constants.
constexpr std::uint32_t HexDigit(char c) {
    return (c >= '0' && c <= '9') ? std::uint32_t(c - '0')
         : (c >= 'a' && c <= 'f') ? std::uint32_t(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? std::uint32_t(c - 'A' + 10)
         : throw "bad hex digit in GUID literal";
}
constexpr std::uint32_t HexRun(const char* s, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
    return v;
}
// "{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}"
constexpr GUID GuidLiteral(const char (&s)[39]) {
    GUID g{};
    g.Data1 = HexRun(s + 1, 8);
    g.Data2 = static_cast<std::uint16_t>(HexRun(s + 10, 4));
    g.Data3 = static_cast<std::uint16_t>(HexRun(s + 15, 4));
    g.Data4[0] = static_cast<std::uint8_t>(HexRun(s + 20, 2));
    g.Data4[1] = static_cast<std::uint8_t>(HexRun(s + 22, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(HexRun(s + 25 + 2 * i, 2));
    return g;
}
}  // namespace plat

// Binds an identifier to an interface type: plat::IidOf<IFoo>() == IID_IFoo.
#define DECLARE_IID(Interface, literal)                                                    \
    struct Interface;                                                                      \
    inline constexpr GUID IID_##Interface = plat::GuidLiteral(literal);                         \
    inline constexpr const GUID& IidOfImpl(const Interface*) { return IID_##Interface; }

namespace plat {
template <class T>
constexpr const GUID& IidOf() { return IidOfImpl(static_cast<const T*>(nullptr)); }
}  // namespace plat
