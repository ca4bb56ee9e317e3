// Windows: module resources are the PE resources of the module, compiled by windres.
// An icon group is handed out in the icon file layout that PlatCreatePictureFromIcon
// reads (the group's directory with each entry's image appended), a string as its
// UTF-8 text; every other type is the resource's bytes as stored.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/bstr.h"
#include "platform/resources.h"
#include "platform/win/text.h"

namespace {

// Guards g_converted; Find holds it while it looks up and fills the cache.
std::mutex g_mutex;
// Converted resources, kept for the life of the process so that the data stays valid.
std::map<std::tuple<HMODULE, std::string, std::uint32_t>, std::vector<std::uint8_t>> g_converted;

// The data points into the module's mapped image and stays valid only while the module is loaded.
// Returns false when the resource is missing or cannot be locked.
bool Raw(HMODULE module, const wchar_t* type, std::uint32_t id, const std::uint8_t** data, std::uint32_t* size) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return false;
    *data = static_cast<const std::uint8_t*>(LockResource(loaded));
    *size = SizeofResource(module, found);
    return *data != nullptr;
}

// Both helpers are little-endian: U16 reads two bytes, and PutU32 writes four bytes into an
// already sized vector.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Group directory: reserved, type, count (u16 each), then per image 14 bytes:
// width, height, colours, reserved (u8), planes, bit count (u16), bytes (u32), icon id (u16).
bool IconFile(HMODULE module, std::uint32_t id, std::vector<std::uint8_t>& out) {
    const std::uint8_t* group = nullptr;
    std::uint32_t group_size = 0;
    if (!Raw(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, id, &group, &group_size) || group_size < 6) return false;
    const std::uint16_t count = U16(group + 4);
    // The check needs the 6-byte header plus 14 bytes per entry; a count of 2 needs at least 34
    // bytes.
    if (group_size < 6u + 14u * count) return false;
    out.assign(group, group + 6);
    // Entries grow to 16 bytes because the file entry ends in a 4-byte image offset where the
    // group has a 2-byte id. Images start after the header and all entries: a count of 2 gives 6 +
    // 32 = 38.
    const std::size_t images_at = 6 + 16 * std::size_t(count);
    out.resize(images_at);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = group + 6 + 14 * i;
        const std::uint8_t* image = nullptr;
        std::uint32_t image_size = 0;
        // The id at entry offset 12 names the RT_ICON resource; if any one image is missing, the
        // whole group fails.
        if (!Raw(module, MAKEINTRESOURCEW(3) /* RT_ICON */, U16(entry + 12), &image, &image_size)) return false;
        const std::size_t at = 6 + 16 * std::size_t(i);
        // The first 8 bytes, from width through bit count, are copied as they are. The size comes
        // from the image resource itself, and the offset is the current output size, where the
        // image is about to be appended; the first image lands at 38.
        std::memcpy(&out[at], entry, 8);
        PutU32(out, at + 8, image_size);
        PutU32(out, at + 12, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), image, image + image_size);
    }
    return true;
}

bool StringText(HMODULE module, std::uint32_t id, std::vector<std::uint8_t>& out) {
    const wchar_t* text = nullptr;
    // With a buffer length of 0, LoadStringW stores a pointer to the resource's own read-only text
    // and returns its length. That text is not null-terminated, so n is passed as the count.
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || !text) return false;
    const std::string utf8 = plat::Utf8FromUtf16(text, static_cast<std::size_t>(n));
    out.assign(utf8.begin(), utf8.end());
    return true;
}

HRESULT Find(HMODULE module, const char* type, std::uint32_t id, const std::uint8_t** data, std::uint32_t* size) {
    if (!type || !data || !size) return E_POINTER;
    const std::string name(type);
    // Converted types are built once per module, type and id, then cached so the returned pointer
    // stays valid. A failed conversion caches nothing, so it is tried again next time.
    if (name == "ICON_GROUP" || name == "STRING") {
        std::lock_guard lock(g_mutex);
        auto key = std::make_tuple(module, name, id);
        auto it = g_converted.find(key);
        if (it == g_converted.end()) {
            std::vector<std::uint8_t> bytes;
            const bool ok = name == "STRING" ? StringText(module, id, bytes) : IconFile(module, id, bytes);
            if (!ok) return E_INVALIDARG;
            it = g_converted.emplace(key, std::move(bytes)).first;
        }
        *data = it->second.data();
        *size = static_cast<std::uint32_t>(it->second.size());
        return S_OK;
    }
    // VERSION maps to the numeric RT_VERSION; every other name is passed as a named resource type.
    const std::wstring wide_type = name == "VERSION" ? std::wstring() : plat::WideFromUtf8(name);
    const wchar_t* resource_type = name == "VERSION" ? MAKEINTRESOURCEW(16) /* RT_VERSION */ : wide_type.c_str();
    return Raw(module, resource_type, id, data, size) ? S_OK : E_INVALIDARG;
}

// Finds the module holding the address without adding a reference; null if no module contains it.
HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

}  // namespace

extern "C" {

PLAT_API HRESULT PlatFindResource(const void* address_in_module, const char* type, std::uint32_t id,
                                  const std::uint8_t** data, std::uint32_t* size) {
    HMODULE module = ModuleOf(address_in_module);
    if (!module) return E_INVALIDARG;
    return Find(module, type, id, data, size);
}

PLAT_API HRESULT PlatFindResourceInFile(const char* library_path, const char* type, std::uint32_t id,
                                        const std::uint8_t** data, std::uint32_t* size) {
    if (!library_path) return E_POINTER;
    // Loaded as data only. The module is not freed here, so the pointers returned into it stay
    // usable.
    HMODULE module = LoadLibraryExW(plat::WideFromUtf8(library_path).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return E_FAIL;
    return Find(module, type, id, data, size);
}

PLAT_API HRESULT PlatModulePath(const void* address_in_module, char* buffer, std::uint32_t size) {
    if (!buffer) return E_POINTER;
    HMODULE module = ModuleOf(address_in_module);
    if (!module) return E_FAIL;
    std::vector<wchar_t> wide(32768);
    const DWORD n = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    // A path that fills the 32768-character buffer may be cut off, so it is treated as a failure.
    if (n == 0 || n >= wide.size()) return E_FAIL;
    const std::string utf8 = plat::Utf8FromUtf16(wide.data(), n);
    // The size must include the null: a 10-byte path needs at least 11.
    if (utf8.size() + 1 > size) return E_INVALIDARG;
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return S_OK;
}

}  // extern "C"
