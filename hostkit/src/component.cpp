// Where the component library is, and activation from it without the registry.
#include "hostkit/component.h"

#include <filesystem>

#include "platform/activation.h"
#include "platform/library.h"
#include "platform/unknown.h"

#ifndef DD_LIBDIR_FROM_BINDIR
// Paths from the executable's directory to the installed library directory, relative so that the
// install can be moved; the build may define other values.
#define DD_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef DD_LIBDIR_FROM_HELPERDIR
#define DD_LIBDIR_FROM_HELPERDIR "../../lib"
#endif

namespace hostkit {

// The library's fixed base name plus the platform's library suffix.
std::string ComponentFileName() { return std::string("DDCVSK_H60650303") + plat::kLibrarySuffix; }

std::string DefaultComponentLibrary() {
    namespace fs = std::filesystem;
    const std::string exe = plat::ExecutablePath();
    // Without a known executable path, the current directory stands in for the executable's
    // directory.
    const fs::path dir = exe.empty() ? fs::current_path() : fs::path(exe).parent_path();
    const fs::path beside = dir / ComponentFileName();
    // Errors from exists land in ec, so a failed check counts as absent instead of throwing.
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside.string();
    // Installed: a tool in bin/, or a helper program in libexec/ddhost/.
    for (const char* libdir : {DD_LIBDIR_FROM_BINDIR, DD_LIBDIR_FROM_HELPERDIR}) {
        const fs::path installed = (dir / libdir / ComponentFileName()).lexically_normal();
        if (fs::exists(installed, ec)) return installed.string();
    }
    // When no candidate exists, the path beside the executable is still returned, so a later load
    // failure names that location.
    return beside.string();
}

// Loads the library, takes its class factory for clsid and asks that for iid. On every failure
// *out stays null and why explains; the loader's own reason is kept after the added prefix.
HRESULT CreateFromLibrary(const std::string& path, REFCLSID clsid, REFIID iid, void** out, std::string& why) {
    if (!out) return E_POINTER;
    *out = nullptr;
    void* library = plat::LoadLibraryFile(path, why);
    if (!library) {
        why = "cannot load the component library " + path + ": " + why;
        return E_FAIL;
    }
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(plat::LibrarySymbol(library, "DllGetClassObject"));
    if (!getClass) {
        why = path + " has no DllGetClassObject: not a component library";
        return E_FAIL;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) {
        why = path + ": DllGetClassObject failed";
        // A success that hands back no factory is reported as E_POINTER.
        return FAILED(hr) ? hr : E_POINTER;
    }
    hr = factory->CreateInstance(nullptr, iid, out);
    // Released whether or not creation succeeded; the created object, if any, belongs to the
    // caller.
    factory->Release();
    if (FAILED(hr)) why = path + ": the class factory could not create the object";
    return hr;
}

}  // namespace hostkit
