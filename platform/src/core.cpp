// Result names, identifiers, strings, variants and error info.
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "platform/export.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/variant.h"

// A name for each result code the platform reports, or nullptr for any other code; callers that
// build messages append the name only when there is one.
PLAT_API const char* HResultName(HRESULT hr) {
    switch (hr) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE";
        case E_NOTIMPL: return "E_NOTIMPL";
        case E_NOINTERFACE: return "E_NOINTERFACE";
        case E_POINTER: return "E_POINTER";
        case E_FAIL: return "E_FAIL";
        case E_UNEXPECTED: return "E_UNEXPECTED";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case E_INVALIDARG: return "E_INVALIDARG";
        case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
        case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
        case REGDB_E_CLASSNOTREG: return "REGDB_E_CLASSNOTREG";
        case SELFREG_E_CLASS: return "SELFREG_E_CLASS";
        case E_OBJECT_NOT_SET: return "E_OBJECT_NOT_SET";
        case E_REGISTRY_FILE: return "E_REGISTRY_FILE";
        case DISP_E_OVERFLOW: return "DISP_E_OVERFLOW";
        default: return nullptr;
    }
}

namespace plat {

PLAT_API std::optional<GUID> ParseGuid(std::string_view t) {
    // Both the bare 36-character form and the 38-character form in braces are accepted; the braces
    // are stripped so one check serves both.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = t[i];
        // Dashes must sit at positions 8, 13, 18 and 23 and every other character must be a hex
        // digit, so the conversions below see only digits.
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // Accumulates n characters starting at `at` as one base-16 number, most significant first.
    auto hex = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(t[at + i]);
        return v;
    };
    GUID g{};
    g.Data1 = hex(0, 8);
    g.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    g.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    // The fourth group supplies the first two bytes of Data4; the last group, from position 24,
    // supplies the other six, two characters each at 24, 26, up to 34.
    g.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    return g;
}

PLAT_API std::string FormatGuid(const GUID& g) {
    // The braced form has 38 characters plus the terminator, so 40 bytes always suffice; its
    // upper-case output is accepted back by ParseGuid.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

}  // namespace plat

#if !defined(_WIN32)  // on Windows strings and variants are the system's (platform/src/win)
// ---- strings: [uint32 length][bytes][NUL], the pointer points at the bytes ----
namespace {
std::atomic<std::int64_t> g_strings{0};
// Longest string whose block size (prefix, bytes, terminator) still fits 32 bits.
constexpr std::uint32_t kMaxStringLength = UINT32_MAX - sizeof(std::uint32_t) - 1;
}

extern "C" {
PLAT_API BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    // The block holds the prefix, the bytes and the terminator; its size must not wrap.
    if (length > kMaxStringLength) return nullptr;
    // For a length of 5 the block is 4 + 5 + 1 = 10 bytes and the returned pointer is the block
    // plus 4.
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + length + 1));
    if (!block) return nullptr;
    std::memcpy(block, &length, sizeof length);
    char* s = block + sizeof(std::uint32_t);
    // With null text the bytes are zeroed, so the string's contents are always defined.
    if (text && length) std::memcpy(s, text, length);
    else if (length) std::memset(s, 0, length);
    s[length] = '\0';
    ++g_strings;
    return s;
}
PLAT_API BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    const std::size_t length = std::strlen(text);
    if (length > kMaxStringLength) return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}
PLAT_API void SysFreeString(BSTR s) {
    if (!s) return;
    --g_strings;
    std::free(s - sizeof(std::uint32_t));
}
PLAT_API std::uint32_t SysStringLen(BSTR s) {
    if (!s) return 0;
    std::uint32_t n;
    // The length comes from the prefix, not from a terminator, so embedded NUL bytes count.
    std::memcpy(&n, s - sizeof(std::uint32_t), sizeof n);
    return n;
}
PLAT_API std::int64_t SysStringCount() { return g_strings.load(); }

// ---- variants ----
PLAT_API void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}
PLAT_API HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_POINTER;
    // Only strings and interface pointers own something here; every other type is simply reset by
    // VariantInit.
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}
PLAT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_POINTER;
    // Without this, clearing dest would free the string or release the object that src still
    // names.
    if (dest == src) return S_OK;
    VariantClear(dest);
    *dest = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!dest->bstrVal) { VariantInit(dest); return E_OUTOFMEMORY; }
    }
    if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) src->punkVal->AddRef();
    return S_OK;
}
}

#endif  // !_WIN32

namespace plat {

PLAT_API std::optional<double> DecimalNumber(std::string_view text) {
    // [sign] digits [. digits] [e|E [sign] digits], or [sign] . digits [exponent]:
    // nothing before, nothing after, no hexadecimal, no inf or nan.
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // Digits on either side of the point suffice: "5." and ".5" pass, "." and "+" do not.
    if (mantissa == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        // An exponent mark needs digits: "1e" and "1e+" are refused, "1e3" reads as 1000.
        if (digits() == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // from_chars reads the same grammar without a leading '+', whatever the locale.
    if (text.front() == '+') text.remove_prefix(1);
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // "1e400" passes the grammar but from_chars reports it out of range, so no number is returned.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // beyond a double's range
    return d;
}

// Empty counts as 0 and true as -1; a string counts only when it is a whole decimal number; null,
// objects and other types have no number.
PLAT_API std::optional<double> Variant::NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY: return 0.0;
        case VT_I1: return v.cVal;
        case VT_UI1: return v.bVal;
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_R4: return v.fltVal;
        case VT_R8: return v.dblVal;
        case VT_BOOL: return v.boolVal ? -1.0 : 0.0;
        case VT_BSTR: return DecimalNumber(View(v.bstrVal));
        default: return std::nullopt;
    }
}

PLAT_API std::string Variant::Repr(const VARIANT& v) {
    char buf[64];
    switch (v.vt) {
        case VT_EMPTY: return "Empty";
        case VT_NULL: return "Null";
        case VT_I1: return std::to_string(v.cVal);
        case VT_UI1: return std::to_string(v.bVal);
        case VT_I2: return std::to_string(v.iVal);
        case VT_I4: return std::to_string(v.lVal);
        case VT_R4: std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.fltVal)); return buf;
        case VT_R8: std::snprintf(buf, sizeof buf, "%.17g", v.dblVal); return buf;
        case VT_BOOL: return v.boolVal ? "true" : "false";
        case VT_BSTR: return "\"" + std::string(View(v.bstrVal)) + "\"";
        case VT_UNKNOWN:
        case VT_DISPATCH: return v.punkVal ? "Object" : "Nothing";
        default: return "vt" + std::to_string(v.vt);
    }
}

PLAT_API std::optional<int> CompareWithInt(const VARIANT& v, std::int64_t k) {
    auto n = Variant::NumberOf(v);
    if (!n) return std::nullopt;
    // k becomes a double, so integers beyond 2^53 may compare as equal to a neighbour.
    const double kd = static_cast<double>(k);
    // NaN fails both comparisons below and would report equality, so it yields no result.
    if (std::isnan(*n)) return std::nullopt;
    return *n < kd ? -1 : (*n > kd ? 1 : 0);
}

#if !defined(_WIN32)  // on Windows the system's error objects carry it (platform/src/win)
// ---- per-thread error info ----
// Clearing is asked for at every boundary, set only on failure: while no thread holds
// error info, clearing returns before it looks up the thread's own.
namespace {
thread_local ErrorInfo t_error;
// Whether this thread is counted in g_holders, so each thread adds and removes itself once.
thread_local bool t_held = false;
std::atomic<int> g_holders{0};  // threads whose error info is set
}  // namespace
PLAT_API void SetErrorInfo(HRESULT code, const std::string& source, const std::string& description) {
    t_error = ErrorInfo{code, source, description};
    if (!t_held) {
        t_held = true;
        g_holders.fetch_add(1, std::memory_order_relaxed);
    }
}
PLAT_API void ClearErrorInfo() {
    // The relaxed read is enough: a thread's own increment is visible to itself and no other
    // thread's contribution drops below zero, so a thread that holds info never reads zero here.
    if (g_holders.load(std::memory_order_relaxed) == 0 || !t_held) return;
    t_error = ErrorInfo{};
    t_held = false;
    g_holders.fetch_sub(1, std::memory_order_relaxed);
}
// A copy; empty when nothing was set or after a clear.
PLAT_API ErrorInfo GetErrorInfo() { return t_error; }

#endif  // !_WIN32

}  // namespace plat
