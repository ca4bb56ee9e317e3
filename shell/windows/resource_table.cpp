// On Windows the resources are the library's own PE resources (DDCVSK_H60650303.rc.in):
// the platform's table of embedded blobs stays empty.
#include "shell/resource_table.h"

namespace dd {
const PlatResourceTable kModuleResources = {0, nullptr};
}  // namespace dd
