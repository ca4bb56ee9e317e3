// Module resources and module paths.
//
// A module exports "PlatModuleResources", returning its table of typed, numbered blobs.
// A library loaded by PlatFindResourceInFile stays loaded until the process ends, so
// that the blobs handed out stay valid.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/errorinfo.h"
#include "platform/resources.h"

namespace {

constexpr const char* kSource = "Resources";

std::mutex g_mutex;
std::set<void*> g_kept;  // libraries loaded for resource look-ups, one reference each

HRESULT Fail(HRESULT hr, const std::string& text) {
    plat::SetErrorInfo(hr, kSource, text);
    return hr;
}

std::string DlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

link_map* LinkMapOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

// Looks up the table that the module behind `handle` defines itself (dlsym would also
// search the module's dependencies), then the entry.
HRESULT Lookup(void* handle, const std::string& module, const char* type, std::uint32_t id,
               const std::uint8_t** data, std::uint32_t* size) {
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return Fail(E_FAIL, "No module information for " + module);
    auto fn = reinterpret_cast<PlatModuleResourcesFn>(dlsym(handle, "PlatModuleResources"));
    if (!fn || LinkMapOf(reinterpret_cast<const void*>(fn)) != own) {
        return Fail(E_INVALIDARG, "The module " + module + " has no resources");
    }
    const PlatResourceTable* table = fn();
    if (table && table->entries) {
        for (std::uint32_t i = 0; i < table->count; ++i) {
            const PlatResource& r = table->entries[i];
            if (r.id == id && r.type && std::strcmp(r.type, type) == 0) {
                *data = r.data;
                *size = r.size;
                return S_OK;
            }
        }
    }
    return Fail(E_INVALIDARG,
                "The module " + module + " has no resource of type " + type + " with id " + std::to_string(id));
}

bool CheckArgs(const char* type, const std::uint8_t** data, std::uint32_t* size, HRESULT& hr) {
    if (!data || !size) {
        hr = Fail(E_POINTER, "Resource look-up: an out parameter is null");
        return false;
    }
    *data = nullptr;
    *size = 0;
    if (!type) {
        hr = Fail(E_INVALIDARG, "Resource look-up: the type is null");
        return false;
    }
    return true;
}

// Canonical path of the module that contains the address; empty when unknown.
std::string ModulePathOf(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
    std::string name = info.dli_fname ? info.dli_fname : "";
    // The main program appears with an empty name (or the name it was started with).
    if (map && (!map->l_name || !*map->l_name)) name = "/proc/self/exe";
    if (name.empty()) return {};
    std::unique_ptr<char, decltype(&::free)> real(::realpath(name.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

extern "C" {

PLAT_API HRESULT PlatFindResource(const void* address_in_module, const char* type, std::uint32_t id,
                                  const std::uint8_t** data, std::uint32_t* size) {
    HRESULT hr = S_OK;
    if (!CheckArgs(type, data, size, hr)) return hr;
    link_map* map = LinkMapOf(address_in_module);
    if (!map) return Fail(E_INVALIDARG, "The address belongs to no loaded module");
    const bool mainProgram = !map->l_name || !*map->l_name;
    const std::string module = mainProgram ? std::string("the main program") : std::string(map->l_name);
    // A reference of our own for the look-up; the module is loaded already.
    dlerror();
    void* handle = dlopen(mainProgram ? nullptr : map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return Fail(E_FAIL, "The module " + module + " cannot be opened: " + DlError());
    if (mainProgram) {
        // dlopen(nullptr) is the global scope; the table must be the program's own.
        link_map* own = nullptr;
        dlinfo(handle, RTLD_DI_LINKMAP, &own);
        if (own != map) {
            dlclose(handle);
            return Fail(E_FAIL, "The main program cannot be looked up");
        }
    }
    hr = Lookup(handle, module, type, id, data, size);
    dlclose(handle);
    return hr;
}

PLAT_API HRESULT PlatFindResourceInFile(const char* library_path, const char* type, std::uint32_t id,
                                        const std::uint8_t** data, std::uint32_t* size) {
    HRESULT hr = S_OK;
    if (!CheckArgs(type, data, size, hr)) return hr;
    if (!library_path || !*library_path) return Fail(E_INVALIDARG, "Resource look-up: the library path is empty");
    dlerror();
    void* handle = dlopen(library_path, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        return Fail(E_FAIL, std::string("The library ") + library_path + " could not be loaded: " + DlError());
    }
    {
        std::lock_guard lock(g_mutex);
        if (!g_kept.insert(handle).second) {
            dlclose(handle);  // already kept with a reference of its own; the library stays
        }
    }
    return Lookup(handle, library_path, type, id, data, size);
}

PLAT_API HRESULT PlatModulePath(const void* address_in_module, char* buffer, std::uint32_t size) {
    if (!buffer) return Fail(E_POINTER, "PlatModulePath: the buffer is null");
    const std::string path = ModulePathOf(address_in_module);
    if (path.empty()) return Fail(E_FAIL, "The address belongs to no known module");
    if (path.size() + 1 > size) {
        return Fail(E_INVALIDARG, "PlatModulePath: the buffer holds " + std::to_string(size) + " bytes, the path needs " +
                                      std::to_string(path.size() + 1));
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
}

}  // extern "C"
