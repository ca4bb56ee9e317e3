#pragma once
// Where this library was loaded from, asked anew on every call.
#include <filesystem>
#include <string>

namespace dd {
// The system's path separator: '/' or '\\'.
inline constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
// The absolute path of the loaded component library. Throws plat::HrError when the
// platform cannot tell.
std::string LibraryPath();
// Its directory, without a trailing separator.
std::string LibraryDirectory();
}  // namespace dd
