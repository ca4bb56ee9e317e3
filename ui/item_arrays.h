#pragma once
// The item arrays, in registration and dispatch order.
#include <vector>

#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDItemArray>> ItemArrayTable();

struct ItemArrayKind : TableKind<IDDItemArray, ItemArrayTable> {};

// The conditions of the conditional elements (dynamic_variables), for checks of the table.
std::vector<const char*> ItemArrayConditions();

}  // namespace dd
