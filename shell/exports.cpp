// The library's entry points: class objects, unloading, self-registration and the
// resource table. Nothing else of the library is visible from outside.
#include <atomic>

#include "host/hostcomponents.h"
#include "platform/check.h"
#include "platform/export.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "core/module.h"
#include "shell/classes.h"
#include "shell/registration.h"
#include "shell/resource_table.h"

namespace dd {
namespace {

using CreateFn = HRESULT (*)(REFIID, void**);

// Server locks taken through IClassFactory::LockServer, shared by both factories.
std::atomic<long> g_locks{0};

// A class factory is an object of the library like any other: while a host holds one,
// the library stays loaded.
class ClassFactory final : public plat::Object<IClassFactory> {
public:
    explicit ClassFactory(CreateFn create) : create_(create) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(iid, out);
    }

    HRESULT STDMETHODCALLTYPE LockServer(std::int32_t lock) override {
        if (lock) {
            ++g_locks;
            ModuleAddRef();
            return S_OK;
        }
        long held = g_locks.load();
        do {
            if (held <= 0) return E_UNEXPECTED;
        } while (!g_locks.compare_exchange_weak(held, held - 1));
        ModuleRelease();
        return S_OK;
    }

private:
    CreateFn create_;
    ModuleReference module_;
};

}  // namespace
}  // namespace dd

MODULE_EXPORT HRESULT DllCanUnloadNow() { return dd::ModuleCount() == 0 ? S_OK : S_FALSE; }

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    dd::CreateFn create = nullptr;
    for (const auto& c : dd::kCreatableClasses) {
        if (clsid == c.clsid) create = c.create;
    }
    if (!create) return CLASS_E_CLASSNOTAVAILABLE;
    return plat::Boundary("DDCVSK_H60650303", [&] {
        auto factory = plat::Make<dd::ClassFactory>(create);
        plat::Check(factory->QueryInterface(iid, out), "class factory QueryInterface");
    });
}

MODULE_EXPORT HRESULT DllRegisterServer() {
    return plat::Boundary("DDCVSK_H60650303", [] { dd::RegisterServer(); });
}

MODULE_EXPORT HRESULT DllUnregisterServer() {
    return plat::Boundary("DDCVSK_H60650303", [] { dd::UnregisterServer(); });
}

MODULE_EXPORT const PlatResourceTable* PlatModuleResources() { return &dd::kModuleResources; }

