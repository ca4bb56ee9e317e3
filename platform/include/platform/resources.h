#pragma once
#include <cstdint>

#include "platform/export.h"
#include "platform/hresult.h"

// Module resources: a shared library carries typed, numbered blobs in a table that it
// exports under the name "PlatModuleResources". Types are strings ("ICON_GROUP",
// "VERSION", "STRING", "TYPELIB", or custom ones such as "_IID_DDDATAMODEL").
struct PlatResource {
    const char* type;
    std::uint32_t id;
    const std::uint8_t* data;
    std::uint32_t size;
};
struct PlatResourceTable {
    std::uint32_t count;
    const PlatResource* entries;
};
using PlatModuleResourcesFn = const PlatResourceTable* (*)();

extern "C" {
// Finds a resource in the loaded module that contains `address_in_module` (any
// function or object of that module). E_INVALIDARG when absent.
PLAT_API HRESULT PlatFindResource(const void* address_in_module, const char* type, std::uint32_t id,
                                  const std::uint8_t** data, std::uint32_t* size);
// Finds a resource in a library file, loading it for the look-up. The library then stays
// loaded until the process ends, so the data stays valid.
PLAT_API HRESULT PlatFindResourceInFile(const char* library_path, const char* type, std::uint32_t id,
                                        const std::uint8_t** data, std::uint32_t* size);
// The full path of the loaded module that contains the address (UTF-8), in a buffer
// of the given size. E_FAIL when unknown; E_INVALIDARG when the buffer is too small.
PLAT_API HRESULT PlatModulePath(const void* address_in_module, char* buffer, std::uint32_t size);
}
