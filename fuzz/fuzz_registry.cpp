// The registry file: whatever it holds, reads answer or fail with an error (never a
// crash), and a change either is refused or leaves a file that reads back with the
// change in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("registry", std::string_view(reinterpret_cast<const char*>(data), size));
    if (FAILED(PlatSetRegistryFile(path.c_str()))) fuzz::Fail("fuzz_registry", "the registry file is refused");

    std::vector<std::string> keys;
    const HRESULT listed = plat::RegSubKeys("", keys);
    std::string value;
    for (const auto& key : keys) {
        std::vector<std::string> below;
        (void)plat::RegSubKeys(key, below);
        (void)plat::RegGetValue(key, "", value);
        for (const auto& sub : below) (void)plat::RegGetValue(key + "\\" + sub, "", value);
    }
    (void)plat::RegGetValue("CLSID\\{790E5C91-EC81-4DBB-9653-400CAFD9CA25}\\InprocServer32", "", value);

    // A change, in a transaction with a second one, then the tree removed again.
    bool had = false;
    for (const auto& key : keys) had = had || key == "Fuzz";
    if (!had && SUCCEEDED(PlatRegBeginTransaction())) {
        const HRESULT set = PlatRegSetValue("Fuzz\\Key", "name", "value\tand more");
        (void)PlatRegSetValue("Fuzz\\Other", "", "");
        const HRESULT committed = PlatRegCommitTransaction();
        if (SUCCEEDED(set) && SUCCEEDED(committed)) {
            std::string back;
            if (plat::RegGetValue("Fuzz\\Key", "name", back) != S_OK || back != "value\tand more") {
                fuzz::Fail("fuzz_registry", "a committed value does not read back");
            }
            if (FAILED(PlatRegDeleteTree("Fuzz"))) fuzz::Fail("fuzz_registry", "a written file refuses a change");
            if (SUCCEEDED(listed)) {
                std::vector<std::string> again;
                (void)plat::RegSubKeys("", again);
                if (again != keys) fuzz::Fail("fuzz_registry", "adding and removing a key changed the other keys");
            }
        }
    }
    return 0;
}
