#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/bstr.h"
#include "platform/check.h"
#include "platform/export.h"
#include "platform/unknown.h"

#if defined(_WIN32)
#include "platform/win/variant.h"
#else
// Variant type codes keep the Windows values.
enum VARENUM : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
};

using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    std::uint16_t vt;
    std::uint16_t reserved1, reserved2, reserved3;
    union {
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::int32_t lVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};

extern "C" {
PLAT_API void VariantInit(VARIANT* v);
PLAT_API HRESULT VariantClear(VARIANT* v);
PLAT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
}

#endif  // _WIN32

namespace plat {

// Owning wrapper with value semantics.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    // Copies throw plat::HrError(E_OUTOFMEMORY) when the string cannot be copied.
    Variant(const Variant& o) { Copy(o.v_); }
    Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    Variant& operator=(Variant o) noexcept { std::swap(v_, o.v_); return *this; }
    ~Variant() { VariantClear(&v_); }
    explicit Variant(const VARIANT& raw) { Copy(raw); }

    static Variant Bool(bool b) { Variant r; r.v_.vt = VT_BOOL; r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; return r; }
    static Variant I1(std::int8_t x) { Variant r; r.v_.vt = VT_I1; r.v_.cVal = x; return r; }
    static Variant UI1(std::uint8_t x) { Variant r; r.v_.vt = VT_UI1; r.v_.bVal = x; return r; }
    static Variant I2(std::int16_t x) { Variant r; r.v_.vt = VT_I2; r.v_.iVal = x; return r; }
    static Variant I4(std::int32_t x) { Variant r; r.v_.vt = VT_I4; r.v_.lVal = x; return r; }
    static Variant R4(float x) { Variant r; r.v_.vt = VT_R4; r.v_.fltVal = x; return r; }
    static Variant R8(double x) { Variant r; r.v_.vt = VT_R8; r.v_.dblVal = x; return r; }
    static Variant Str(std::string_view s) { Variant r; r.v_.vt = VT_BSTR; r.v_.bstrVal = Bstr(s).detach(); return r; }
    // Shares a reference to the object (which may be null: Nothing).
    static Variant Object(IUnknown* p) { Variant r; r.v_.vt = VT_UNKNOWN; r.v_.punkVal = p; if (p) p->AddRef(); return r; }
    // Smallest integer kind that holds x: 16-bit when it fits, else 32-bit; beyond 32 bits
    // throws plat::HrError(DISP_E_OVERFLOW).
    static Variant Int(std::int64_t x) {
        if (x >= INT16_MIN && x <= INT16_MAX) return I2(static_cast<std::int16_t>(x));
        if (x < INT32_MIN || x > INT32_MAX) {
            throw HrError(DISP_E_OVERFLOW, "Overflow: " + std::to_string(x) + " does not fit a 32-bit integer");
        }
        return I4(static_cast<std::int32_t>(x));
    }

    const VARIANT& raw() const { return v_; }
    VARIANT* put() { VariantClear(&v_); return &v_; }
    VARIANT detach() { VARIANT r = v_; VariantInit(&v_); return r; }
    std::uint16_t type() const { return v_.vt; }
    bool is_empty() const { return v_.vt == VT_EMPTY; }

    // Numeric view: integers, floats and Booleans; Empty counts as 0; a string counts when
    // the whole string is a decimal number (DecimalNumber). nullopt for anything else.
    std::optional<double> number() const { return NumberOf(v_); }
    static PLAT_API std::optional<double> NumberOf(const VARIANT& v);
    // Readable form for logs ("7391", "2.5", "\"text\"", "Empty", "true").
    std::string repr() const { return Repr(v_); }
    static PLAT_API std::string Repr(const VARIANT& v);

private:
    void Copy(const VARIANT& from) {
        VariantInit(&v_);
        const HRESULT hr = VariantCopy(&v_, &from);
        if (FAILED(hr)) throw HrError(hr, hr == E_OUTOFMEMORY ? "Out of memory: the value cannot be copied" : "The value cannot be copied");
    }

    VARIANT v_;
};

// The number that the whole text writes in decimal: an optional sign, digits with an
// optional fraction, an optional exponent ("7391", "-2.5", ".5", "1e3"). Anything else is
// no number: blanks before or after, a NUL, hexadecimal ("0x1CDF"), "inf", "nan", a
// value beyond the range of a double.
PLAT_API std::optional<double> DecimalNumber(std::string_view text);

// Numeric comparison of a variant with an integer; Empty compares as 0. Returns
// -1, 0 or 1, or nullopt when the variant holds no number.
PLAT_API std::optional<int> CompareWithInt(const VARIANT& v, std::int64_t k);

}  // namespace plat
