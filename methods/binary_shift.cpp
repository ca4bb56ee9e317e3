/*
 * Implements the bit shifts as one helper shared by RShift and LShift, which differ only in the
 * direction they pass. A negative count flips the direction, and each variant kind shifts its
 * unsigned bit pattern, then narrows it back to its width. IsNotFinite reads the double's exponent
 * bits directly.
 */
#include "methods/binary_shift.h"

#include <bit>

#include "platform/check.h"

namespace dd::BinaryShift {
namespace {

enum class Direction { Right, Left };

// count is the magnitude in the given direction; 64-bit so that the magnitude of the
// smallest 32-bit count is representable.
plat::Variant Shift(const plat::Variant& value, std::int64_t count, Direction dir) {
    // Negating an int64 cannot overflow for any int32 count, so RShift by -3 becomes LShift by 3.
    if (count < 0) return Shift(value, -count, dir == Direction::Right ? Direction::Left : Direction::Right);
    if (count == 0) return value;
    const VARIANT& v = value.raw();
    const bool right = dir == Direction::Right;
    switch (v.vt) {
        case VT_UI1: {
            if (count >= 8) return plat::Variant::UI1(0);
            const unsigned x = v.bVal;
            // The value is promoted to unsigned, and the mask drops bits pushed past bit 7: 0x81
            // << 1 = 0x102, which masks to 0x02.
            return plat::Variant::UI1(static_cast<std::uint8_t>((right ? x >> count : x << count) & 0xFFu));
        }
        case VT_I2: {
            if (count >= 16) return plat::Variant::I2(0);
            // Going through uint16 makes the shift logical: -1 (0xFFFF) shifted right by 4 gives
            // 0x0FFF = 4095, not -1.
            const unsigned x = static_cast<std::uint16_t>(v.iVal);
            return plat::Variant::I2(static_cast<std::int16_t>(static_cast<std::uint16_t>(right ? x >> count : x << count)));
        }
        case VT_I4: {
            if (count >= 32) return plat::Variant::I4(0);
            const std::uint32_t x = static_cast<std::uint32_t>(v.lVal);
            // Shifting in uint32 keeps the left shift defined: 1 << 31 becomes INT32_MIN after the
            // cast back.
            return plat::Variant::I4(static_cast<std::int32_t>(right ? x >> count : x << count));
        }
        default:
            throw plat::HrError(E_INVALIDARG, "wrong data type", right ? "BinaryShift.RShift" : "BinaryShift.LShift");
    }
}

}  // namespace

plat::Variant RShift(const plat::Variant& value, std::int32_t count) { return Shift(value, count, Direction::Right); }

plat::Variant LShift(const plat::Variant& value, std::int32_t count) { return Shift(value, count, Direction::Left); }

bool IsNotFinite(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    return ((bits >> 52) & 0x7FFu) == 0x7FFu;
}

}  // namespace dd::BinaryShift
