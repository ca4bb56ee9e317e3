#pragma once
// Windows: BSTR is the real UTF-16 string of SysAllocString/SysFreeString. The
// component's texts are UTF-8; they are converted exactly once, where they become a
// BSTR (plat::Bstr's constructor), and read back as UTF-8 (plat::View), so that every
// text ("°C", "Meßkreistest", "\r\n") arrives unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/check.h"
#include "platform/export.h"
#include "platform/win/system.h"

namespace plat {

// A new BSTR holding the UTF-8 text in UTF-16; nullptr when out of memory. Invalid
// UTF-8 becomes U+FFFD.
PLAT_API BSTR AllocBstrFromUtf8(std::string_view utf8);
// The UTF-8 form of count UTF-16 units.
PLAT_API std::string Utf8FromUtf16(const wchar_t* text, std::size_t count);

// The text of a BSTR in UTF-8 (a copy: the BSTR holds UTF-16). A null BSTR is "".
inline std::string View(BSTR s) { return s ? Utf8FromUtf16(s, SysStringLen(s)) : std::string(); }

// Owning wrapper.
class Bstr {
public:
    Bstr() = default;
    // Throws plat::HrError(E_OUTOFMEMORY) when the string cannot be allocated.
    explicit Bstr(std::string_view text) : s_(Allocate(text)) {}
    static Bstr Adopt(BSTR s) { Bstr b; b.s_ = s; return b; }
    Bstr(const Bstr& o) : s_(SysAllocStringLen(o.s_, SysStringLen(o.s_))) {}
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr o) noexcept { std::swap(s_, o.s_); return *this; }
    ~Bstr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    std::string view() const { return View(s_); }
    std::string str() const { return View(s_); }
    bool is_null() const { return s_ == nullptr; }
    BSTR* put() { SysFreeString(s_); s_ = nullptr; return &s_; }
    BSTR detach() { return std::exchange(s_, nullptr); }

private:
    static BSTR Allocate(std::string_view text) {
        BSTR s = text.size() <= 0x7FFFFFFFu ? AllocBstrFromUtf8(text) : nullptr;
        if (!s) throw HrError(E_OUTOFMEMORY, "Out of memory: no string of " + std::to_string(text.size()) + " bytes");
        return s;
    }

    BSTR s_ = nullptr;
};

}  // namespace plat
