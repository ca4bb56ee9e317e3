#pragma once
// The library's resource table, generated from shell/resources at build time and
// handed out by the PlatModuleResources export (formats: docs/RESOURCES.md).
#include "platform/resources.h"

namespace dd {
extern const PlatResourceTable kModuleResources;
}  // namespace dd
