#pragma once
#include "platform/export.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/unknown.h"

// Class activation. A process registers class factories of its own (the host registers
// the factories of its item objects when it starts); any other class identifier is
// looked up in the registry under "CLSID\{...}\InprocServer32" (default value: the
// library's path), the library is loaded with dlopen and its DllGetClassObject asked.
// Libraries stay loaded until PlatFreeUnusedLibraries finds DllCanUnloadNow == S_OK.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

extern "C" {
// Registering a class again replaces its factory; revoking an unknown class is S_FALSE.
PLAT_API HRESULT PlatRegisterClassObject(REFCLSID clsid, IClassFactory* factory);
PLAT_API HRESULT PlatRevokeClassObject(REFCLSID clsid);
PLAT_API HRESULT PlatGetClassObject(REFCLSID clsid, REFIID iid, void** out);
PLAT_API HRESULT PlatCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out);
PLAT_API void PlatFreeUnusedLibraries();
}

namespace plat {
template <class T>
HRESULT CreateInstance(REFCLSID clsid, T** out) {
    return PlatCreateInstance(clsid, nullptr, IidOf<T>(), reinterpret_cast<void**>(out));
}
}  // namespace plat
