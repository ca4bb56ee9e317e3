#pragma once
// A menu tree as a host shows it: the menu computed through the component under the
// session's current values, its entries with labels in one language, qualifiers, values
// with units, and the diagnostics reported while each entry was built. `ddhost menu`
// prints it; `ddhost serve` sends it to the page.
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/session/language.h"

namespace ddsession {
class HostSession;
}

namespace ddviews {

using ddsession::HostSession;
using ddsession::Language;

struct MenuTreeOptions {
    int depth = -1;  // submenus opened below the starting menu; -1: no limit
    // When set, receives the variables whose current values the menus' conditions and
    // references read while they were computed.
    std::set<std::string>* read = nullptr;
};

// The tree of `name` (format of `ddhost menu --json`'s "menu" member). The session has
// its passes run and its lookup items computed.
nlohmann::ordered_json BuildMenuTree(HostSession& session, Language language, const std::string& name,
                                     const MenuTreeOptions& options = {});

// Each variable as an entry with the display-value qualifier shows it: name, label,
// value, shown (enumeration text or formatted number, with the unit) and unit.
nlohmann::ordered_json ShowVariables(HostSession& session, Language language, const std::vector<std::string>& names);

}  // namespace ddviews
