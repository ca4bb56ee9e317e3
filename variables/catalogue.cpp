/*
 * Joins the eight variable blocks into one catalogue. VariableBlocks fixes their order,
 * AllVariables copies them into one vector, and FindVariable scans the blocks themselves, so both
 * see the same order.
 */
#include "variables/catalogue.h"

#include <array>
#include <vector>

#include "variables/variables.h"

namespace dd::vars {

std::span<const std::span<const VarDef>> VariableBlocks() {
    // Built on first use, after every block's table is in place.
    static const std::array<std::span<const VarDef>, 8> blocks = {
        IdentityVariables(), ProcessVariables(), OutputVariables(),        SystemVariables(),
        Unit0Variable(),     ZeroDummyVariable(), InterfaceUnitVariables(), HostItemVariables(),
    };
    return blocks;
}

std::span<const VarDef> AllVariables() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<VarDef> all = [] {
        std::vector<VarDef> joined;
        for (auto block : VariableBlocks()) joined.insert(joined.end(), block.begin(), block.end());
        return joined;
    }();
    return all;
}

const VarDef* FindVariable(std::string_view name) {
    for (auto block : VariableBlocks()) {
        for (const auto& def : block) {
            // The first match in block order wins; nullptr when no block holds the name.
            if (def.name == name) return &def;
        }
    }
    return nullptr;
}

}  // namespace dd::vars
