#pragma once
// The item arrays, in registration and dispatch order.
#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDItemArray>> ItemArrayTable();

struct ItemArrayKind : TableKind<IDDItemArray, ItemArrayTable> {};

}  // namespace dd
