#pragma once
// The 24 methods, in registration and dispatch order: their attributes, the locals of
// their bodies and the body itself (methods/runner.h runs it). ComputeMethodValidity
// answers the Validity the object holds; no method writes it.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/item_def.h"

namespace dd {

namespace methods {
class Body;
}

// One local of a body. The host receives them, keyed by name, in table order.
struct LocalDef {
    enum class Kind { Buffer, Integer, Ids };
    std::string_view name;
    Kind kind;
    int32 value;  // Buffer: its size; Integer: its initial value; Ids: its element count
};
constexpr LocalDef Buffer(std::string_view name, int32 size) { return {name, LocalDef::Kind::Buffer, size}; }
constexpr LocalDef Integer(std::string_view name, int32 initial = 0) { return {name, LocalDef::Kind::Integer, initial}; }
constexpr LocalDef IdArray(std::string_view name, int32 count) { return {name, LocalDef::Kind::Ids, count}; }

// The class set is left alone.
inline constexpr int kNoClass = -1;

struct MethodDef {
    std::string_view name;
    std::string_view label;
    std::string_view help;  // empty: the method has no help text
    int class_code = kNoClass;  // else: classes 0..10 cleared, then this one set
    void (*body)(methods::Body&) = nullptr;
    std::span<const LocalDef> locals = {};
};

std::span<const MethodDef> MethodTable();

struct MethodKind {
    using Obj = IDDMethod;
    using Def = MethodDef;
    static std::span<const Def> Table() { return MethodTable(); }
    static const Def* Find(std::string_view name) { return FindByName(Table(), name); }
    // Label, help where there is one, then the class set.
    static void Fill(const ItemCall& call, const Def& def, Obj* obj);
};

}  // namespace dd
