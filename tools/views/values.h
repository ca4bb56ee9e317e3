#pragma once
// Values as the front ends read and show them: a value typed by the user, a value of a
// JSON file, a value as JSON; the component's identity; the menus the host provides;
// the word for an item kind.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/variant.h"

namespace ddsession {
class HostSession;
}

namespace ddviews {

using ddsession::HostSession;

// A typed value ("--set" text, an entry at a prompt): a decimal integer (16-bit when it
// fits, else 32-bit), else a decimal real (plat::DecimalNumber), else text.
plat::Variant ParseSetValue(std::string_view text);
// A JSON value of a values file; nullopt for arrays and objects.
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

// The identity block: every IKernelInformation getter that answers.
nlohmann::ordered_json Identity();

// Names beginning "__DDC__" belong to the host. A standard menu entry of that kind whose
// menu the component does not register names a menu the host provides (the status
// display); the component's own "__DDC__" menus (its connection menu) are not.
bool IsHostMenu(HostSession& session, const std::string& name);
// The number of the standard menu entry that names `name` as a host menu; nullopt when
// no entry does. The session's initialisation passes have run.
std::optional<std::string> HostMenuEntry(HostSession& session, const std::string& name);

// The word for an item kind (kKindVariable, ...) in messages and JSON: "variable",
// "edit display", "unit relation"; "item" for a kind it does not know.
const char* KindName(int kind);

}  // namespace ddviews
