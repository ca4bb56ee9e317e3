#pragma once
// Windows back end, inside the platform: UTF-8 to UTF-16 for the system's -W functions.
#include <string>
#include <string_view>

#include "platform/win/system.h"

namespace plat {
std::wstring WideFromUtf8(std::string_view utf8);
}  // namespace plat
