#pragma once
// Loading a library file by path, for tools that call its entry points themselves
// (self-registration), and where the running program lives.
#include <string>

#include "platform/export.h"

namespace plat {

// The file name ending of a loadable library on this platform.
#if defined(_WIN32)
inline constexpr const char* kLibrarySuffix = ".dll";
#else
inline constexpr const char* kLibrarySuffix = ".so";
#endif

// Loads the library (UTF-8 path). nullptr on failure, with the loader's reason in why.
PLAT_API void* LoadLibraryFile(const std::string& path, std::string& why);
// An exported function of a loaded library, or nullptr.
PLAT_API void* LibrarySymbol(void* library, const char* name);
PLAT_API void FreeLibraryFile(void* library);
// The full path of the running program, "" when it cannot be told.
PLAT_API std::string ExecutablePath();

}  // namespace plat
