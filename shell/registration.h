#pragma once
// Self-registration of the component library (layout: docs/RESOURCES.md).
#include <string>
#include <vector>

namespace dd {

struct RegistryValue {
    std::string key;
    std::string name;  // "" is the key's default value
    std::string value;
};

// Every value that registering a library at library_path writes, in writing order.
std::vector<RegistryValue> RegistrationValues(const std::string& library_path);

// The key trees that unregistering deletes whole.
std::vector<std::string> RegistrationTrees();

// The key that is deleted only when nothing but our own registration was below it:
// the library's entry under TypeLib, which other versions of the library may share.
std::string SharedTypeLibKey();

// Write or remove the registration of this loaded library. Throw plat::HrError with
// the registry's failure.
void RegisterServer();
void UnregisterServer();

}  // namespace dd
