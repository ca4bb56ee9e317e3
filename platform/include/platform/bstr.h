#pragma once
#if defined(_WIN32)
#include "platform/win/bstr.h"
#else
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/check.h"
#include "platform/export.h"

// The string type of the binary interface: owned, length-prefixed, NUL-terminated.
// On this platform the characters are UTF-8 bytes: the 32-bit prefix in front of the
// pointer holds the length in bytes, and embedded NULs are allowed. A null BSTR is the
// empty string. SysAllocString and SysAllocStringLen answer null when the memory is
// short or the text is longer than UINT32_MAX - 5 bytes. Every text of the description ("°C", "é", "\r\n") round-trips unchanged.
using OLECHAR = char;
using BSTR = OLECHAR*;

extern "C" {
PLAT_API BSTR SysAllocString(const OLECHAR* text);
PLAT_API BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
PLAT_API void SysFreeString(BSTR s);
PLAT_API std::uint32_t SysStringLen(BSTR s);
// Number of strings currently allocated (for leak checks in tests).
PLAT_API std::int64_t SysStringCount();
}

namespace plat {

inline std::string_view View(BSTR s) { return s ? std::string_view(s, SysStringLen(s)) : std::string_view(); }

// Owning wrapper.
class Bstr {
public:
    Bstr() = default;
    // Throws plat::HrError(E_OUTOFMEMORY) when the string cannot be allocated, also for a
    // text longer than a string can hold (the length prefix has 32 bits).
    explicit Bstr(std::string_view text) : s_(Allocate(text)) {}
    static Bstr Adopt(BSTR s) { Bstr b; b.s_ = s; return b; }
    Bstr(const Bstr& o) : Bstr(o.view()) {}
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr o) noexcept { std::swap(s_, o.s_); return *this; }
    ~Bstr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    std::string_view view() const { return View(s_); }
    std::string str() const { return std::string(view()); }
    bool is_null() const { return s_ == nullptr; }
    BSTR* put() { SysFreeString(s_); s_ = nullptr; return &s_; }
    BSTR detach() { return std::exchange(s_, nullptr); }

private:
    static BSTR Allocate(std::string_view text) {
        BSTR s = text.size() <= UINT32_MAX ? SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))
                                           : nullptr;
        if (!s) {
            throw HrError(E_OUTOFMEMORY, "Out of memory: no string of " + std::to_string(text.size()) + " bytes");
        }
        return s;
    }

    BSTR s_ = nullptr;
};

}  // namespace plat
#endif  // _WIN32
