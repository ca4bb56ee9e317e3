// A menu tree as a host shows it, built through the component (menu_tree.h).
#include "tools/views/menu_tree.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/bstr.h"
#include "tools/session/session.h"
#include "tools/views/values.h"

namespace ddviews {

namespace {

using hostkit::Impl;
using ddsession::Failure;
using ddsession::FormatCode;
using ddsession::Outcome;
using ddsession::SelectLanguage;
using json = nlohmann::ordered_json;
using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// Turns a qualifier code into its name. Codes other than 0 and 1 become "qualifier N", so 7 gives
// "qualifier 7" and an unknown code still appears in the entry's list.
std::string QualifierName(int32 code) {
    switch (code) {
        case 0: return "display value";
        case 1: return "read only";
        default: return fmt::format("qualifier {}", code);
    }
}

// A display format such as ".4f", "8.3f" or "d" applied to a number; nullopt when the
// format has another shape (the value is then shown as it is).
std::optional<std::string> FormatNumber(double value, const std::optional<std::string>& display) {
    // Each pattern accepts only an optional width and precision followed by one conversion letter,
    // so the display text forms the whole conversion of a printf format. "8.3f" matches `real`,
    // "4x" matches `integer`, and "8.3d" matches neither.
    static const std::regex real(R"([0-9]{0,2}(\.[0-9]{1,2})?[feEgG])");
    static const std::regex integer(R"([0-9]{0,2}[duxX])");
    if (!display) return std::nullopt;
    char text[400];
    // A real format is applied to the double directly. For example, ".4f" with 3.14159 builds
    // "%.4f" and gives "3.1416".
    if (std::regex_match(*display, real)) {
        std::snprintf(text, sizeof text, ("%" + *display).c_str(), value);
        return text;
    }
    // An integer format needs a finite value whose rounding fits a long long; 9.2e18 lies just
    // under 2^63. An "ll" length modifier is put before the letter so the conversion matches the
    // rounded value. For example, "4x" with 255.4 builds "%4llx" and gives "  ff".
    if (std::regex_match(*display, integer) && std::isfinite(value) && std::fabs(value) < 9.2e18) {
        const std::string conversion = "%" + display->substr(0, display->size() - 1) + "ll" + display->back();
        std::snprintf(text, sizeof text, conversion.c_str(), static_cast<long long>(std::llround(value)));
        return text;
    }
    // Any other shape reaches this line, and so does an integer format given an infinite, NaN or
    // too-large value. The caller then prints the number as it is.
    return std::nullopt;
}

// The tree of one menu and everything below it, built through the component.
class MenuTree {
public:
    // LearnUnits runs here, so unitVariableOf_ is filled before Build or Variable reads any unit.
    MenuTree(HostSession& session, Language language, int depth, std::set<std::string>* read)
        : session_(session), host_(session.host()), language_(language), depth_(depth), read_(read) {
        LearnUnits();
    }

    json Build(const std::string& name) {
        // `path` holds the menus open on the current branch, so a menu that refers back to one
        // above it is not expanded again.
        std::set<std::string> path;
        return MenuJson(name, 0, path);
    }

    // A variable as an entry with the display-value qualifier shows it.
    json Variable(const std::string& name) {
        json e = json{{"name", name}};
        // The variable is looked up among the published ones, not computed. When none is
        // published, the label falls back to the name, and PutValue still reads the host's current
        // value.
        auto* variable = Impl<hostkit::Variable>(host_.Published(name, kKindVariable));
        e["label"] = Shown(variable ? variable->label() : std::nullopt, name);
        PutValue(e, name, variable);
        return e;
    }

private:
    // Holds the computed menu and its outcome, with the outcome's diagnostics split between the
    // menu itself and its entries by their position in the call log.
    struct ComputedMenu {
        ComPtr<IDDMenu> menu;
        Outcome outcome;
        std::vector<std::string> ownDiagnostics;                  // reported before the first entry
        std::map<std::size_t, std::vector<std::string>> perEntry;  // by entry position
    };

    // Which unit variable gives each variable its unit, from the unit relations.
    void LearnUnits() {
        // Each unit relation in the catalog is computed. A relation without a unit variable or
        // variable list, or whose unit reference has no name, is skipped. emplace keeps the first
        // unit variable for a variable named by several relations.
        for (const auto& e : host_.catalogEntries(kKindUnitRelation)) {
            auto [relation, outcome] = session_.Compute(&IDDDataModel::ComputeUnitSpecifier, session_.Fresh<IDDUnitRelation>(), e.name);
            auto* own = Impl<hostkit::UnitRelation>(relation);
            if (!own || !own->unitVariable() || !own->variables()) continue;
            auto unit = hostkit::RefName(own->unitVariable()->Get());
            if (!unit) continue;
            for (const auto& name : hostkit::RefNames(own->variables()->Get())) unitVariableOf_.emplace(name, *unit);
        }
    }

    // Computes a menu with the host's call log on, so that each diagnostic can be given
    // to the entry that was being built when it was reported.
    ComputedMenu ComputeMenu(const std::string& name) {
        auto& log = host_.log();
        // The log's enabled state is saved in `was` and restored after each computation, so the
        // caller's logging setting survives.
        const bool was = log.enabled();
        ComputedMenu out;
        // With `read_` set, the log is always needed to see which variables were read, so the
        // quiet first computation is skipped.
        if (!read_) {
            // Most menus report nothing: computed with the log off first (formatting every
            // line costs more than the computation), and again with it on only when there
            // are diagnostics to place. A computation leaves nothing behind but the
            // variables it had computed on demand, which the second finds published.
            log.Clear();
            log.Disable();
            std::tie(out.menu, out.outcome) =
                session_.Compute(&IDDDataModel::ComputeMenuAttrs, session_.Fresh<IDDMenu>(), name);
            log.Enable(was);
            log.Clear();
            if (out.outcome.diagnostics.empty()) return out;
            // Otherwise the first result is discarded, and the logged computation below replaces
            // it completely.
            out = ComputedMenu{};
        }
        log.Clear();
        log.Enable();
        std::tie(out.menu, out.outcome) = session_.Compute(&IDDDataModel::ComputeMenuAttrs, session_.Fresh<IDDMenu>(), name);
        log.Enable(was);
        // `entries` counts the menu entries created so far. A report goes to the latest entry, or
        // to the menu itself when none exists yet. For example, the log lines "new MenuItem", "new
        // MenuItem", "Diagnostics.Report(...)" put the first diagnostic in perEntry[1].
        std::size_t entries = 0;
        std::size_t reported = 0;
        for (const auto& line : log.lines()) {
            if (read_ && line.rfind("Kernel.Variable(", 0) == 0 && line.back() == ')') {
                // Strips the 16-character prefix "Kernel.Variable(" and the closing parenthesis,
                // so "Kernel.Variable(PV)" gives "PV".
                read_->insert(line.substr(16, line.size() - 17));
            } else if (line == "new MenuItem" || line.rfind("new MenuItem -> ", 0) == 0) {
                ++entries;
            } else if (line.rfind("Diagnostics.Report(", 0) == 0 && reported < out.outcome.diagnostics.size()) {
                const std::string& text = out.outcome.diagnostics[reported++];
                if (entries == 0) {
                    out.ownDiagnostics.push_back(text);
                } else {
                    out.perEntry[entries - 1].push_back(text);
                }
            }
        }
        log.Clear();
        // Diagnostics that had no Report line in the log stay with the menu's own.
        for (; reported < out.outcome.diagnostics.size(); ++reported) {
            out.ownDiagnostics.push_back(out.outcome.diagnostics[reported]);
        }
        return out;
    }

    std::string Shown(const std::optional<std::string>& label, const std::string& name) const {
        // Without a label the entry shows the bare name, for example "PV". Otherwise it shows the
        // label's text in the chosen language.
        if (!label) return name;
        return SelectLanguage(*label, language_);
    }

    static void PutFailure(json& out, const Outcome& outcome) {
        if (outcome.failure) {
            out["error"] = json{{"code", FormatCode(outcome.failure->code)}, {"description", outcome.failure->description}};
        }
    }

    json MenuJson(const std::string& name, int level, std::set<std::string>& path) {
        // Recurses through EntryJson. The name is in `path` only while its entries are built, so
        // the same submenu can be expanded on separate branches but never inside itself.
        ComputedMenu computed = ComputeMenu(name);
        json m = json{{"name", name}};
        auto* menu = Impl<hostkit::Menu>(computed.menu);
        m["label"] = Shown(menu ? menu->label() : std::nullopt, name);
        if (!computed.ownDiagnostics.empty()) m["diagnostics"] = computed.ownDiagnostics;
        PutFailure(m, computed.outcome);
        json entries = json::array();
        path.insert(name);
        if (menu && menu->items()) {
            if (auto* list = Impl<hostkit::MenuItemList>(menu->items()->Get())) {
                for (std::size_t i = 0; i < list->items().size(); ++i) {
                    // Entry i takes the diagnostics logged while the i-th entry was built; an
                    // entry without any gets an empty list.
                    const auto found = computed.perEntry.find(i);
                    entries.push_back(EntryJson(Impl<hostkit::MenuItem>(list->items()[i]),
                                                found == computed.perEntry.end() ? std::vector<std::string>{} : found->second,
                                                level, path));
                }
            }
        }
        path.erase(name);
        m["entries"] = std::move(entries);
        return m;
    }

    json EntryJson(hostkit::MenuItem* entry, const std::vector<std::string>& diagnostics, int level,
                   std::set<std::string>& path) {
        // An entry without a usable reference gets "reference": null and a placeholder label. It
        // returns after its qualifiers and diagnostics, with no value or submenu.
        json e = json::object();
        std::optional<std::string> name;
        std::optional<int32> kind;
        if (entry && entry->reference() && entry->reference()->Get()) {
            name = hostkit::RefName(entry->reference()->Get());
            kind = hostkit::RefKind(entry->reference()->Get());
        }
        json qualifiers = json::array();
        bool displayValue = false;
        if (entry) {
            for (int32 code : entry->qualifiers().InOrder()) {
                qualifiers.push_back(QualifierName(code));
                // Only a qualifier of code 0 lets a variable entry carry its value.
                displayValue = displayValue || code == 0;
            }
        }
        if (!name || !kind) {
            e["reference"] = nullptr;
            e["label"] = "(no reference)";
        } else {
            e["kind"] = KindName(*kind);
            e["name"] = *name;
        }
        e["qualifiers"] = std::move(qualifiers);
        if (!diagnostics.empty()) e["diagnostics"] = diagnostics;
        if (!name || !kind) return e;

        switch (*kind) {
            case kKindVariable: {
                auto* variable = Impl<hostkit::Variable>(host_.Published(*name, kKindVariable));
                e["label"] = Shown(variable ? variable->label() : std::nullopt, *name);
                if (displayValue) PutValue(e, *name, variable);
                break;
            }
            case kKindMethod: {
                auto [method, outcome] = session_.Compute(&IDDDataModel::ComputeMethodAttrs, session_.Fresh<IDDMethod>(), *name);
                auto* own = Impl<hostkit::Method>(method);
                e["label"] = Shown(own ? own->label() : std::nullopt, *name);
                PutFailure(e, outcome);
                break;
            }
            case kKindMenu: {
                // A menu already on the path is shown unexpanded. A depth_ of -1 turns the depth
                // check off. With depth_ 1, submenus of the starting menu (level 0) expand, but
                // theirs (level 1) do not.
                if (path.count(*name)) {
                    e["label"] = LabelOfMenu(*name);
                    e["expanded"] = false;
                    e["why"] = "already open above";
                } else if (depth_ >= 0 && level >= depth_) {
                    e["label"] = LabelOfMenu(*name);
                    e["expanded"] = false;
                    e["why"] = "depth";
                } else {
                    json sub = MenuJson(*name, level + 1, path);
                    // An expanded entry takes its label from the submenu it built. An unexpanded
                    // one uses LabelOfMenu, which computes the menu just for its label.
                    e["label"] = sub["label"];
                    e["menu"] = std::move(sub);
                }
                break;
            }
            default: e["label"] = *name;
        }
        return e;
    }

    std::string LabelOfMenu(const std::string& name) {
        // Computed without the call log; the outcome is dropped.
        auto [menu, outcome] =
            session_.Compute(&IDDDataModel::ComputeMenuAttrs, session_.Fresh<IDDMenu>(), name);
        auto* own = Impl<hostkit::Menu>(menu);
        return Shown(own ? own->label() : std::nullopt, name);
    }

    // The enumeration text of `value` in a variable's computed type, in the language.
    std::optional<std::string> EnumText(hostkit::Variable* variable, const Variant& value) const {
        if (!variable || !variable->typeInfo()) return std::nullopt;
        auto* type = Impl<hostkit::VarType>(variable->typeInfo());
        if (!type) return std::nullopt;
        // The value is compared with each enumeration code. A comparison that cannot be made, a
        // mismatch, or a match without a description moves on; the first described match wins.
        for (const auto& [code, item] : type->enums()) {
            auto c = plat::CompareWithInt(value.raw(), code);
            if (!c || *c != 0) continue;
            auto* e = Impl<hostkit::EnumValue>(item);
            if (e && e->description()) return SelectLanguage(*e->description(), language_);
        }
        return std::nullopt;
    }

    // The unit text: the current unit code of the variable's unit relation, else its
    // constant unit.
    std::optional<std::string> UnitText(const std::string& name, hostkit::Variable* variable) const {
        // The unit variable's current value is looked up among its own enumeration texts. When it
        // has no value or no matching text, the variable's constant unit is used instead.
        if (auto u = unitVariableOf_.find(name); u != unitVariableOf_.end()) {
            if (auto code = host_.Value(u->second)) {
                auto* unit = Impl<hostkit::Variable>(host_.Published(u->second, kKindVariable));
                if (auto text = EnumText(unit, *code)) return text;
            }
        }
        if (variable && variable->constantUnit() && !variable->constantUnit()->empty()) {
            return SelectLanguage(*variable->constantUnit(), language_);
        }
        return std::nullopt;
    }

    void PutValue(json& e, const std::string& name, hostkit::Variable* variable) const {
        auto value = host_.Value(name);
        // A missing or empty value gives null and "(no value)", with no unit.
        if (!value || value->is_empty()) {
            e["value"] = nullptr;
            e["shown"] = "(no value)";
            return;
        }
        e["value"] = VariantJson(*value);
        std::string shown;
        // Enumeration text comes first, then a formatted number for values that are not text, then
        // text as it is, then repr. The VT_BSTR check keeps a string that reads as a number as
        // text.
        if (auto text = EnumText(variable, *value)) {
            shown = *text;
        } else if (auto number = value->number(); number && value->type() != VT_BSTR) {
            std::optional<std::string> display;
            if (variable && variable->typeInfo()) {
                if (auto* type = Impl<hostkit::VarType>(variable->typeInfo())) display = type->displayFormat();
            }
            // When FormatNumber gives nullopt, fmt's shortest form is used, so 2.5 becomes "2.5".
            shown = FormatNumber(*number, display).value_or(fmt::format("{}", *number));
            shown.erase(0, shown.find_first_not_of(' '));  // widths of the display format pad on the left
        } else if (value->type() == VT_BSTR) {
            shown = std::string(plat::View(value->raw().bstrVal));
        } else {
            shown = value->repr();
        }
        // A unit found here is both stored in its own member and appended after a space, so "2.5"
        // with unit "bar" shows as "2.5 bar".
        if (auto unit = UnitText(name, variable)) {
            e["unit"] = *unit;
            shown += " " + *unit;
        }
        e["shown"] = shown;
    }

    HostSession& session_;
    hostkit::Host& host_;
    Language language_;
    int depth_;
    std::set<std::string>* read_;
    std::map<std::string, std::string> unitVariableOf_;
};

}  // namespace

json ShowVariables(HostSession& session, Language language, const std::vector<std::string>& names) {
    // Depth 0 and no read set; Variable never computes a menu, so neither has any effect here.
    MenuTree tree(session, language, 0, nullptr);
    json out = json::array();
    for (const auto& name : names) out.push_back(tree.Variable(name));
    return out;
}

json BuildMenuTree(HostSession& session, Language language, const std::string& name, const MenuTreeOptions& options) {
    // The depth and read set pass straight to the tree; a null read set lets quiet menus skip the
    // logged computation.
    MenuTree tree(session, language, options.depth, options.read);
    return tree.Build(name);
}

}  // namespace ddviews
