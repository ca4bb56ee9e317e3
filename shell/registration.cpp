/*
 * Registers the library's creatable classes and its embedded type library in the system registry,
 * and removes them again. RegistrationValues and RegistrationTrees describe the entries as plain
 * data built from kCreatableClasses and the library constants. RegisterServer writes those values
 * and registers the type library. UnregisterServer unregisters the type library, deletes the
 * trees, and then deletes the shared type-library key only if nothing is left in it. Each of the
 * two runs inside one plat::RegTransaction that is committed only at its end.
 */
#include "shell/registration.h"

#include <filesystem>

#include "host/hostcomponents.h"
#include "platform/check.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "shell/classes.h"
#include "shell/location.h"

namespace dd {
namespace {

constexpr const char* kLibraryName = "DDCVSK_H60650303";
constexpr GUID kLibraryId = plat::GuidLiteral("{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}");
constexpr const char* kLibraryVersion = "1.0";
// The library's locale subkey; the platform subkey that holds its path comes from the
// platform (PlatTypeLibPlatformKey).
constexpr const char* kLibraryLocaleKey = "0";
// These must agree with kLibraryVersion: "1.0" is major 1 and minor 0. They are what
// PlatUnRegisterTypeLib receives.
constexpr std::uint16_t kLibraryMajor = 1;
constexpr std::uint16_t kLibraryMinor = 0;
constexpr std::uint32_t kLibraryLocale = 1033;

// Example: the KernelInformation class gets "DDCVSK_H60650303.KernelInformation".
std::string ProgId(const ClassInfo& c) { return std::string(kLibraryName) + "." + c.name; }
std::string ClassKey(const ClassInfo& c) { return "CLSID\\" + plat::FormatGuid(c.clsid); }
std::string InterfaceKey(const ClassInfo& c) { return "Interface\\" + plat::FormatGuid(c.default_iid); }
std::string LibraryVersionKey() { return SharedTypeLibKey() + "\\" + kLibraryVersion; }

}  // namespace

std::string SharedTypeLibKey() { return "TypeLib\\" + plat::FormatGuid(kLibraryId); }

std::vector<RegistryValue> RegistrationValues(const std::string& library_path) {
    const std::string libid = plat::FormatGuid(kLibraryId);
    const std::string directory = std::filesystem::path(library_path).parent_path().string();
    // With the two classes this yields 8 values per class, 4 for the library version and 3 per
    // default interface, 26 in all.
    std::vector<RegistryValue> values;
    for (const ClassInfo& c : kCreatableClasses) {
        const std::string clsid = plat::FormatGuid(c.clsid);
        const std::string key = ClassKey(c);
        values.push_back({key, "", c.name});
        values.push_back({key + "\\InprocServer32", "", library_path});
        values.push_back({key + "\\InprocServer32", "ThreadingModel", "Apartment"});
        values.push_back({key + "\\ProgID", "", ProgId(c)});
        values.push_back({key + "\\TypeLib", "", libid});
        values.push_back({key + "\\VERSION", "", kLibraryVersion});
        values.push_back({ProgId(c), "", c.name});
        values.push_back({ProgId(c) + "\\CLSID", "", clsid});
    }
    const std::string lib = LibraryVersionKey();
    values.push_back({lib, "", kLibraryName});
    // The library path is stored under the version, locale and platform subkeys, as in
    // TypeLib\{libid}\1.0\0\<platform key>.
    values.push_back({lib + "\\" + kLibraryLocaleKey + "\\" + PlatTypeLibPlatformKey(), "", library_path});
    values.push_back({lib + "\\FLAGS", "", "0"});
    values.push_back({lib + "\\HELPDIR", "", directory});
    for (const ClassInfo& c : kCreatableClasses) {
        const std::string key = InterfaceKey(c);
        values.push_back({key, "", c.default_interface});
        values.push_back({key + "\\TypeLib", "", libid});
        values.push_back({key + "\\TypeLib", "Version", kLibraryVersion});
    }
    return values;
}

// Three trees per class plus the version key gives 7 for the two classes. The shared TypeLib key
// is not among them; UnregisterServer handles it separately.
std::vector<std::string> RegistrationTrees() {
    std::vector<std::string> trees;
    for (const ClassInfo& c : kCreatableClasses) {
        trees.push_back(ClassKey(c));
        trees.push_back(ProgId(c));
        trees.push_back(InterfaceKey(c));
    }
    trees.push_back(LibraryVersionKey());
    return trees;
}

// Each runs in one registry transaction: all of it is written, or nothing.
void RegisterServer() {
    // The path is looked up before the transaction opens, so nothing is started if LibraryPath
    // throws.
    const std::string path = LibraryPath();
    plat::RegTransaction transaction;
    for (const RegistryValue& v : RegistrationValues(path)) {
        plat::Check(PlatRegSetValue(v.key.c_str(), v.name.c_str(), v.value.c_str()), "writing the registry");
    }
    // Where the system keeps a type-library service, the embedded library is registered
    // with it too (it adds what it needs to the entries above).
    const std::string directory = std::filesystem::path(path).parent_path().string();
    plat::Check(PlatRegisterTypeLib(path.c_str(), directory.c_str()), "registering the type library");
    // Commit is reached only after every value write and the type-library registration have gone
    // through.
    transaction.Commit();
}

void UnregisterServer() {
    plat::RegTransaction transaction;
    // The type library is unregistered before the registry trees are deleted.
    plat::Check(PlatUnRegisterTypeLib(kLibraryId, kLibraryMajor, kLibraryMinor, kLibraryLocale), "removing the type library");
    for (const std::string& key : RegistrationTrees()) {
        plat::Check(PlatRegDeleteTree(key.c_str()), "deleting from the registry");
    }
    // The library's own key goes too, unless another version or a value lives there.
    const std::string shared = SharedTypeLibKey();
    std::vector<std::string> subkeys;
    plat::Check(plat::RegSubKeys(shared, subkeys), "reading the registry");
    std::string unused;
    // An S_FALSE from RegGetValue is taken to mean there is no default value. If a subkey is left,
    // such as another version, or a default value is present, the shared key is kept.
    if (subkeys.empty() && plat::RegGetValue(shared, "", unused) == S_FALSE) {
        plat::Check(PlatRegDeleteTree(shared.c_str()), "deleting from the registry");
    }
    transaction.Commit();
}

}  // namespace dd
