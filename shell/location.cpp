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
    std::filesystem::path path(buffer.data());
    // The loader reports the name it was given; a relative one is made absolute.
    if (path.is_relative()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute;
    }
    return path.lexically_normal().string();
}

std::string LibraryDirectory() {
    std::filesystem::path dir = std::filesystem::path(LibraryPath()).parent_path();
    std::string text = dir.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace dd
