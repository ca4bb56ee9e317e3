#pragma once
// The refresh relations and the unit relations, each in registration and dispatch order.
#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDRefreshRelation>> RefreshRelationTable();
std::span<const ItemDef<IDDUnitRelation>> UnitRelationTable();

struct RefreshRelationKind : TableKind<IDDRefreshRelation, RefreshRelationTable> {};
struct UnitRelationKind : TableKind<IDDUnitRelation, UnitRelationTable> {};

}  // namespace dd
