#pragma once
// A device's configuration: uploaded from the device, saved as a JSON file, compared
// with another, and downloaded back (only what differs, command by command).
//
// The file: {"format": "ddhost-configuration", "version": 1, "time": ISO 8601 UTC,
// "device": identity, "description": identity, "matchesDescription": bool,
// "values": {name: {"value", "label", "unit", "dynamic"?}}}, values in the description's
// order. The service access code is never in it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

namespace ddonline {

constexpr const char* kConfigFormat = "ddhost-configuration";
constexpr int kConfigVersion = 1;

// A damaged or foreign configuration file, for the user.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ConfigItem {
    std::string name, label, unit;
    hart::Value value;
    bool dynamic = false;  // a process value (class dynamic): not compared by default
    // The unit the value is in, as a quantity: the variable its unit relation names and
    // that variable's code in the same configuration (nullopt when it has none).
    std::string unitVariable;
    std::optional<std::int64_t> unitCode;
};

struct Configuration {
    std::string source;  // the file, or "device"
    std::string time;
    Identity device, description;
    bool matches = true;
    std::vector<ConfigItem> items;
    const ConfigItem* Find(const std::string& name) const;
};

// The current time as ISO 8601 UTC with milliseconds ("2026-12-13T21:30:00.123Z").
std::string UtcNow();

// The value as plain text: numbers, texts without their padding, dates as YYYY-MM-DD.
std::string Plain(const hart::Value& v);
// The value as a person reads it: enumeration texts with their code, texts quoted.
std::string Display(Description& d, const std::string& name, const hart::Value& v);
// Equal as the device holds them: reals as IEEE singles, texts without padding.
bool SameValue(const hart::Value& a, const hart::Value& b);
// The same quantity: equal values in the same unit, or numbers equal once converted from
// one unit into the other (units.h), to the precision of an IEEE single.
bool SameQuantity(const hart::Value& a, std::optional<std::int64_t> unitA, const hart::Value& b,
                  std::optional<std::int64_t> unitB);
// `value` (in unit `from`) in unit `to`; nullopt when either unit is unknown, they measure
// different quantities, or the value is no number.
std::optional<hart::Value> ConvertUnit(const hart::Value& value, std::int64_t from, std::int64_t to);

// Reads every variable the description lets a host read (the access code left out);
// `failed` receives "name: why" for each that could not be read.
Configuration Upload(Session& session, Description& d, const Carriers& carriers, const Identity& device,
                     const Identity& expected, const std::string& mismatch,
                     const std::function<void(std::size_t, std::size_t)>& progress, std::vector<std::string>& failed);

// The file's JSON document; Save writes it.
nlohmann::ordered_json ConfigurationJson(const Configuration& config);
void Save(const Configuration& config, const std::string& path);  // ConfigError when it cannot
Configuration Load(Description& d, const std::string& path);      // ConfigError naming the fault
// The same from the file's text; `source` names it in errors (a path, "the page's file").
Configuration Parse(Description& d, const std::string& text, const std::string& source);

// "" when the file is for the description's device type and description revision;
// else why not.
std::string Incompatibility(const Configuration& file, const Identity& description);

struct Difference {
    std::string name, label;
    std::string unitA, unitB;         // each side's own unit
    std::optional<hart::Value> a, b;  // nullopt: not in that configuration
};
// What tells one device of a type from another (its unique identifier, final assembly
// number and date): different on a replacement by nature.
bool IsDeviceIdentity(const std::string& variable);
// The items that differ as quantities (SameQuantity), in the order of `a` then the items
// only `b` has; dynamic items only with `dynamicToo`, the device's identity only with
// `identityToo`.
std::vector<Difference> Compare(const Configuration& a, const Configuration& b, bool dynamicToo, bool identityToo = true);

struct DownloadOptions {
    bool dryRun = false;
    std::string accessCode;                 // "" when not given; never printed or stored
    std::function<bool()> interrupted;      // asked between commands, reads included
    std::function<void(std::size_t done, std::size_t total)> progress;  // the device's values being read
    // The service access level entered (true) or left again (false); never the code.
    std::function<void(bool entered)> accessLevel;
    // A write the device acknowledged: the value before and the value written.
    std::function<void(const std::string& name, const hart::Value& before, const hart::Value& after)> acknowledged;
    std::function<void(const std::string& line)> print;
};
struct DownloadReport {
    int written = 0, unchanged = 0, refused = 0, readOnly = 0, unknown = 0;
    int failed = 0;  // acknowledged, but the device reads back another quantity
    int dynamic = 0;  // process values of the file, left out
    bool interrupted = false;
};
// Writes what differs from the device, in the description's order but every selector
// before what it governs (a unit before the values in it, an assignment before what
// refresh relations update after it), each write command with all of its fields from the
// file (or the device's value for a field the file lacks), so a group that one command
// writes is written whole or not at all (process values are left out). A value whose unit
// on the device differs from the file's when it is written is converted into the device's
// unit; a unit field travels with the device's unit. Re-reads what refresh relations make
// stale; verifies every write by reading back, as a quantity (a mismatch is "failed").
// A write-protected device gets nothing: every differing item is refused before sending.
// One line per item.
DownloadReport Download(Session& session, Description& d, const Carriers& carriers, const Configuration& file,
                        const DownloadOptions& options);

// A device's or the description's identity as JSON (the device's adds its unique
// identifier and tag, the description's its revision).
nlohmann::ordered_json IdentityJson(const Identity& id, bool device);

}  // namespace ddonline
