#pragma once
// The dump: the whole description (or the named items) as JSON, written value by value
// while the walk goes (dump_json.cpp) or built as a document, and its readable text
// (dump_text.cpp).
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/session/session.h"
#include "tools/views/json_out.h"

namespace ddhost {

// Where the dump writes (tools/views/json_out.h).
using ddviews::JsonDocument;
using ddviews::JsonOut;
using ddviews::JsonStream;

// The whole dump as JSON (format "ddhost-dump/1", docs/DUMP_FORMAT.md), value by value
// while the walk goes. With `only`: the items of those names only, without the identity
// and the two lists.
void WriteDump(ddsession::HostSession& session, JsonOut& out, const std::set<std::string>* only = nullptr);
// The same as a document.
nlohmann::ordered_json BuildDump(ddsession::HostSession& session, const std::set<std::string>* only = nullptr);
// The readable text form of a dump.
std::string RenderDumpText(const nlohmann::ordered_json& dump);

}  // namespace ddhost
