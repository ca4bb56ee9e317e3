// The wire layout of a computed command, as JSON and as text.
#include "tools/ddhost/dump_layout.h"

#include <fmt/core.h>

#include "tools/ddhost/session_values.h"

namespace ddhost {

using json = nlohmann::ordered_json;

namespace {

// Unlike JsonOut::Optional, this always writes the key and uses null when the size is unknown.
// ListText relies on the key being present.
void Optional(JsonOut& out, const char* key, const std::optional<std::size_t>& n) {
    out.Key(key);
    if (n) out.UInt(*n);
    else out.Null();
}

void List(JsonOut& out, const hostkit::ListLayout& list) {
    out.BeginObject();
    Optional(out, "length", list.length);
    out.Key("fields");
    out.BeginArray();
    for (const auto& f : list.fields) {
        out.BeginObject();
        Optional(out, "offset", f.offset);
        Optional(out, "width", f.width);
        // The kind decides the form. Constant writes its value or null, Variable writes the name
        // as "ref", and Empty writes "ref": null. ListText reads the three back in that way.
        switch (f.kind) {
            case hostkit::FieldLayout::Kind::Constant:
                out.Key("constant");
                if (f.constant) out.Value(*f.constant);
                else out.Null();
                break;
            case hostkit::FieldLayout::Kind::Variable: out.Member("ref", f.name); break;
            case hostkit::FieldLayout::Kind::Empty: out.Member("ref", nullptr); break;
        }
        // "mask" appears only when nonzero and "sharesByte" only when true.
        if (f.mask != 0) out.Member("mask", f.mask);
        if (f.sharesByte) out.Member("sharesByte", true);
        out.End();
    }
    out.End();
    out.End();
}

// Gives the number's JSON text, or the marker given for null: "?" for an unknown offset, "-" for a
// missing width.
std::string Number(const json& n, const char* unknown) { return n.is_null() ? std::string(unknown) : n.dump(); }

void ListText(std::string& out, int indent, const char* side, const json& list) {
    const json& length = list["length"];
    std::string head = fmt::format("{} data field: ", side);
    if (length.is_null()) {
        head += "length unknown (a field has no width)";
    } else {
        // For example, length 1 gives "1 byte" and length 4 gives "4 bytes".
        head += fmt::format("{} byte{}", length.get<long long>(), length.get<long long>() == 1 ? "" : "s");
    }
    out.append(static_cast<std::size_t>(indent), ' ');
    out += head + "\n";
    for (const auto& f : list["fields"]) {
        std::string what;
        // "constant" is checked first. A null "ref" then means an Empty field and any other "ref"
        // is a variable name, which matches how List writes them.
        if (f.contains("constant")) {
            what = "constant " + Number(f["constant"], "?");
        } else if (f["ref"].is_null()) {
            what = "(empty reference: no width)";
        } else {
            what = f["ref"].get<std::string>();
        }
        if (f.contains("mask")) what += fmt::format(", mask 0x{:02X}", f["mask"].get<long long>());
        if (f.value("sharesByte", false)) what += ", in the byte above";
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        // Offset and width are right-aligned in three columns. For example, offset 2 and width 1
        // give "  2   1  NAME".
        out += fmt::format("{:>3} {:>3}  {}\n", Number(f["offset"], "?"), Number(f["width"], "-"), what);
    }
}

}  // namespace

void WriteLayout(JsonOut& out, IDDCommand* command, const hostkit::TypeLookup& types) {
    const auto layout = hostkit::LayoutOfCommand(command, types);
    // There is no layout when hostkit::LayoutOfCommand gives none. The command's "layout" is then
    // null.
    if (!layout) {
        out.Null();
        return;
    }
    out.BeginObject();
    out.Key("request");
    List(out, layout->request);
    out.Key("reply");
    List(out, layout->reply);
    out.End();
}

void LayoutText(std::string& out, int indent, const json& layout) {
    // A null layout adds no text, not even the heading.
    if (layout.is_null()) return;
    out.append(static_cast<std::size_t>(indent), ' ');
    out += "layout (offset, width in bytes):\n";
    ListText(out, indent + 2, "request", layout["request"]);
    ListText(out, indent + 2, "reply", layout["reply"]);
}

}  // namespace ddhost
