#pragma once
// HRESULT, S_OK, E_* and SUCCEEDED/FAILED are the system's own on Windows.
#include "platform/export.h"
#include "platform/win/system.h"

#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS _HRESULT_TYPEDEF_(0x80040201L)
#endif
// "Object variable not set": a lookup delivered Nothing and the object was then used.
constexpr HRESULT E_OBJECT_NOT_SET = static_cast<HRESULT>(0x800A005Bu);
// The registry could not be read or written.
constexpr HRESULT E_REGISTRY_FILE = static_cast<HRESULT>(0x800703F9u);

// Short name of a known code ("E_INVALIDARG"), or nullptr.
PLAT_API const char* HResultName(HRESULT hr);
