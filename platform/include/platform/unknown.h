#pragma once
#if defined(_WIN32)
#include "platform/win/unknown.h"
#else
#include <cstdint>

#include "platform/guid.h"
#include "platform/hresult.h"

// The base of every interface. Interfaces hold only pure virtual methods: no data,
// no destructor, so the vtable has the same layout as on Windows (single inheritance).
DECLARE_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}")
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
};

// Keeps the four slots of the automation interface so that derived interfaces have
// their members at the same vtable positions as on Windows. On this platform there is
// no type information: every slot answers E_NOTIMPL.
DECLARE_IID(IDispatch, "{00020400-0000-0000-C000-000000000046}")
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t lcid, void** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, void* names, std::uint32_t count, std::uint32_t lcid,
                                  std::int32_t* ids) = 0;
    virtual HRESULT Invoke(std::int32_t id, REFIID riid, std::uint32_t lcid, std::uint16_t flags, void* params,
                           void* result, void* excepinfo, std::uint32_t* argerr) = 0;
};

DECLARE_IID(IClassFactory, "{00000001-0000-0000-C000-000000000046}")
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(std::int32_t lock) = 0;
};
#endif  // _WIN32
