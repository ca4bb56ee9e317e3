// ddhost list: the variables of the description with their labels, types, classes,
// handling, units and the commands that read and write them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "tools/ddhost/common.h"
#include "tools/ddhost/session_values.h"
#include "tools/online/description.h"
#include "tools/session/names.h"

namespace ddhost {

namespace {

using json = nlohmann::ordered_json;

// CLI11 writes parsed values straight into this struct. The language stays text until RunList
// parses it.
struct ListOptions {
    std::string pattern;
    std::string language = "en";
    bool json = false;
    ValueOptions values;
};

// A variable as the listing shows it.
struct Listed {
    // An empty string means "not known". The JSON form turns an empty type, handling, unit or
    // unitVariable into null. A non-empty error means the lookup failed, and the table then shows
    // only the name and that error.
    std::string name, label, type, handling, unit, unitVariable, error;
    std::vector<int> classes;
    std::vector<int> readBy, writtenBy;
};

// The "write" substring test in RunList depends on these exact texts.
std::string Handling(const ddonline::VariableInfo& info) {
    if (info.readable && info.writable) return "read/write";
    if (info.readable) return "read";
    if (info.writable) return "write";
    return "none";
}

// Numbers are joined with commas, and an empty vector gives "-", so {1, 3} gives "1,3".
std::string Numbers(const std::vector<int>& numbers) {
    if (numbers.empty()) return "-";
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

// This works the same as Numbers, but is used for class codes.
std::string Codes(const std::vector<int>& codes) {
    if (codes.empty()) return "-";
    std::string out;
    for (int c : codes) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// The unit's text: the constant unit, else the label of the unit variable's current
// value (when it has one); `unitVariable` names the variable that selects the unit.
void FindUnit(ddonline::Description& d, const std::string& name, const ddonline::VariableInfo& info, Listed& out) {
    // Only numbers have units (the unit selectors themselves are enumerations).
    if (info.type != hart::FieldType::Float && info.type != hart::FieldType::Integer &&
        info.type != hart::FieldType::Unsigned) {
        // Non-numeric types get no unit and no unit variable.
        return;
    }
    out.unit = info.constantUnit;
    // The unit variable is recorded even when a constant unit exists, so the JSON can carry both.
    out.unitVariable = d.UnitOf(name);
    if (!out.unit.empty() || out.unitVariable.empty()) return;
    // The current value comes from --set or --values applied earlier. Only a 64-bit integer value
    // is looked up, so an unset, real or text value leaves the unit empty.
    const auto value = d.Value(out.unitVariable);
    if (!value) return;
    const auto* code = std::get_if<std::int64_t>(&*value);
    if (!code) return;
    try {
        // For example, a value of 32 shows the label of enumeration value 32. An unknown value
        // throws and is swallowed, which leaves the unit empty.
        out.unit = d.Variable(out.unitVariable).EnumName(*code);
    } catch (const ddonline::DescriptionError&) {
    }
}

void RunList(const ListOptions& options) {
    const auto language = ParseLanguage(options.language);
    // The language is checked before the session opens, so a bad --lang fails without loading the
    // component.
    if (!language) throw UserError("unknown language \"" + options.language + "\": use en, fr, de or ja");
    const std::unique_ptr<HostSession> opened = OpenSession();
    // Values are applied before the Description exists, so FindUnit reads the values set on the
    // command line.
    ApplyValues(*opened, options.values);
    ddonline::Description d(*opened);
    d.SetLanguage(*language);
    const std::map<std::string, ddonline::Description::Carriage> carriages = d.Carriages();

    std::vector<Listed> listed;
    for (const auto& name : d.variableNames()) {
        Listed item;
        item.name = name;
        try {
            const ddonline::VariableInfo info = d.Variable(name);
            item.label = info.label;
            // A negative type code yields an empty type, which prints as "-" or null.
            item.type = info.typeCode >= 0 ? hart::FieldTypeName(info.type) : "";
            item.classes = info.classes;
            item.handling = Handling(info);
            FindUnit(d, name, info, item);
        } catch (const ddonline::DescriptionError& e) {
            // A variable whose lookup fails stays in the list with its error rather than aborting
            // the listing.
            item.error = e.what();
        }
        // Filtering happens after the lookup so the label can match as well as the name. An empty
        // pattern keeps every variable.
        if (!options.pattern.empty() && !ddsession::ContainsFolded(item.name, options.pattern) &&
            !ddsession::ContainsFolded(item.label, options.pattern)) {
            continue;
        }
        if (auto it = carriages.find(name); it != carriages.end()) {
            item.readBy = it->second.readBy;
            // Write commands are kept only for "write" or "read/write". Errored items have empty
            // handling and keep only readBy.
            if (item.handling.find("write") != std::string::npos) item.writtenBy = it->second.writtenBy;
        }
        listed.push_back(std::move(item));
    }

    // The JSON form prints even when nothing matched. Only the table raises an error for an empty
    // result.
    if (options.json) {
        json variables = json::array();
        for (const Listed& v : listed) {
            json e = json::object();
            e["name"] = v.name;
            e["label"] = v.label;
            e["type"] = v.type.empty() ? json(nullptr) : json(v.type);
            e["classes"] = v.classes;
            e["handling"] = v.handling.empty() ? json(nullptr) : json(v.handling);
            e["unit"] = v.unit.empty() ? json(nullptr) : json(v.unit);
            e["unitVariable"] = v.unitVariable.empty() ? json(nullptr) : json(v.unitVariable);
            e["readBy"] = v.readBy;
            e["writtenBy"] = v.writtenBy;
            if (!v.error.empty()) e["error"] = v.error;
            variables.push_back(std::move(e));
        }
        json out = json::object();
        out["format"] = "ddhost-list/1";
        out["language"] = std::string(LanguageCode(*language));
        out["pattern"] = options.pattern;
        out["variables"] = std::move(variables);
        fmt::print("{}\n", out.dump(2));
        return;
    }
    if (listed.empty()) {
        // The message suggests the nearest labelled variable names. This is also reached with no
        // pattern when the description has no variables.
        throw UserError("no variable's name or label contains \"" + options.pattern + "\"" +
                        ddsession::DidYouMean(options.pattern, opened->Labelled(kKindVariable)));
    }
    // Columns are padded but not truncated, so a long value pushes the later columns right.
    fmt::print("{:<30} {:<24} {:<13} {:<7} {:<10} {:<28} {:<16} {}\n", "NAME", "LABEL", "TYPE", "CLASS", "HANDLING",
               "UNIT", "READ BY", "WRITTEN BY");
    for (const Listed& v : listed) {
        if (!v.error.empty()) {
            fmt::print("{:<30} ({})\n", v.name, v.error);
            continue;
        }
        std::string unit = v.unit.empty() ? "-" : v.unit;
        // The unit variable follows in brackets, e.g. "- [NAME]" when its value gave no label.
        if (!v.unitVariable.empty()) unit += " [" + v.unitVariable + "]";
        fmt::print("{:<30} {:<24} {:<13} {:<7} {:<10} {:<28} {:<16} {}\n", v.name, v.label.empty() ? "-" : v.label,
                   v.type.empty() ? "-" : v.type, Codes(v.classes), v.handling, unit, Numbers(v.readBy),
                   Numbers(v.writtenBy));
    }
}

}  // namespace

void AddListCommand(CLI::App& app) {
    // The options live in a shared_ptr so the callback keeps them alive after this function
    // returns.
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand("list", "List the variables with their labels, types, units and the commands that "
                                                "read and write them (after register)");
    list->footer(
        "Lists every variable of the description whose name or label contains PATTERN, ignoring case (all of them "
        "without PATTERN): its name, its label in the chosen language, its type, its class codes (9: dynamic), its "
        "handling, the unit of a number (the constant unit, else the text of the unit variable's current value from "
        "--set or --values, with the unit variable in brackets) and the HART commands that `ddhost online` reads it "
        "with (the read commands below 128 without request data whose reply carries it; 144 for an element of "
        "variable_array or unit_array) and writes it with (the write commands below 128 whose request carries it; 145 "
        "for an element of variable_array; none when its handling does not allow writing). These are the names that "
        "--set, dump --only, trace, menu, run and `ddhost online` take. With --json: format ddhost-list/1.");
    list->add_option("PATTERN", options->pattern, "Part of a name or label, matched case-insensitively");
    list->add_option("--lang", options->language, "Language of the labels: en, fr, de or ja (default en)")
        ->type_name("en|fr|de|ja");
    list->add_flag("--json", options->json, "Print the list as JSON");
    AddValueOptions(*list, options->values);
    // CLI11 runs the callback after parsing has filled the options.
    list->callback([options] { RunList(*options); });
}

}  // namespace ddhost
