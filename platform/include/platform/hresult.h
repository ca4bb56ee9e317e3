#pragma once
#if defined(_WIN32)
#include "platform/win/hresult.h"
#else
#include <cstdint>

#include "platform/export.h"

// Result codes keep the Windows values on every platform.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
// "Object variable not set": a lookup delivered Nothing and the object was then used.
constexpr HRESULT E_OBJECT_NOT_SET = static_cast<HRESULT>(0x800A005Bu);
// The registry file could not be read or written.
constexpr HRESULT E_REGISTRY_FILE = static_cast<HRESULT>(0x800703F9u);
// A number does not fit the type that should hold it.
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Short name of a known code ("E_INVALIDARG"), or nullptr.
PLAT_API const char* HResultName(HRESULT hr);
#endif  // _WIN32
