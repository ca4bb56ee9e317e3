#pragma once
// Where a host finds the component library, and activation straight from that file
// (without the registry), for the tools that load the component themselves.
#include <string>

#include "platform/guid.h"
#include "platform/hresult.h"

namespace hostkit {

// The component library's file name: DDCVSK_H60650303.so (.dll on Windows).
std::string ComponentFileName();

// The component library a tool uses when given none: next to the running program (a
// build tree), else in the library folder of an installation, seen from a tool in bin/
// (bin/../lib) or from a helper program in libexec/ddhost/. The one next to the program
// when none exists.
std::string DefaultComponentLibrary();

// Loads `path` and creates `clsid` through the library's own DllGetClassObject; the
// registry is not asked. The library stays loaded for the rest of the process (objects
// of it may outlive the caller's). On failure: the HRESULT (E_FAIL when the library does
// not load or has no DllGetClassObject) and the reason in `why`.
HRESULT CreateFromLibrary(const std::string& path, REFCLSID clsid, REFIID iid, void** out, std::string& why);

}  // namespace hostkit
