// The readable text form of a dump: one block per item with its key attributes.
#include <fmt/core.h>

#include "hart/layout.h"
#include "tools/ddhost/dump.h"
#include "tools/ddhost/dump_layout.h"
#include "tools/ddhost/session_values.h"

namespace ddhost {

using json = nlohmann::ordered_json;

namespace {

// Plain values as a person reads them: text quoted, numbers and Booleans as they are.
std::string Show(const json& v) {
    // Null prints as "(none)" and a string is wrapped in double quotes with no escaping; anything
    // else goes through dump(), so 3.5 prints as 3.5 and true as true.
    if (v.is_null()) return "(none)";
    if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
    return v.dump();
}

// A null reference prints as "(empty)". Otherwise the output is the reference's "name" member, or
// "?" when that member is absent.
std::string RefText(const json& ref) {
    if (ref.is_null()) return "(empty)";
    return ref.value("name", std::string("?"));
}

// A null list gives "(none)" and an empty array gives "(empty)", so the output keeps the two
// apart. Elements are joined with ", ", so [{"name":"A"}, null] gives "A, (empty)".
std::string RefsText(const json& refs) {
    if (refs.is_null()) return "(none)";
    std::string out;
    for (const auto& r : refs) {
        if (!out.empty()) out += ", ";
        out += RefText(r);
    }
    return out.empty() ? "(empty)" : out;
}

// Codes are joined with single spaces as JSON text, so [5, 9] gives "5 9". Null gives "(none)",
// but an empty array gives "none" without parentheses.
std::string Codes(const json& codes) {
    if (codes.is_null()) return "(none)";
    std::string out;
    for (const auto& c : codes) {
        if (!out.empty()) out += ' ';
        out += c.dump();
    }
    return out.empty() ? "none" : out;
}

// Every output line passes through here. The indents used are 0, 2, 4 and 6, for section, item,
// attribute and detail lines.
void Line(std::string& out, int indent, const std::string& text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

// The line is written only when the key exists. A key that is present but null still prints, as
// "label: (none)".
void Field(std::string& out, int indent, const json& obj, const char* key, const char* label) {
    if (obj.contains(key)) Line(out, indent, fmt::format("{}: {}", label, Show(obj[key])));
}

// Each diagnostic gets its own line, then the error line. A missing code or description becomes an
// empty string, so the error line is still written.
void OutcomeText(std::string& out, int indent, const json& item) {
    if (item.contains("diagnostics")) {
        for (const auto& d : item["diagnostics"]) Line(out, indent, "diagnostic: " + d.get<std::string>());
    }
    if (item.contains("error")) {
        Line(out, indent, fmt::format("error: {} {}", item["error"].value("code", std::string()),
                                      item["error"].value("description", std::string())));
    }
}

// `brief`: nothing for a kind without items (a dump of some items only).
void Heading(std::string& out, const char* title, const json& items, bool brief) {
    // Without `brief`, every kind gets a heading even with zero items, e.g. "== Menus (0)". The
    // leading "\n" puts a blank line before each section.
    if (brief && items.empty()) return;
    out += fmt::format("\n== {} ({})\n", title, items.size());
}

void TypeText(std::string& out, const json& type) {
    // A null type still gets a line at the attribute indent, so readers see that the type was
    // asked for and came back empty.
    if (type.is_null()) {
        Line(out, 4, "type: (none)");
        return;
    }
    std::string head = "type:";
    // With a name known to hart::TypeCodeName the head reads "type: NAME (code)". When that
    // function returns null, only the number is shown.
    if (type.contains("code")) {
        const int code = type["code"].get<int>();
        const char* name = hart::TypeCodeName(code);
        head += name ? fmt::format(" {} ({})", name, code) : fmt::format(" {}", code);
    }
    // The size is appended as JSON text, e.g. ", size 4".
    if (type.contains("size")) head += fmt::format(", size {}", type["size"].dump());
    Line(out, 4, head);
    std::string details;
    // Present keys are collected in the fixed order below into one comma-separated detail line,
    // e.g. "min 0, max 100". Absent keys add nothing.
    auto add = [&](const char* key, const char* label) {
        if (!type.contains(key)) return;
        if (!details.empty()) details += ", ";
        details += fmt::format("{} {}", label, Show(type[key]));
    };
    add("scalingFactor", "scaling");
    add("displayFormat", "display");
    add("editFormat", "edit");
    add("arithmeticOption", "arithmetic option");
    add("min", "min");
    add("max", "max");
    add("maxEnumValue", "max enum value");
    add("maxBitMask", "max bit mask");
    // The detail line is skipped when none of the keys is present.
    if (!details.empty()) Line(out, 6, details);
    if (type.contains("enums")) {
        for (const auto& e : type["enums"]) {
            // The value defaults to 0 when missing. Help is appended only when it is a non-empty
            // string, and that test also guarantees the key exists before the const operator[]
            // reads it.
            std::string text = fmt::format("{}: {}", e.value("value", 0), e.value("description", std::string()));
            if (!e.value("help", std::string()).empty()) text += "  [help: " + e["help"].get<std::string>() + "]";
            Line(out, 6, text);
        }
    }
    if (type.contains("bits")) {
        for (const auto& b : type["bits"]) {
            // Bit values print in hex with at least two digits, so 1 gives "0x01" and 256 gives
            // "0x100".
            std::string text = fmt::format("0x{:02X}: {}", b.value("value", 0), b.value("description", std::string()));
            if (b.contains("statusClasses")) text += "  [status " + Codes(b["statusClasses"]) + "]";
            // Output classes are printed only when they form an array. Each one becomes "[output
            // KIND manual bad]", with "?" for a missing kind and each flag shown only when true.
            if (b.contains("outputClasses") && b["outputClasses"].is_array()) {
                for (const auto& o : b["outputClasses"]) {
                    text += fmt::format("  [output {}{}{}]", o.contains("kind") ? o["kind"].dump() : "?",
                                        o.value("manual", false) ? " manual" : "", o.value("bad", false) ? " bad" : "");
                }
            }
            // A null action is treated like an absent one.
            if (b.contains("action") && !b["action"].is_null()) text += "  [action " + b["action"].get<std::string>() + "]";
            Line(out, 6, text);
        }
    }
    if (type.contains("indexedArray")) Line(out, 6, "indexed array: " + Show(type["indexedArray"]));
    if (type.contains("indexList")) Line(out, 6, "index values: " + Codes(type["indexList"]));
}

// The name is required here. The validity tag appears only when "valid" is present.
void VariableText(std::string& out, const json& v) {
    std::string head = v["name"].get<std::string>();
    if (v.contains("valid")) head += v["valid"].get<bool>() ? "  [valid]" : "  [not valid]";
    Line(out, 2, head);
    const json& a = v["attributes"];
    Field(out, 4, a, "label", "label");
    Field(out, 4, a, "help", "help");
    Field(out, 4, a, "validity", "validity");
    if (a.contains("classes")) Line(out, 4, "classes: " + Codes(a["classes"]));
    if (a.contains("handling")) {
        const json& h = a["handling"];
        std::string text;
        // The handling text comes out as "read", "write", "read write", or "none" when neither
        // flag is set.
        if (h.value("read", false)) text += "read";
        if (h.value("write", false)) text += text.empty() ? "write" : " write";
        Line(out, 4, "handling: " + (text.empty() ? std::string("none") : text));
    }
    Field(out, 4, a, "constantUnit", "unit");
    if (a.contains("type")) TypeText(out, a["type"]);
    if (a.contains("actions")) {
        // Each actions key gets its own line, and the names are quoted by Show. A null list prints
        // "(none)", while an empty array leaves nothing after the colon.
        for (const auto& [key, list] : a["actions"].items()) {
            std::string names;
            if (list.is_null()) {
                names = "(none)";
            } else {
                for (const auto& n : list) names += (names.empty() ? "" : ", ") + Show(n);
            }
            Line(out, 4, fmt::format("{} actions: {}", key, names));
        }
    }
    OutcomeText(out, 4, v);
}

std::string DataItemText(const json& d) {
    // Type 0 marks a constant. A missing type defaults to 1, so the item is treated as a
    // reference.
    if (d.value("type", 1) == 0) return "constant " + (d.contains("constant") ? Show(d["constant"]) : std::string("?"));
    std::string text = d.contains("ref") ? RefText(d["ref"]) : std::string("?");
    // A zero mask is omitted. A non-zero mask prints in hex, so 240 gives " mask 0xF0".
    if (d.contains("mask") && d["mask"] != 0) text += fmt::format(" mask 0x{:X}", d["mask"].get<long long>());
    if (d.value("info", false)) text += " info";
    if (d.value("index", false)) text += " index";
    return text;
}

}  // namespace

// Sections are rendered in fixed order: identity, values and the two lists (full dumps only), then
// the seven item kinds.
std::string RenderDumpText(const json& dump) {
    std::string out;
    // A dump of some items only (dump --only) has no identity, values and lists.
    const bool brief = !dump.contains("identity");
    if (!brief) {
        const json& id = dump["identity"];
        Line(out, 0, "== Identity");
        // The identity keys are printed in this order, with each key as its own label. Absent keys
        // are skipped by Field.
        for (const char* key : {"DeviceName", "ManufacturerName", "DeviceDescription", "ServerName", "LocalVersion",
                                "ServerPath", "ExternalHelpFile"}) {
            Field(out, 2, id, key, key);
        }
        if (id.contains("StdMenuEntries")) {
            for (const auto& [k, v] : id["StdMenuEntries"].items()) Line(out, 2, fmt::format("StdMenuEntry {}: {}", k, Show(v)));
        }

        out += "\n== Values\n";
        // An empty values object prints "(none set)", and the loop below then adds nothing.
        if (dump["values"].empty()) Line(out, 2, "(none set)");
        for (const auto& [k, v] : dump["values"].items()) Line(out, 2, fmt::format("{} = {}", k, Show(v)));
        // A blank line separates the values from the command and relation lists.
        Line(out, 0, "");
        Line(out, 0, "command list: " + RefsText(dump["commandList"]));
        Line(out, 0, "relation list: " + RefsText(dump["relationList"]));
    }

    Heading(out, "Variables", dump["variables"], brief);
    for (const auto& v : dump["variables"]) VariableText(out, v);

    Heading(out, "Commands", dump["commands"], brief);
    for (const auto& c : dump["commands"]) {
        std::string head = c["name"].get<std::string>();
        // The head becomes "NAME  (command 3, operation 1)", or "NAME  (command 3)" without an
        // operation. It stays bare without a number.
        if (c.contains("number")) head += fmt::format("  (command {}", c["number"].dump()) +
                                          (c.contains("operation") ? fmt::format(", operation {})", c["operation"].dump()) : ")");
        Line(out, 2, head);
        // A command without transactions iterates an empty array.
        for (const auto& t : c.value("transactions", json::array())) {
            Line(out, 4, fmt::format("transaction {}", t.contains("number") ? t["number"].dump() : "?"));
            // Iterating a null side yields nothing, so "(none)" survives for null. An empty array
            // ends as "(empty)", and an absent side prints no line.
            for (const char* side : {"request", "reply"}) {
                if (!t.contains(side)) continue;
                std::string items;
                if (t[side].is_null()) items = "(none)";
                for (const auto& d : t[side]) items += (items.empty() ? "" : ", ") + DataItemText(d);
                Line(out, 6, fmt::format("{}: {}", side, items.empty() ? std::string("(empty)") : items));
            }
        }
        // Each response code shows its value, description and type, with "?" for a missing value
        // or type.
        if (c.contains("responseCodes") && c["responseCodes"].is_array()) {
            for (const auto& r : c["responseCodes"]) {
                Line(out, 4, fmt::format("response {}: {} (type {})", r.contains("value") ? r["value"].dump() : "?",
                                         r.value("description", std::string()), r.contains("type") ? r["type"].dump() : "?"));
            }
        }
        // The layout drawing is handed to LayoutText at the attribute indent.
        if (c.contains("layout")) LayoutText(out, 4, c["layout"]);
        OutcomeText(out, 4, c);
    }

    Heading(out, "Menus", dump["menus"], brief);
    for (const auto& m : dump["menus"]) {
        Line(out, 2, m["name"].get<std::string>() + (m.contains("label") ? "  " + Show(m["label"]) : std::string()));
        if (m.contains("items") && m["items"].is_array()) {
            for (const auto& e : m["items"]) {
                std::string text = e.contains("ref") ? RefText(e["ref"]) : std::string("?");
                // Qualifiers are shown only when non-empty.
                if (e.contains("qualifiers") && !e["qualifiers"].empty()) text += "  [qualifiers " + Codes(e["qualifiers"]) + "]";
                Line(out, 4, text);
            }
        }
        OutcomeText(out, 4, m);
    }

    Heading(out, "Methods", dump["methods"], brief);
    for (const auto& m : dump["methods"]) {
        std::string head = m["name"].get<std::string>();
        // Methods keep label, help and classes on the item itself, not under "attributes" as
        // variables do.
        if (m.contains("valid")) head += m["valid"].get<bool>() ? "  [valid]" : "  [not valid]";
        Line(out, 2, head);
        Field(out, 4, m, "label", "label");
        Field(out, 4, m, "help", "help");
        if (m.contains("classes")) Line(out, 4, "classes: " + Codes(m["classes"]));
        OutcomeText(out, 4, m);
    }

    Heading(out, "Refresh relations", dump["refreshRelations"], brief);
    for (const auto& r : dump["refreshRelations"]) {
        Line(out, 2, r["name"].get<std::string>());
        // Update and watch lists print only when present, using the null/empty distinction of
        // RefsText.
        if (r.contains("update")) Line(out, 4, "update: " + RefsText(r["update"]));
        if (r.contains("watch")) Line(out, 4, "watch: " + RefsText(r["watch"]));
        OutcomeText(out, 4, r);
    }

    Heading(out, "Unit relations", dump["unitRelations"], brief);
    for (const auto& u : dump["unitRelations"]) {
        Line(out, 2, u["name"].get<std::string>());
        // The unit variable is a single reference. The controlled variables form a list.
        if (u.contains("unitVariable")) Line(out, 4, "unit: " + RefText(u["unitVariable"]));
        if (u.contains("variables")) Line(out, 4, "variables: " + RefsText(u["variables"]));
        OutcomeText(out, 4, u);
    }

    Heading(out, "Item arrays", dump["itemArrays"], brief);
    for (const auto& a : dump["itemArrays"]) {
        Line(out, 2, a["name"].get<std::string>());
        Field(out, 4, a, "description", "description");
        if (a.contains("elements") && a["elements"].is_array()) {
            for (const auto& e : a["elements"]) {
                // An element prints as "[index] ref", followed by its quoted description when one
                // is non-empty.
                std::string text = fmt::format("[{}] {}", e.contains("index") ? e["index"].dump() : "?",
                                               e.contains("ref") ? RefText(e["ref"]) : std::string("?"));
                if (!e.value("description", std::string()).empty()) text += "  " + Show(e["description"]);
                Line(out, 4, text);
            }
        }
        OutcomeText(out, 4, a);
    }

    Heading(out, "Collections", dump["collections"], brief);
    for (const auto& c : dump["collections"]) {
        Line(out, 2, c["name"].get<std::string>() + (c.contains("label") ? "  " + Show(c["label"]) : std::string()));
        if (c.contains("members") && c["members"].is_array()) {
            for (const auto& m : c["members"]) {
                // A member prints as "name: ref", with "?" for either part when missing.
                Line(out, 4, fmt::format("{}: {}", m.value("name", std::string("?")),
                                         m.contains("ref") ? RefText(m["ref"]) : std::string("?")));
            }
        }
        OutcomeText(out, 4, c);
    }
    // In brief mode the first non-skipped heading starts with "\n", which would open the text with
    // a blank line, so it is removed. An all-empty brief dump returns "".
    if (brief && !out.empty() && out.front() == '\n') out.erase(0, 1);
    return out;
}

}  // namespace ddhost
