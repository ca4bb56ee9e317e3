// Placeholder registry: the full file-backed registry replaces this.
#include "platform/registry.h"
extern "C" PLAT_API HRESULT PlatSetRegistryFile(const char*) { return E_NOTIMPL; }
