// Windows: activation is the system's. Factories a process registers itself go to
// CoRegisterClassObject; everything else is found through HKEY_CLASSES_ROOT by
// CoCreateInstance and CoGetClassObject. COM is started on a thread the first time the
// thread activates anything (single-threaded apartment, as the component expects).
#include <map>
#include <mutex>
#include <string>

#include "platform/activation.h"
#include "platform/errorinfo.h"

namespace {

void EnsureApartment() {
    thread_local bool started = false;
    if (started) return;
    // S_FALSE (already started) and RPC_E_CHANGED_MODE (another model chosen by the
    // program) leave the thread as it is.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    started = true;
}

std::mutex g_mutex;
std::map<GUID, DWORD> g_cookies;  // class registrations of this module

}  // namespace

extern "C" {

PLAT_API HRESULT PlatRegisterClassObject(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) return E_POINTER;
    EnsureApartment();
    PlatRevokeClassObject(clsid);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(g_mutex);
    g_cookies[clsid] = cookie;
    return S_OK;
}

PLAT_API HRESULT PlatRevokeClassObject(REFCLSID clsid) {
    DWORD cookie = 0;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_cookies.find(clsid);
        if (it == g_cookies.end()) return S_FALSE;
        cookie = it->second;
        g_cookies.erase(it);
    }
    return CoRevokeClassObject(cookie);
}

PLAT_API HRESULT PlatGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    EnsureApartment();
    return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, iid, out);
}

PLAT_API HRESULT PlatCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out) {
    EnsureApartment();
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, out);
}

// The system applies its own delay to libraries that answered S_OK (ten minutes by
// default; delayMs where given).
PLAT_API void PlatFreeUnusedLibraries() { CoFreeUnusedLibraries(); }
// The same floor as elsewhere, so that a host behaves alike on both systems.
PLAT_API HRESULT PlatFreeUnusedLibrariesEx(std::uint32_t delayMs) {
    if (delayMs != 0 && delayMs < kPlatMinimumUnloadDelayMs) {
        plat::SetErrorInfo(E_INVALIDARG, "Activation",
                           "An unload delay of " + std::to_string(delayMs) + " ms is below the minimum of " +
                               std::to_string(kPlatMinimumUnloadDelayMs) +
                               " ms (0 unloads at once, for a host with no other thread in library code)");
        return E_INVALIDARG;
    }
    CoFreeUnusedLibrariesEx(delayMs, 0);
    return S_OK;
}

// GetProcAddress finds only the module's own exports.
PLAT_API void* PlatOwnSymbol(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

}  // extern "C"
