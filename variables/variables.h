#pragma once
// The variable kind: the catalogue in registration order, the exact first-match lookup
// and the writer that fills a host variable.
#include <span>
#include <string_view>

#include "variables/model.h"

namespace dd::vars {

// The variable catalogue in registration order, as consecutive blocks.
std::span<const std::span<const VarDef>> VariableBlocks();
// The whole catalogue in registration order.
std::span<const VarDef> AllVariables();
// The entry of a name, or nullptr; exact, first match in registration order.
const VarDef* FindVariable(std::string_view name);

// Writers for the provider: the whole attribute set, or the validity alone.
void WriteAttributes(const ItemCall& call, const VarDef& def, IDDVariable* obj);
void WriteValidity(const ItemCall& call, const VarDef& def, IDDVariable* obj);

}  // namespace dd::vars

namespace dd {

struct VariableKind {
    using Obj = IDDVariable;
    using Def = vars::VarDef;
    static std::span<const Def> Table() { return vars::AllVariables(); }
    static const Def* Find(std::string_view name) { return vars::FindVariable(name); }
    static void Fill(const ItemCall& call, const Def& def, Obj* obj) { vars::WriteAttributes(call, def, obj); }
};

}  // namespace dd
