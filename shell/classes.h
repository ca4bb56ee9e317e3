#pragma once
// The library's two creatable classes, listed once: the class factories and the
// self-registration both read this table.
#include <span>

#include "host/hostcomponents.h"
#include "provider/data_model.h"
#include "shell/kernel_information.h"

namespace dd {

struct ClassInfo {
    const char* name;               // the programmatic identifier is "<library>.<name>"
    CLSID clsid;
    const char* default_interface;
    IID default_iid;
    HRESULT (*create)(REFIID, void**);
};

inline constexpr ClassInfo kCreatableClasses[] = {
    {"KernelInformation", CLSID_KernelInformation, "_KernelInformation", IID__KernelInformation, &CreateKernelInformation},
    {"DDDataModel", CLSID_DDDataModel, "_DDDataModel", IID__DDDataModel, &CreateDataModel},
};

}  // namespace dd
