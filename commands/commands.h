#pragma once
// The commands, in registration and dispatch order.
#include "core/item_def.h"

namespace dd {

std::span<const ItemDef<IDDCommand>> CommandTable();

struct CommandKind : TableKind<IDDCommand, CommandTable> {};

}  // namespace dd
