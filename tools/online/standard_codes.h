#pragma once
// The response codes that mean the same for every HART command, with their standard
// texts. A command's own list in the description wins where it names the code.
#include "tools/online/description.h"

namespace ddonline {

// The standard meaning of a response code; nullptr when the code has none (its meaning
// is command-specific).
const ResponseCodeInfo* StandardCode(int code);

}  // namespace ddonline
