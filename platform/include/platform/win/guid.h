#pragma once
// GUID, IID, CLSID, REFIID, REFCLSID and their == and != are the system's own on Windows.
#include "platform/win/system.h"
