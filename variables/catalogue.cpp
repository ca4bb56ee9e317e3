#include "variables/catalogue.h"

#include <array>

namespace dd::vars {

std::span<const std::span<const VarDef>> VariableBlocks() {
    // Built on first use, after every block's table is in place.
    static const std::array<std::span<const VarDef>, 8> blocks = {
        IdentityVariables(), ProcessVariables(), OutputVariables(),        SystemVariables(),
        Unit0Variable(),     ZeroDummyVariable(), InterfaceUnitVariables(), HostItemVariables(),
    };
    return blocks;
}

const VarDef* FindVariable(std::string_view name) {
    for (auto block : VariableBlocks()) {
        for (const auto& def : block) {
            if (def.name == name) return &def;
        }
    }
    return nullptr;
}

}  // namespace dd::vars
