#pragma once
// The menus, in registration and dispatch order.
#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDMenu>> MenuTable();

struct MenuKind : TableKind<IDDMenu, MenuTable> {};

}  // namespace dd
