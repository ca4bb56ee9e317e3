#pragma once
// The blocks of the variable catalogue, each in registration order.
#include <span>

#include "variables/writer.h"

namespace dd::vars {
std::span<const VarDef> IdentityVariables();        // 1 to 45: code tables, status, identity
std::span<const VarDef> ProcessVariables();         // 46 to 75: process values, totalizers, local units
std::span<const VarDef> OutputVariables();          // 76 to 126: current, pulse/frequency, relays
std::span<const VarDef> SystemVariables();          // 127 to 203: batching, density, display, system, options
std::span<const VarDef> Unit0Variable();            // 204
std::span<const VarDef> ZeroDummyVariable();        // 205
std::span<const VarDef> InterfaceUnitVariables();   // 206 to 230: interface unit selectors
std::span<const VarDef> HostItemVariables();        // 231 to 239: host-side items

// The conditions the writers test besides the entries' own (validity, values, formats),
// for checks of the catalogue: the handling rules (writer.cpp), the rows of the advanced
// functions (system.cpp) and the barrel definitions (process.cpp).
std::span<const char* const> HandlingConditions();
std::span<const char* const> AdvancedFunctionConditions();
std::span<const char* const> BarrelConditions();
}  // namespace dd::vars
