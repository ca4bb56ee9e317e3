#pragma once
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/hresult.h"

// File-backed hierarchical registry: keys are paths separated by '\' (compared
// exactly), each key holds named string values ("" is the default value).
// The host tool chooses the file with PlatSetRegistryFile before anything else; every
// operation loads the file, and every change writes it back at once (atomically, via a
// temporary file and rename). A file that cannot be parsed is an error
// (E_REGISTRY_FILE with error info naming the file and line), never a silent reset.
extern "C" {
PLAT_API HRESULT PlatSetRegistryFile(const char* path);
// Creates the key and its parents and sets a value.
PLAT_API HRESULT PlatRegSetValue(const char* key, const char* name, const char* value);
// Deletes a key with all its subkeys and values. S_FALSE when it did not exist.
PLAT_API HRESULT PlatRegDeleteTree(const char* key);
}

namespace plat {
// Reads a value; S_FALSE (and value untouched) when key or value is absent.
PLAT_API HRESULT RegGetValue(const std::string& key, const std::string& name, std::string& value);
// Direct subkey names of a key, sorted; "" lists the top-level keys. S_FALSE (and an
// empty list) when the key is absent.
PLAT_API HRESULT RegSubKeys(const std::string& key, std::vector<std::string>& names);
// The current registry file ("" before PlatSetRegistryFile).
PLAT_API std::string RegistryFile();
}  // namespace plat
