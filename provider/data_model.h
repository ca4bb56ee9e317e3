#pragma once
#include "host/hostcomponents.h"

namespace dd {
// Creates a new DDDataModel object and answers the asked interface.
HRESULT CreateDataModel(REFIID iid, void** out);
}  // namespace dd
