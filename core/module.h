#pragma once
// Object and lock counting of the component library, behind DllCanUnloadNow.
namespace dd {
void ModuleAddRef();
void ModuleRelease();
long ModuleCount();

// Held by every object of the component for its lifetime.
struct ModuleReference {
    ModuleReference() { ModuleAddRef(); }
    ModuleReference(const ModuleReference&) : ModuleReference() {}
    ~ModuleReference() { ModuleRelease(); }
};
}  // namespace dd
