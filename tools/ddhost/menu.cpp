// ddhost menu: a menu tree as a host shows it, under given current values and in one
// language.
#include <charconv>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "tools/ddhost/common.h"
#include "tools/ddhost/session_values.h"
#include "tools/session/language.h"
#include "tools/views/menu_tree.h"

namespace ddhost {

namespace {

using ddviews::BuildMenuTree;
using json = nlohmann::ordered_json;

// Holds the options that CLI11 fills in before the callback runs. The depth stays as text so that
// an option left out (empty) can be told apart from an explicit 0; Depth turns it into a number
// only when the command runs.
struct MenuOptions {
    std::string name = "root_menu";
    ValueOptions values;
    std::string language = "en";
    std::string depth;  // levels to open; empty: no limit
    bool json = false;
};

void RenderMenuText(const json& menu, int indent, std::string& out);

// A member of a JSON object, or nullptr: each member is looked for once.
const json* Member(const json& object, const char* key) {
    // Looks the key up once and returns a pointer into `object` itself. The pointer is valid only
    // as long as that JSON object is not changed or destroyed.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// get_ref throws nlohmann's type_error when the value is not a string. Every field read through it
// must therefore hold text.
const std::string& Text(const json& value) { return value.get_ref<const std::string&>(); }

// The diagnostics and the error of an entry or a menu, each line after `pad` and `lead`.
void RenderProblems(const json& item, std::size_t pad, const char* lead, std::string& out) {
    // Prints each diagnostic as a "! " line, then the error, if any, as one "error: CODE
    // DESCRIPTION" line. at() throws when the error has no code or no description.
    if (const json* diagnostics = Member(item, "diagnostics")) {
        for (const auto& d : *diagnostics) {
            out.append(pad, ' ');
            out += lead;
            out += "! ";
            out += Text(d);
            out += '\n';
        }
    }
    if (const json* error = Member(item, "error")) {
        out.append(pad, ' ');
        out += lead;
        out += "error: ";
        out += Text(error->at("code"));
        out += ' ';
        out += Text(error->at("description"));
        out += '\n';
    }
}

// Builds one entry line: the label (or "?"), " = shown value", bracketed qualifiers, then "(kind
// name)" for an entry with a reference. For example: "Tag = TT1 [read only] (variable tag)".
void RenderEntryText(const json& e, int indent, std::string& out) {
    const auto pad = static_cast<std::size_t>(indent);
    out.append(pad, ' ');
    const json* label = Member(e, "label");
    out += label ? Text(*label) : std::string("?");
    if (const json* shown = Member(e, "shown")) {
        out += " = ";
        out += Text(*shown);
    }
    const json& qualifiers = e.at("qualifiers");
    if (!qualifiers.empty()) {
        out += " [";
        // Records where the list starts, so the ", " separator goes before every qualifier except
        // the first.
        const std::size_t first = out.size();
        for (const auto& name : qualifiers) {
            if (out.size() != first) out += ", ";
            out += Text(name);
        }
        out += ']';
    }
    if (const json* name = Member(e, "name")) {
        out += " (";
        out += Text(e.at("kind"));
        out += ' ';
        out += Text(*name);
        out += ')';
    }
    // An entry marked expanded but not opened here ends in " ..." when the depth limit stopped it.
    // Any other reason prints " (open above)", meaning the same menu is already open higher on the
    // path.
    if (Member(e, "expanded")) out += e.at("why") == "depth" ? " ..." : " (open above)";
    out += '\n';
    // The entry's problems are indented four spaces beyond the entry itself.
    RenderProblems(e, pad, "    ", out);
    // An opened submenu prints its own problems, then its entries two spaces deeper, so each level
    // of nesting adds two columns.
    if (const json* sub = Member(e, "menu")) {
        RenderProblems(*sub, pad, "    ", out);
        for (const auto& child : sub->at("entries")) RenderEntryText(child, indent + 2, out);
    }
}

// Prints the top line "LABEL (menu NAME)" at `indent` with its problems under it. The entries
// start two columns further in.
void RenderMenuText(const json& menu, int indent, std::string& out) {
    const auto pad = static_cast<std::size_t>(indent);
    out.append(pad, ' ');
    out += Text(menu.at("label"));
    out += " (menu ";
    out += Text(menu.at("name"));
    out += ")\n";
    RenderProblems(menu, pad, "  ", out);
    for (const auto& e : menu.at("entries")) RenderEntryText(e, indent + 2, out);
}

// --depth N: a whole number of levels, 0 or more; -1 (no limit) when not given.
int Depth(const std::string& text) {
    // Maps an empty string to -1, meaning no limit. "3" gives 3. "3x" leaves `end` short of the
    // text's end, "-1" parses but is below 0, and a number too large for int sets ec; each of
    // these throws.
    if (text.empty()) return -1;
    int n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) {
        throw UserError("--depth " + text + ": expected a number of levels, 0 or more");
    }
    return n;
}

// The language and the depth are checked before a session is opened, so a bad option fails without
// loading the component.
void RunMenu(const MenuOptions& options) {
    const auto language = ParseLanguage(options.language);
    if (!language) throw UserError("unknown language \"" + options.language + "\": use en, fr, de or ja");
    const int depth = Depth(options.depth);
    const std::unique_ptr<HostSession> opened = OpenSession();
    HostSession& session = *opened;
    ApplyValues(session, options.values);
    // When NAME is not a registered menu, the error says whether the host provides it as a
    // standard menu entry. Otherwise it says the name is unknown and adds the session's hint.
    if (!session.host().IsRegistered(options.name, kKindMenu)) {
        if (auto entry = HostMenuEntry(session, options.name)) {
            throw UserError("\"" + options.name + "\" (standard menu entry " + *entry +
                            ") is a menu the host provides, not one of the component's menus; ddhost has none to show");
        }
        throw UserError("the component registers no menu \"" + options.name + "\"" +
                        session.Hint(options.name, kKindMenu));
    }
    // Runs after the values have been applied and before the tree is built, which is the order
    // this command needs.
    session.PublishLookups();
    // A depth of -1 is passed through unchanged and means no limit on how many levels are opened.
    json menu = BuildMenuTree(session, *language, options.name, {.depth = depth});
    if (options.json) {
        json out = json{{"format", "ddhost-menu/1"}, {"language", std::string(LanguageCode(*language))}};
        out["menu"] = std::move(menu);
        // Dumps with a two-space indent and without escaping non-ASCII text. Invalid UTF-8 coming
        // from the description is replaced rather than making dump() throw.
        fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
        std::string text;
        RenderMenuText(menu, 0, text);
        fmt::print("{}", text);
    }
}

}  // namespace

// The options live in a shared_ptr so the callback lambda keeps them alive after this function
// returns. CLI11 writes the parsed values into them before it calls the callback.
void AddMenuCommand(CLI::App& app) {
    auto options = std::make_shared<MenuOptions>();
    CLI::App* menu = app.add_subcommand("menu", "Show a menu tree as a host shows it (after register)");
    menu->footer(
        "Loads the registered component, runs its initialisation passes, sets the given current values, computes "
        "the item arrays, collections and variables, then the menu NAME (default root_menu) and every menu below "
        "it. Each entry shows its label in the chosen language (English where the text has none), its qualifiers, "
        "and for a variable with the display-value qualifier its current value with its unit. A submenu is opened "
        "below its entry; a menu already open on the path above is not opened again. An entry without a "
        "reference is shown as such, with the diagnostics reported while it was built.");
    menu->add_option("NAME", options->name, "The menu to start from (default root_menu)")->type_name("NAME");
    AddValueOptions(*menu, options->values);
    menu->add_option("--lang", options->language, "Language of the labels: en, fr, de or ja (default en)")
        ->type_name("en|fr|de|ja");
    menu->add_option("--depth", options->depth,
                     "Open submenus down to N levels below the starting menu (default: no limit; 0 opens none)")
        ->type_name("N");
    menu->add_flag("--json", options->json, "Print the tree as JSON (format ddhost-menu/1)");
    menu->callback([options] { RunMenu(*options); });
}

}  // namespace ddhost
