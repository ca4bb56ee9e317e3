#pragma once
// Registration of a library's embedded type library. Windows registers it with the
// system (RegisterTypeLib, UnRegisterTypeLib); this platform's own registry has no
// type-library service, so there the calls do nothing and answer S_FALSE, and the
// library's entries are the plain values its self-registration writes.
#include <cstdint>

#include "platform/export.h"
#include "platform/guid.h"
#include "platform/hresult.h"

extern "C" {
// Registers type library 1 of the library file (UTF-8 path), its help directory being
// help_dir.
PLAT_API HRESULT PlatRegisterTypeLib(const char* library_path, const char* help_dir);
// Removes the registration of a type library version; S_FALSE when it was not registered.
PLAT_API HRESULT PlatUnRegisterTypeLib(const GUID& libid, std::uint16_t version_major, std::uint16_t version_minor,
                                       std::uint32_t lcid);
// The platform subkey of a type library's registration: "win64", "win32" or "linux".
PLAT_API const char* PlatTypeLibPlatformKey();
}
