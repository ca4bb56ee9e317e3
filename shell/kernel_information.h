#pragma once
// KernelInformation: the device's identity for the host.
#include <cstdint>
#include <string_view>

#include "host/hostcomponents.h"

namespace dd {

// Creates a new KernelInformation object and answers the asked interface.
HRESULT CreateKernelInformation(REFIID iid, void** out);

// The menu that stands for the host's standard menu entry menu_id. nullptr when the
// entry has no menu at all (the answer is then the empty string with no string
// allocated); "" for the entries that are answered with an allocated empty string.
const char* StandardMenuName(std::int32_t menu_id);

}  // namespace dd
