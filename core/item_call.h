#pragma once
// The component's thin layer over host calls: every failed HRESULT becomes a
// plat::HrError, objects a lookup did not deliver fail with "object not set" when used,
// and new host objects come from the host's class factories.
#include <cstdint>
#include <string_view>

#include "host/classids.h"
#include "host/hostcomponents.h"
#include "host/methodservices.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/check.h"
#include "platform/comptr.h"
#include "platform/variant.h"

namespace dd {

using plat::Bstr;
using plat::Check;
using plat::ComPtr;
using plat::Variant;

// What every item procedure receives.
struct ItemCall {
    IDDKernel* kernel;
    IDDComponentModel* model;
};

inline VARIANT_BOOL VBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// A new host object of the class, asked for interface T.
template <class T>
ComPtr<T> New(REFCLSID clsid) {
    ComPtr<T> p;
    Check(PlatCreateInstance(clsid, nullptr, plat::IidOf<T>(), reinterpret_cast<void**>(p.Put())), "object creation");
    if (!p) throw plat::HrError(E_POINTER, "the host created no object");
    return p;
}

// A new reference initialised with (name, kind).
inline ComPtr<IDDItemRef> NewRef(std::string_view name, int32 kind) {
    auto ref = New<IDDItemRef>(CLSID_DDItemRef);
    Check(ref->Init(Bstr(name).get(), kind), "ItemRef.Init");
    return ref;
}

// Reads a variable's current value; a variable the kernel did not deliver fails here.
inline Variant ValueOf(const ComPtr<IDDVariable>& var, std::string_view name) {
    if (!var) plat::NotSet("variable " + std::string(name));
    Variant v;
    Check(var->get_Value(v.put()), "Variable.Value");
    return v;
}

// Looks a variable up through the kernel, with a reference of its own.
inline ComPtr<IDDVariable> LookupVariable(const ItemCall& ctx, std::string_view name) {
    if (!ctx.kernel) plat::NotSet("kernel");
    auto ref = NewRef(name, 0);
    ComPtr<IDDVariable> var;
    Check(ctx.kernel->Variable(ref.Get(), var.Put()), "Kernel.Variable");
    return var;
}

// One lookup and one read: the current value of the named variable.
inline Variant CurrentValue(const ItemCall& ctx, std::string_view name) {
    return ValueOf(LookupVariable(ctx, name), name);
}

template <class T>
T* Used(const ComPtr<T>& p, const char* what) { return plat::Use(p, what); }

}  // namespace dd
