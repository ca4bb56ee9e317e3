#include "shell/location.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/check.h"
#include "platform/resources.h"

namespace dd {
namespace {
// Any address inside this library identifies it to the platform.
const char kAnchor = 0;

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
}  // namespace

std::string LibraryPath() {
    std::vector<char> buffer(1024);
    for (;;) {
        HRESULT hr = PlatModulePath(&kAnchor, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (hr == E_INVALIDARG && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        plat::Check(hr, "PlatModulePath");
        break;
    }
    // The platform answers UTF-8, whatever the system's narrow code page is.
    std::filesystem::path path(std::u8string(reinterpret_cast<const char8_t*>(buffer.data())));
    // The loader reports the name it was given; a relative one is made absolute.
    if (path.is_relative()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute;
    }
    return Utf8(path.lexically_normal());
}

std::string LibraryDirectory() {
    std::filesystem::path dir = std::filesystem::path(LibraryPath()).parent_path();
    std::string text = Utf8(dir);
    while (text.size() > 1 && text.back() == kPathSeparator) text.pop_back();
    return text;
}

}  // namespace dd
