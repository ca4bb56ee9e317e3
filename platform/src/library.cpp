// Loading library files with dlopen; the program's path from /proc.
#include "platform/activation.h"
#include "platform/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace plat {

PLAT_API void* LoadLibraryFile(const std::string& path, std::string& why) {
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        why = text ? text : "unknown error";
    }
    return library;
}

// The library's own symbol: dlsym alone would also find one of a library it links.
PLAT_API void* LibrarySymbol(void* library, const char* name) { return library ? PlatOwnSymbol(library, name) : nullptr; }

PLAT_API void FreeLibraryFile(void* library) {
    if (library) dlclose(library);
}

PLAT_API std::string ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace plat
