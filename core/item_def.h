#pragma once
// The shape every item kind shares: a table in registration order that holds each name
// once and serves both the registration pass and the dispatch, an exact first-match
// lookup, and a fill that writes one entry into a host object.
//
// Each kind folder exposes a kind struct the provider dispatches through:
//
//   struct CommandKind {
//       using Obj = IDDCommand;                          // the host object it fills
//       using Def = CommandDef;                          // one table entry
//       static std::span<const Def> Table();             // registration order
//       static const Def* Find(std::string_view name);   // exact, case-sensitive, first match
//       static void Fill(const ItemCall&, const Def&, Obj*);
//   };
//
// Kinds whose entries are a name and a procedure use ItemDef and TableKind.
#include <span>
#include <string_view>

#include "core/item_call.h"

namespace dd {

template <class Obj>
using Fill = void (*)(const ItemCall&, Obj*);

template <class Obj>
struct ItemDef {
    std::string_view name;
    Fill<Obj> fill = nullptr;  // nullptr: the item has no attributes to write
};

// First entry whose name equals `name` exactly (whole string, case-sensitive).
template <class Def>
const Def* FindByName(std::span<const Def> table, std::string_view name) {
    for (const auto& def : table) {
        if (def.name == name) return &def;
    }
    return nullptr;
}

// The kind struct of a table of ItemDef entries.
template <class ObjT, std::span<const ItemDef<ObjT>> (*TableOf)()>
struct TableKind {
    using Obj = ObjT;
    using Def = ItemDef<ObjT>;
    static std::span<const Def> Table() { return TableOf(); }
    static const Def* Find(std::string_view name) { return FindByName(Table(), name); }
    static void Fill(const ItemCall& call, const Def& def, Obj* obj) {
        if (def.fill) def.fill(call, obj);
    }
};

}  // namespace dd
