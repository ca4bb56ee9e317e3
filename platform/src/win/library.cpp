// Windows: loading library files with LoadLibraryW; the program's path from the system.
#include "platform/library.h"

#include <vector>

#include "platform/bstr.h"
#include "platform/win/text.h"

namespace plat {

// Returns null on failure and sets why to the system error code; on success why is left as it was.
// The caller owns the handle and releases it with FreeLibraryFile.
PLAT_API void* LoadLibraryFile(const std::string& path, std::string& why) {
    HMODULE library = LoadLibraryW(WideFromUtf8(path).c_str());
    if (!library) why = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

PLAT_API void* LibrarySymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

PLAT_API void FreeLibraryFile(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

PLAT_API std::string ExecutablePath() {
    std::vector<wchar_t> buffer(512);
    for (;;) {
        // When the path is cut off, GetModuleFileNameW returns the full buffer size, so n equal to
        // the size means try again with more room.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Utf8FromUtf16(buffer.data(), n);
        // The buffer doubles from 512 through 1024 and so on up to 32768; if a path still fills
        // 32768 characters, an empty string is returned.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace plat
