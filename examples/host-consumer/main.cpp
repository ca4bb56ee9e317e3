// host-identity [LIBRARY]: loads the component library (default: the installed one),
// creates its KernelInformation through the library's DllGetClassObject, without a
// registry, and prints the device's name and description. Exit status 0 on success.
#include <cstdio>
#include <string>

#include "host/hostcomponents.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/library.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : COMPONENT_LIBRARY;
    std::string why;
    void* library = plat::LoadLibraryFile(path, why);
    if (!library) {
        std::fprintf(stderr, "host-identity: cannot load %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(plat::LibrarySymbol(library, "DllGetClassObject"));
    plat::ComPtr<IClassFactory> factory;
    plat::ComPtr<IKernelInformation> info;
    if (!getClass || FAILED(getClass(CLSID_KernelInformation, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IKernelInformation, reinterpret_cast<void**>(info.Put())))) {
        std::fprintf(stderr, "host-identity: %s gives no KernelInformation\n", path.c_str());
        return 1;
    }
    plat::Bstr name, description;
    if (FAILED(info->get_DeviceName(name.put())) || FAILED(info->get_DeviceDescription(description.put()))) {
        std::fprintf(stderr, "host-identity: KernelInformation failed\n");
        return 1;
    }
    std::printf("%s\n%s\n%s\n", path.c_str(), name.str().c_str(), description.str().c_str());
    // The objects go before the library could; the library stays loaded until the end.
    info = nullptr;
    factory = nullptr;
    return 0;
}
