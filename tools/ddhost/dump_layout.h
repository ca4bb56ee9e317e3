#pragma once
// The wire layout of a computed command in a dump: the byte offset and width of each
// data item in the request's and the reply's data field (hostkit/layout.h derives them
// from the computed types of the referenced variables).
#include <string>

#include <nlohmann/json.hpp>

#include "host/hosttypes.h"
#include "hostkit/layout.h"
#include "tools/views/json_out.h"

namespace ddhost {

using ddviews::JsonOut;

// {"request": <list>, "reply": <list>}, or null when the command has no transaction;
// a list is {"length": <bytes> | null, "fields": [ {"offset", "width", "ref" | "constant",
// "mask", "sharesByte"} ]} (docs/DUMP_FORMAT.md).
void WriteLayout(JsonOut& out, IDDCommand* command, const hostkit::TypeLookup& types);

// The same as text lines, indented by `indent`.
void LayoutText(std::string& out, int indent, const nlohmann::ordered_json& layout);

}  // namespace ddhost
