#pragma once
#include <string>

#include "platform/export.h"
#include "platform/hresult.h"

// Per-thread error information: set by a component when an operation fails, read by
// the caller right after the failing call.
namespace plat {

struct ErrorInfo {
    HRESULT code = S_OK;
    std::string source;
    std::string description;
};

PLAT_API void SetErrorInfo(HRESULT code, const std::string& source, const std::string& description);
PLAT_API void ClearErrorInfo();
// The current thread's error info; code S_OK when none is set.
PLAT_API ErrorInfo GetErrorInfo();

}  // namespace plat
