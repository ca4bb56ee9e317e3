#pragma once
// Refresh and unit relations: two fixed tables of variable names, in registration and
// dispatch order. Nothing depends on current values; every reference names a variable.
//
// Name lists are written as one text of names separated by blanks, in list order.
#include <algorithm>
#include <span>
#include <string_view>

#include "core/item_call.h"

namespace dd {

// After a watch variable was written, the update variables must be read again.
struct RefreshRelationDef {
    std::string_view name;
    std::string_view watch;   // names, blank-separated
    std::string_view update;  // names, blank-separated
};

// The unit variable's value is the unit of each listed variable.
struct UnitRelationDef {
    std::string_view name;
    std::string_view unit;
    std::string_view variables;  // names, blank-separated
};

struct RefreshRelationKind {
    using Obj = IDDRefreshRelation;
    using Def = RefreshRelationDef;
    static std::span<const Def> Table();
    static const Def* Find(std::string_view name);
    static void Fill(const ItemCall& call, const Def& def, Obj* obj);
};

struct UnitRelationKind {
    using Obj = IDDUnitRelation;
    using Def = UnitRelationDef;
    static std::span<const Def> Table();
    static const Def* Find(std::string_view name);
    static void Fill(const ItemCall& call, const Def& def, Obj* obj);
};

// Calls `each` with every name of a blank-separated list, in order.
template <class F>
constexpr void ForEachName(std::string_view names, F&& each) {
    std::size_t pos = 0;
    while (pos < names.size()) {
        const std::size_t end = std::min(names.find(' ', pos), names.size());
        if (end > pos) each(names.substr(pos, end - pos));
        pos = end + 1;
    }
}

}  // namespace dd
