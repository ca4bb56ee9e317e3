#pragma once
// The per-kind tables: each holds every item name of its kind once, in registration
// order, with the item's procedures. One table serves both the registration pass and
// the dispatch of its operations.
#include <span>
#include <string_view>

#include "provider/host_calls.h"

namespace dd {

template <class Obj>
using Fill = void (*)(const Context&, Obj*);

template <class Obj>
struct ItemDef {
    std::string_view name;
    Fill<Obj> fill = nullptr;  // nullptr: the item has no attributes to write yet
};

// A method body receives the five arguments of ExecuteMethodBody unchanged.
using MethodBody = void (*)(const Context&, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort);

struct MethodDef {
    std::string_view name;
    Fill<IDDMethod> attributes = nullptr;
    Fill<IDDMethod> validity = nullptr;
    MethodBody body = nullptr;
};

std::span<const ItemDef<IDDCommand>> CommandTable();
std::span<const ItemDef<IDDMenu>> MenuTable();
std::span<const MethodDef> MethodTable();
std::span<const ItemDef<IDDRefreshRelation>> RefreshRelationTable();
std::span<const ItemDef<IDDUnitRelation>> UnitRelationTable();
std::span<const ItemDef<IDDItemArray>> ItemArrayTable();
std::span<const ItemDef<IDDCollection>> CollectionTable();

// First entry whose name equals `name` exactly (whole string, case-sensitive).
template <class Def>
const Def* FindByName(std::span<const Def> table, std::string_view name) {
    for (const auto& def : table) {
        if (def.name == name) return &def;
    }
    return nullptr;
}

}  // namespace dd
