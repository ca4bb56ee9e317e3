// Type libraries on this platform: no registration service (see platform/typelib.h).
#include "platform/typelib.h"

extern "C" {
PLAT_API HRESULT PlatRegisterTypeLib(const char*, const char*) { return S_FALSE; }
PLAT_API HRESULT PlatUnRegisterTypeLib(const GUID&, std::uint16_t, std::uint16_t, std::uint32_t) { return S_FALSE; }
PLAT_API const char* PlatTypeLibPlatformKey() { return "linux"; }
}
