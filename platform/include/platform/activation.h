#pragma once
#include <cstdint>

#include "platform/export.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/unknown.h"

// Class activation. A process registers class factories of its own (the host registers
// the factories of its item objects when it starts); any other class identifier is
// looked up in the registry under "CLSID\{...}\InprocServer32" (default value: the
// library's path), the library is loaded with dlopen and its DllGetClassObject asked.
//
// Unloading: a library's last object may drop the library's count while its Release is
// still running the library's code on some thread. So PlatFreeUnusedLibraries unloads a
// library only when DllCanUnloadNow has answered S_OK at an earlier call at least the
// unload delay ago, answers S_OK again, and no activation through any library has begun
// or ended in between (a library without objects gets one only through an activation):
// its count has stayed zero for the whole delay, and a thread that dropped it has long
// returned. A host calls it from time to time, from any thread.
// The delay is what makes this safe, so it has a floor: PlatFreeUnusedLibrariesEx refuses a
// delay below kPlatMinimumUnloadDelayMs (E_INVALIDARG, error info; nothing is unloaded).
// The platform cannot see a thread leave a library: the rest of a last Release runs after
// the count dropped, and nothing outside the library marks its return. A delay of a second
// assumes that no thread stays stopped inside those last instructions for a whole second
// while other threads of its process run.
// PlatFreeUnusedLibrariesEx(0) unloads at once every library that answers S_OK: only for
// a host that knows no other thread is running the libraries' code.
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
PLAT_API HRESULT PlatFreeUnusedLibrariesEx(std::uint32_t delayMs);
// The address of a symbol that the library behind a dlopen handle defines itself; null
// when it has none (dlsym alone would also find a symbol of one of its dependencies).
PLAT_API void* PlatOwnSymbol(void* handle, const char* name);
}
// The delay of PlatFreeUnusedLibraries, and the shortest that PlatFreeUnusedLibrariesEx
// takes besides 0.
inline constexpr std::uint32_t kPlatDefaultUnloadDelayMs = 10000;
inline constexpr std::uint32_t kPlatMinimumUnloadDelayMs = 1000;

namespace plat {
template <class T>
HRESULT CreateInstance(REFCLSID clsid, T** out) {
    return PlatCreateInstance(clsid, nullptr, IidOf<T>(), reinterpret_cast<void**>(out));
}
}  // namespace plat
