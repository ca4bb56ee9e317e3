#pragma once
// The methods, in registration and dispatch order: each with the procedure that writes
// its attributes and its body. ComputeMethodValidity answers the Validity the object
// holds; no method writes it.
#include "core/item_def.h"

namespace dd {

// A method body receives the arguments of ExecuteMethodBody unchanged.
using MethodBody = void (*)(const ItemCall&, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort);

struct MethodDef {
    std::string_view name;
    Fill<IDDMethod> attributes = nullptr;
    MethodBody body = nullptr;
};

std::span<const MethodDef> MethodTable();

struct MethodKind {
    using Obj = IDDMethod;
    using Def = MethodDef;
    static std::span<const Def> Table() { return MethodTable(); }
    static const Def* Find(std::string_view name) { return FindByName(Table(), name); }
    static void Fill(const ItemCall& call, const Def& def, Obj* obj) {
        if (def.attributes) def.attributes(call, obj);
    }
};

}  // namespace dd
