#pragma once
// VARIANT, VARENUM, VARIANT_BOOL and VariantInit/Clear/Copy are the system's own on Windows.
#include "platform/win/system.h"

// The system declares the source of VariantCopy without const; it does not change it.
inline HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) { return ::VariantCopy(dest, const_cast<VARIANT*>(src)); }
