#pragma once
// What the sub-commands that compute items share: current values from the command line,
// JSON of values, and the host session (tools/session) opened from the registry.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/variant.h"
#include "tools/session/language.h"
#include "tools/session/session.h"

namespace ddhost {

// Current values from the command line: --values FILE (a JSON object) first, then every
// --set NAME=VALUE in order.
struct ValueOptions {
    std::vector<std::string> sets;
    std::string valuesFile;
};
void AddValueOptions(CLI::App& command, ValueOptions& options);

// "--set" text: a decimal integer (16-bit when it fits, else 32-bit), else a decimal real
// (plat::DecimalNumber), else text.
plat::Variant ParseSetValue(std::string_view text);
// A JSON value of --values; nullopt for arrays and objects.
std::optional<plat::Variant> ValueFromJson(const nlohmann::ordered_json& value);
// An empty JSON object with room for `members` members without growing. The members of
// an ordered object sit in a vector whose elements (pair<const string, json>) cannot be
// moved, so every growth would copy all members with everything they hold.
inline nlohmann::ordered_json JsonObject(std::size_t members) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
    return out;
}
// A variant as plain JSON: numbers, strings, Booleans; null for Empty.
nlohmann::ordered_json VariantJson(const plat::Variant& value);

// The host session of the sub-commands (tools/session) and what they share of it.
using ddsession::Describe;
using ddsession::Failure;
using ddsession::FailureOf;
using ddsession::FormatCode;
using ddsession::HostSession;
using ddsession::Outcome;
template <class Obj>
using ComputeOperation = ddsession::ComputeOperation<Obj>;
template <class Obj>
using FlagOperation = ddsession::FlagOperation<Obj>;
using ddsession::InitOperation;
using DumpReader = ddsession::ItemReader;
using ddsession::Language;
using ddsession::LanguageCode;
using ddsession::ParseLanguage;
using ddsession::SelectLanguage;

// The session of a sub-command: the component activated from the registry in use and
// its initialisation passes run; a UserError when it is not registered or a pass fails.
std::unique_ptr<HostSession> OpenSession();
// The same with the component created straight from its library (empty: the default
// library, hostkit::DefaultComponentLibrary), without the registry.
std::unique_ptr<HostSession> OpenLibrarySession(const std::string& library);
// Sets the current values of --values and --set; a UserError for an unknown name (with
// the nearest names), a malformed value or a damaged file.
void ApplyValues(HostSession& session, const ValueOptions& options);
// The identity block: every IKernelInformation getter that answers.
nlohmann::ordered_json Identity();

// Names beginning "__DDC__" belong to the host. A standard menu entry of that kind whose
// menu the component does not register names a menu the host provides (the status
// display); the component's own "__DDC__" menus (its connection menu) are not.
bool IsHostMenu(HostSession& session, const std::string& name);
// The number of the standard menu entry that names `name` as a host menu; nullopt when
// no entry does. The session's initialisation passes have run.
std::optional<std::string> HostMenuEntry(HostSession& session, const std::string& name);

// The whole dump as JSON (format "ddhost-dump/1", docs/DUMP_FORMAT.md).
// With `only`: the items of those names only, without the identity and the two lists.
nlohmann::ordered_json BuildDump(HostSession& session, const std::set<std::string>* only = nullptr);
// The readable text form of a dump.
std::string RenderDumpText(const nlohmann::ordered_json& dump);

void AddTraceCommand(CLI::App& app);

}  // namespace ddhost
