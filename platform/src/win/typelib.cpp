// Windows: the embedded type library is registered with the system.
#include "platform/typelib.h"

#include <string>

#include "platform/errorinfo.h"
#include "platform/win/text.h"

extern "C" {

PLAT_API HRESULT PlatRegisterTypeLib(const char* library_path, const char* help_dir) {
    if (!library_path || !help_dir) return E_POINTER;
    std::wstring path = plat::WideFromUtf8(library_path);
    std::wstring dir = plat::WideFromUtf8(help_dir);
    ITypeLib* library = nullptr;
    // REGKIND_NONE keeps loading from registering anything, so registration happens only through
    // the explicit RegisterTypeLib call with the help directory.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) {
        plat::SetErrorInfo(hr, "TypeLib", std::string("cannot load the type library of ") + library_path);
        return hr;
    }
    hr = RegisterTypeLib(library, path.data(), dir.data());
    library->Release();
    if (FAILED(hr)) plat::SetErrorInfo(hr, "TypeLib", std::string("cannot register the type library of ") + library_path);
    return hr;
}

PLAT_API HRESULT PlatUnRegisterTypeLib(const GUID& libid, std::uint16_t version_major, std::uint16_t version_minor, std::uint32_t lcid) {
    // Nothing registered for this version: nothing to remove.
    BSTR path = nullptr;
    // The query only checks that the version is registered; the path it returns is not used and is
    // freed.
    if (FAILED(QueryPathOfRegTypeLib(libid, version_major, version_minor, lcid, &path))) return S_FALSE;
    SysFreeString(path);
#if defined(_WIN64)
    // The system kind follows the build's pointer width, so only the registration for this
    // process's bitness is removed.
    const SYSKIND kind = SYS_WIN64;
#else
    const SYSKIND kind = SYS_WIN32;
#endif
    const HRESULT hr = UnRegisterTypeLib(libid, version_major, version_minor, lcid, kind);
    if (FAILED(hr)) plat::SetErrorInfo(hr, "TypeLib", "cannot remove the type library registration");
    return hr;
}

// The key follows the build's pointer width, in step with the SYSKIND chosen for unregistering.
PLAT_API const char* PlatTypeLibPlatformKey() {
#if defined(_WIN64)
    return "win64";
#else
    return "win32";
#endif
}

}  // extern "C"
