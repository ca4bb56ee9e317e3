// The wire layout of a computed command, as JSON and as text.
#include "tools/ddhost/dump_layout.h"

#include <fmt/core.h>

#include "tools/ddhost/dump_session.h"

namespace ddhost {

using json = nlohmann::ordered_json;

namespace {

json Optional(const std::optional<std::size_t>& n) { return n ? json(*n) : json(nullptr); }

json ListJson(const hostkit::ListLayout& list) {
    json fields = json::array();
    for (const auto& f : list.fields) {
        json j = JsonObject(5);
        j["offset"] = Optional(f.offset);
        j["width"] = Optional(f.width);
        switch (f.kind) {
            case hostkit::FieldLayout::Kind::Constant: j["constant"] = f.constant ? json(*f.constant) : json(nullptr); break;
            case hostkit::FieldLayout::Kind::Variable: j["ref"] = f.name; break;
            case hostkit::FieldLayout::Kind::Empty: j["ref"] = nullptr; break;
        }
        if (f.mask != 0) j["mask"] = f.mask;
        if (f.sharesByte) j["sharesByte"] = true;
        fields.push_back(std::move(j));
    }
    json out = JsonObject(2);
    out["length"] = Optional(list.length);
    out["fields"] = std::move(fields);
    return out;
}

std::string Number(const json& n, const char* unknown) { return n.is_null() ? std::string(unknown) : n.dump(); }

void ListText(std::string& out, int indent, const char* side, const json& list) {
    const json& length = list["length"];
    std::string head = fmt::format("{} data field: ", side);
    if (length.is_null()) {
        head += "length unknown (a field has no width)";
    } else {
        head += fmt::format("{} byte{}", length.get<long long>(), length.get<long long>() == 1 ? "" : "s");
    }
    out.append(static_cast<std::size_t>(indent), ' ');
    out += head + "\n";
    for (const auto& f : list["fields"]) {
        std::string what;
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
        out += fmt::format("{:>3} {:>3}  {}\n", Number(f["offset"], "?"), Number(f["width"], "-"), what);
    }
}

}  // namespace

json LayoutJson(IDDCommand* command, const hostkit::TypeLookup& types) {
    const auto layout = hostkit::LayoutOfCommand(command, types);
    if (!layout) return nullptr;
    json out = JsonObject(2);
    out["request"] = ListJson(layout->request);
    out["reply"] = ListJson(layout->reply);
    return out;
}

void LayoutText(std::string& out, int indent, const json& layout) {
    if (layout.is_null()) return;
    out.append(static_cast<std::size_t>(indent), ' ');
    out += "layout (offset, width in bytes):\n";
    ListText(out, indent + 2, "request", layout["request"]);
    ListText(out, indent + 2, "reply", layout["reply"]);
}

}  // namespace ddhost
