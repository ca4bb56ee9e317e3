#pragma once
// Bit shifts on 8-bit unsigned, 16-bit signed and 32-bit signed values, and a test for
// values that are not finite. Helpers for method code.
#include <cstdint>

#include "platform/variant.h"

namespace dd::BinaryShift {

// Shifts right by count bits; a negative count shifts left. 8-bit values shift as
// unsigned numbers; 16-bit and 32-bit values shift their bit pattern within their width
// (zeros come in from the left). The result has the value's kind; a count of the width
// or more gives 0. A count of 0 returns the value unchanged, whatever it holds; any other
// count on a value that is not 8-, 16- or 32-bit throws plat::HrError (E_INVALIDARG,
// "wrong data type", source "BinaryShift.RShift").
plat::Variant RShift(const plat::Variant& value, std::int32_t count);

// Shifts left by count bits within the value's width (bits leaving on the left are lost,
// so a 16-bit or 32-bit result may turn negative); a negative count shifts right.
// Same kinds and failure as RShift, with source "BinaryShift.LShift".
plat::Variant LShift(const plat::Variant& value, std::int32_t count);

// True for NaN and the infinities: all eleven exponent bits are ones.
bool IsNotFinite(double x);

}  // namespace dd::BinaryShift
