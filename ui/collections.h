#pragma once
// The collections, in registration and dispatch order.
#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDCollection>> CollectionTable();

struct CollectionKind : TableKind<IDDCollection, CollectionTable> {};

}  // namespace dd
