// Class activation: factories registered by the process, else libraries found through
// the registry ("CLSID\{...}\InprocServer32", default value = library path).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/activation.h"
#include "platform/check.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"

namespace {

constexpr const char* kSource = "Activation";

using Clock = std::chrono::steady_clock;

// A library that answered DllCanUnloadNow == S_OK: when, and at which activation.
struct Unused {
    std::uint64_t activation = 0;
    Clock::time_point since;
};

struct Library {
    void* handle = nullptr;  // one dlopen reference, owned by the table
    std::string path;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    std::optional<Unused> unused;
};

std::mutex g_mutex;
std::map<GUID, plat::ComPtr<IClassFactory>> g_factories;
// Changes (under g_mutex) with every registration and revocation of a factory.
std::atomic<std::uint64_t> g_factoriesVersion{1};
std::map<void*, Library> g_libraries;  // by dlopen handle
// Counts the starts and ends of DllGetClassObject calls (under g_mutex). A library without
// objects gets its first object only through such a call: while this number stands
// still, an unused library stays unused.
std::uint64_t g_activations = 0;

// A GUID as two numbers, for ordering and comparing without a call.
struct GuidKey {
    std::uint64_t high = 0, low = 0;
    explicit GuidKey(const GUID& g) {
        static_assert(sizeof(GUID) == 16);
        std::memcpy(&high, &g, 8);
        std::memcpy(&low, reinterpret_cast<const unsigned char*>(&g) + 8, 8);
    }
    bool operator<(const GuidKey& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool operator==(const GuidKey& o) const { return high == o.high && low == o.low; }
};

// This thread's copy of the factory table, as of one version of it: a creation finds
// its factory here without a lock (one atomic read tells whether the copy is current).
// The copy is taken anew, under the lock, after the table changed. It holds references:
// a factory revoked while another thread holds a copy is released when that thread next
// activates a class, or ends.
struct FactoryCopy {
    std::uint64_t version = 0;
    std::vector<std::pair<GuidKey, plat::ComPtr<IClassFactory>>> entries;  // ordered by key
};
thread_local FactoryCopy t_factories;

// The factory the process registered for `clsid`, or nullptr.
IClassFactory* RegisteredFactory(REFCLSID clsid) {
    FactoryCopy& copy = t_factories;
    if (copy.version != g_factoriesVersion.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_mutex);
        copy.entries.clear();
        for (const auto& [id, factory] : g_factories) copy.entries.emplace_back(GuidKey(id), factory);
        std::sort(copy.entries.begin(), copy.entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        copy.version = g_factoriesVersion.load(std::memory_order_relaxed);
    }
    const GuidKey key(clsid);
    auto it = std::lower_bound(copy.entries.begin(), copy.entries.end(), key,
                               [](const auto& entry, const GuidKey& k) { return entry.first < k; });
    return it != copy.entries.end() && it->first == key ? it->second.Get() : nullptr;
}

// After a change of the table: this thread lets go of its copy at once (so that a
// revocation on a thread of its own releases the factory now).
void ForgetFactories() {
    t_factories.entries.clear();
    t_factories.version = 0;
}

void CountActivation() {
    std::lock_guard lock(g_mutex);
    ++g_activations;
}

HRESULT RefuseUnloadDelay(std::uint32_t delayMs) {
    plat::SetErrorInfo(E_INVALIDARG, kSource,
                       "An unload delay of " + std::to_string(delayMs) + " ms is below the minimum of " +
                           std::to_string(kPlatMinimumUnloadDelayMs) +
                           " ms (0 unloads at once, for a host with no other thread in library code)");
    return E_INVALIDARG;
}

std::string DlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

}  // namespace

// dlsym searches the library's dependencies too; accept only a symbol that the
// library itself defines.
PLAT_API void* PlatOwnSymbol(void* handle, const char* name) {
    if (!handle || !name) return nullptr;
    void* sym = dlsym(handle, name);
    if (!sym) return nullptr;
    link_map* own = nullptr;
    link_map* where = nullptr;
    Dl_info info;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
    if (!dladdr1(sym, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP)) return nullptr;
    return own == where ? sym : nullptr;
}

namespace {

void* OwnSymbol(void* handle, const char* name) { return PlatOwnSymbol(handle, name); }

// Keeps a dlopen reference in the table; drops it when the library is already there.
void Remember(void* handle, const std::string& path) {
    bool known = false;
    {
        std::lock_guard lock(g_mutex);
        auto [it, inserted] = g_libraries.try_emplace(handle);
        known = !inserted;
        if (inserted) {
            it->second.handle = handle;
            it->second.path = path;
            it->second.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(OwnSymbol(handle, "DllCanUnloadNow"));
        }
    }
    if (known) dlclose(handle);
}

HRESULT FromLibrary(REFCLSID clsid, REFIID iid, void** out) {
    const std::string id = plat::FormatGuid(clsid);
    const std::string key = "CLSID\\" + id + "\\InprocServer32";
    std::string path;
    HRESULT hr = plat::RegGetValue(key, "", path);
    if (hr == S_FALSE || (SUCCEEDED(hr) && path.empty())) {
        plat::SetErrorInfo(REGDB_E_CLASSNOTREG, kSource,
                           "Class " + id + " is not registered (no library under " + key + " in the registry file " +
                               plat::RegistryFile() + ")");
        return REGDB_E_CLASSNOTREG;
    }
    if (FAILED(hr)) {
        const plat::ErrorInfo why = plat::GetErrorInfo();
        if (plat::RegistryFile().empty()) {
            plat::SetErrorInfo(REGDB_E_CLASSNOTREG, kSource,
                               "Class " + id + " is not registered in this process, and no registry file is chosen");
            return REGDB_E_CLASSNOTREG;
        }
        plat::SetErrorInfo(hr, kSource, "Class " + id + " could not be looked up: " + why.description);
        return hr;
    }

    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        plat::SetErrorInfo(CLASS_E_CLASSNOTAVAILABLE, kSource,
                           "The library " + path + " of class " + id + " could not be loaded: " + DlError());
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(OwnSymbol(handle, "DllGetClassObject"));
    if (!getClassObject) {
        const std::string text = "The library " + path + " of class " + id + " has no DllGetClassObject export";
        dlclose(handle);
        plat::SetErrorInfo(CLASS_E_CLASSNOTAVAILABLE, kSource, text);
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The handle keeps the library loaded during the call; afterwards the table keeps it.
    plat::ClearErrorInfo();
    CountActivation();
    hr = getClassObject(clsid, iid, out);
    CountActivation();
    if (FAILED(hr)) {
        if (plat::GetErrorInfo().code != hr) {
            const char* name = HResultName(hr);
            plat::SetErrorInfo(hr, kSource,
                               "DllGetClassObject of " + path + " refused class " + id +
                                   (name ? std::string(" (") + name + ")" : std::string()));
        }
        if (out) *out = nullptr;
    }
    Remember(handle, path);
    return hr;
}

}  // namespace

extern "C" {

PLAT_API HRESULT PlatRegisterClassObject(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) {
        plat::SetErrorInfo(E_POINTER, kSource, "PlatRegisterClassObject: the factory is null");
        return E_POINTER;
    }
    plat::ComPtr<IClassFactory> previous;
    {
        std::lock_guard lock(g_mutex);
        auto& slot = g_factories[clsid];
        previous = std::move(slot);  // a second registration replaces the first
        slot = plat::ComPtr<IClassFactory>::Share(factory);
        g_factoriesVersion.fetch_add(1, std::memory_order_release);
    }
    ForgetFactories();
    return S_OK;  // `previous` is released outside the lock
}

PLAT_API HRESULT PlatRevokeClassObject(REFCLSID clsid) {
    plat::ComPtr<IClassFactory> previous;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_factories.find(clsid);
        if (it == g_factories.end()) return S_FALSE;
        previous = std::move(it->second);
        g_factories.erase(it);
        g_factoriesVersion.fetch_add(1, std::memory_order_release);
    }
    ForgetFactories();
    return S_OK;
}

PLAT_API HRESULT PlatGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) {
        plat::SetErrorInfo(E_POINTER, kSource, "PlatGetClassObject: the out parameter is null");
        return E_POINTER;
    }
    *out = nullptr;
    if (IClassFactory* factory = RegisteredFactory(clsid)) {
        plat::ClearErrorInfo();
        return factory->QueryInterface(iid, out);
    }
    return FromLibrary(clsid, iid, out);
}

PLAT_API HRESULT PlatCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out) {
    if (!out) {
        plat::SetErrorInfo(E_POINTER, kSource, "PlatCreateInstance: the out parameter is null");
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        plat::SetErrorInfo(CLASS_E_NOAGGREGATION, kSource, "Class " + plat::FormatGuid(clsid) + " cannot be aggregated");
        return CLASS_E_NOAGGREGATION;
    }
    // A factory the process registered, from this thread's copy of the table (held while
    // it creates: creating may change the table); else the library's, through the registry.
    plat::ComPtr<IClassFactory> factory = plat::ComPtr<IClassFactory>::Share(RegisteredFactory(clsid));
    HRESULT hr = S_OK;
    if (!factory) {
        hr = FromLibrary(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
        if (FAILED(hr)) return hr;
    }
    if (!factory) {
        plat::SetErrorInfo(E_UNEXPECTED, kSource, "The factory of class " + plat::FormatGuid(clsid) + " is null");
        return E_UNEXPECTED;
    }
    plat::ClearErrorInfo();
    hr = factory->CreateInstance(nullptr, iid, out);
    if (FAILED(hr)) {
        *out = nullptr;
        if (plat::GetErrorInfo().code != hr) {
            const char* name = HResultName(hr);
            plat::SetErrorInfo(hr, kSource,
                               "The factory of class " + plat::FormatGuid(clsid) + " failed to create an object" +
                                   (name ? std::string(" (") + name + ")" : std::string()));
        }
    }
    return hr;
}

PLAT_API void PlatFreeUnusedLibraries() { PlatFreeUnusedLibrariesEx(kPlatDefaultUnloadDelayMs); }

PLAT_API HRESULT PlatFreeUnusedLibrariesEx(std::uint32_t delayMs) {
    if (delayMs != 0 && delayMs < kPlatMinimumUnloadDelayMs) return RefuseUnloadDelay(delayMs);
    std::vector<void*> unload;
    {
        std::lock_guard lock(g_mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = g_libraries.begin(); it != g_libraries.end();) {
            Library& lib = it->second;
            if (!lib.canUnloadNow || lib.canUnloadNow() != S_OK) {
                lib.unused.reset();
                ++it;
                continue;
            }
            const bool unusedSince = lib.unused && lib.unused->activation == g_activations;
            if (delayMs == 0 || (unusedSince && now - lib.unused->since >= std::chrono::milliseconds(delayMs))) {
                unload.push_back(lib.handle);
                it = g_libraries.erase(it);
                continue;
            }
            if (!unusedSince) lib.unused = Unused{g_activations, now};
            ++it;
        }
    }
    // Outside the lock: unloading runs the library's destructors, which may call back.
    for (void* handle : unload) dlclose(handle);
    return S_OK;
}

}  // extern "C"
