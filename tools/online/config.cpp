// Configurations: upload, files, compare and download.
#include "tools/online/config.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "tools/online/units.h"
#include "tools/session/json_input.h"

namespace ddonline {

using hart::Value;
using json = nlohmann::ordered_json;

namespace {

// The class code IsDynamic looks for among a variable's classes. Items carrying it are reported as
// dynamic and are never written by Download.
constexpr int kDynamicClass = 9;

// Strips trailing spaces only. A text of all spaces gives npos, and npos + 1 wraps to 0, so "   "
// becomes "".
std::string Trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// JSON has no NaN or infinity, so those doubles go out as Plain's texts "NaN", "+INF" and "-INF",
// which FromJson reads back for Float variables. An empty value becomes null; strings and dates go
// out as Plain text.
json ValueJson(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) {
        if (std::isfinite(*d)) return *d;
        return Plain(v);
    }
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    return Plain(v);
}

// A whole number of the file as the 64-bit integer it is, checked before it is converted:
// nothing when it is no whole number or lies beyond the 64-bit integers (1e300 is no
// -9223372036854775808).
std::optional<std::int64_t> IntegerOf(const json& j) {
    // An unsigned above 9223372036854775807, for example 18446744073709551615, cannot be held and
    // gives nothing.
    if (j.is_number_unsigned()) {
        const std::uint64_t u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    // Strings, booleans and other non-numbers give nothing.
    if (!j.is_number_float()) return std::nullopt;
    const double x = j.get<double>();
    // -2^63 is an integer; 2^63 is one above the largest.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0) || std::trunc(x) != x) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

// Builds the error text for a whole number that IntegerOf could not hold.
std::string BeyondIntegers(const json& j) {
    return j.dump() + " is beyond the integers held (-9223372036854775808 to 9223372036854775807)";
}

// A value of the file as the variable's type holds it.
Value FromJson(const json& j, const VariableInfo* info, const std::string& where) {
    // JSON null becomes an empty value whatever the type. A name the description does not know has
    // no info, so it takes the default branch.
    auto bad = [&](const std::string& why) { return ConfigError(where + ": " + why); };
    if (j.is_null()) return std::monostate{};
    const hart::FieldType type = info ? info->type : hart::FieldType::Unresolved;
    switch (type) {
        case hart::FieldType::Float:
            // Any JSON number is accepted, so 5 is read as 5.0.
            if (j.is_number()) return j.get<double>();
            if (j.is_string()) {
                const std::string s = j.get<std::string>();
                if (s == "NaN" || s == "nan") return std::nan("");
                if (s == "+INF" || s == "INF" || s == "inf") return HUGE_VAL;
                if (s == "-INF" || s == "-inf") return -HUGE_VAL;
            }
            throw bad("expected a number");
        case hart::FieldType::Integer:
        case hart::FieldType::Unsigned:
        case hart::FieldType::Enumerated:
        case hart::FieldType::BitEnumerated:
        case hart::FieldType::Index:
            // A fraction such as 2.5 gets "expected an integer". A whole number that IntegerOf
            // rejects, such as 1e300 or 18446744073709551615, gets the out-of-range text instead.
            if (j.is_number()) {
                if (auto i = IntegerOf(j)) return *i;
                if (j.is_number_unsigned() || std::trunc(j.get<double>()) == j.get<double>()) throw bad(BeyondIntegers(j));
            }
            throw bad("expected an integer");
        case hart::FieldType::Ascii:
        case hart::FieldType::PackedAscii:
        case hart::FieldType::Date:
            if (j.is_string()) return j.get<std::string>();
            throw bad("expected a text");
        default:
            // Only an unsigned above the signed range reaches the fallback here. For example,
            // 18446744073709551615 is kept as the double of about 1.8e19.
            if (j.is_number_integer()) {
                if (auto i = IntegerOf(j)) return *i;
                return j.get<double>();  // above the integers held: kept as a number
            }
            if (j.is_number()) return j.get<double>();
            if (j.is_string()) return j.get<std::string>();
            throw bad("expected a number or a text");
    }
}


// A missing key gives -1 for numbers and "" for texts, the marks for unknown that Incompatibility
// tests with >= 0. A float such as 3.0 fails the integer check.
Identity IdentityFrom(const json& j, const std::string& where) {
    if (!j.is_object()) throw ConfigError(where + " must be an object");
    Identity id;
    auto num = [&](const char* key) -> std::int64_t {
        if (!j.contains(key)) return -1;
        if (!j[key].is_number_integer()) throw ConfigError(where + "." + key + " must be an integer");
        const auto i = IntegerOf(j[key]);
        if (!i) throw ConfigError(where + "." + key + ": " + BeyondIntegers(j[key]));
        return *i;
    };
    auto text = [&](const char* key) -> std::string {
        if (!j.contains(key)) return "";
        if (!j[key].is_string()) throw ConfigError(where + "." + key + " must be a text");
        return j[key].get<std::string>();
    };
    id.manufacturer = num("manufacturer");
    id.deviceType = num("deviceType");
    id.deviceRevision = num("deviceRevision");
    id.ddRevision = num("descriptionRevision");
    id.deviceId = num("deviceId");
    id.manufacturerName = text("manufacturerName");
    id.deviceTypeName = text("deviceTypeName");
    id.tag = text("tag");
    return id;
}

// True when the variable's classes include kDynamicClass.
bool IsDynamic(const VariableInfo& info) {
    return std::find(info.classes.begin(), info.classes.end(), kDynamicClass) != info.classes.end();
}

}  // namespace

// A device identity carries deviceId and tag, while a description identity carries
// descriptionRevision instead. These are the keys IdentityFrom reads back; unknown numbers are
// written as -1.
json IdentityJson(const Identity& id, bool device) {
    json j;
    j["manufacturer"] = id.manufacturer;
    j["manufacturerName"] = id.manufacturerName;
    j["deviceType"] = id.deviceType;
    j["deviceTypeName"] = id.deviceTypeName;
    j["deviceRevision"] = id.deviceRevision;
    if (device) {
        j["deviceId"] = id.deviceId;
        j["tag"] = id.tag;
    } else {
        j["descriptionRevision"] = id.ddRevision;
    }
    return j;
}

// A linear search that returns the first item with that name, or nullptr when there is none.
const ConfigItem* Configuration::Find(const std::string& name) const {
    for (const auto& i : items) {
        if (i.name == name) return &i;
    }
    return nullptr;
}

// Gives UTC time with milliseconds, such as 2000-01-02T03:04:05.678Z. The milliseconds are the
// sub-second remainder of the same instant that to_time_t truncates.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// Doubles use %.9g, enough digits to rebuild an IEEE single; 1/3 prints as 0.333333333. Strings
// lose their trailing spaces, and an empty value or any other alternative gives "".
std::string Plain(const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) return Trimmed(*s);
    if (auto d = std::get_if<double>(&v)) {
        if (std::isnan(*d)) return "NaN";
        if (std::isinf(*d)) return *d > 0 ? "+INF" : "-INF";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.9g", *d);
        return buf;
    }
    if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto date = std::get_if<hart::Date>(&v)) return hart::FormatDate(*date);
    return "";
}

// Secrets are checked before anything else, so their values never reach the text. An enumerated
// code with a name shows as "name (code)", and finite floats use %.7g. When the description does
// not know the name, the text falls back to Plain.
std::string Display(Description& d, const std::string& name, const Value& v) {
    if (IsSecret(name)) return "(hidden)";
    if (std::holds_alternative<std::monostate>(v)) return "(no value)";
    if (std::holds_alternative<std::string>(v)) return "\"" + Plain(v) + "\"";
    try {
        const VariableInfo info = d.Variable(name);
        if (info.type == hart::FieldType::Enumerated) {
            if (auto i = std::get_if<std::int64_t>(&v)) {
                const std::string text = info.EnumName(*i);
                if (!text.empty()) return text + " (" + std::to_string(*i) + ")";
            }
        }
        if (info.type == hart::FieldType::Float) {
            if (auto x = std::get_if<double>(&v); x && std::isfinite(*x)) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.7g", *x);
                return buf;
            }
        }
    } catch (const DescriptionError&) {
    }
    return Plain(v);
}

// Two integers compare exactly. Any other pair of numbers is compared after rounding both to
// single precision, so 1.00000001 equals 1.0, and integer 16777217 equals double 16777216.0. Two
// NaNs count as the same here.
bool SameValue(const Value& a, const Value& b) {
    auto number = [](const Value& v) -> std::optional<double> {
        if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (auto d = std::get_if<double>(&v)) return *d;
        return std::nullopt;
    };
    const auto x = number(a), y = number(b);
    if (x && y) {
        const auto* ia = std::get_if<std::int64_t>(&a);
        const auto* ib = std::get_if<std::int64_t>(&b);
        if (ia && ib) return *ia == *ib;
        // Reals travel as IEEE singles: equal when the device would hold the same single.
        const float fx = static_cast<float>(*x), fy = static_cast<float>(*y);
        if (std::isnan(fx) || std::isnan(fy)) return std::isnan(fx) && std::isnan(fy);
        return fx == fy;
    }
    // A number never equals a non-number.
    if (x || y) return false;
    // Non-numbers compare by their Plain text, so trailing spaces are ignored. The second test
    // keeps an empty value apart from an empty string, since both print as "".
    return Plain(a) == Plain(b) && std::holds_alternative<std::monostate>(a) == std::holds_alternative<std::monostate>(b);
}

namespace {
// Reads an integer or a double as a double; any other value gives nothing.
std::optional<double> NumberOf(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
}
}  // namespace

// Unit codes must fit 16 bits. Equal codes return the value untouched, even an integer; any real
// conversion returns a double.
std::optional<Value> ConvertUnit(const Value& value, std::int64_t from, std::int64_t to) {
    const auto x = NumberOf(value);
    if (!x || from < 0 || to < 0 || from > 0xFFFF || to > 0xFFFF) return std::nullopt;
    if (from == to) return value;
    const auto y = units::Convert(*x, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to));
    if (!y) return std::nullopt;
    return Value{*y};
}

bool SameQuantity(const Value& a, std::optional<std::int64_t> unitA, const Value& b, std::optional<std::int64_t> unitB) {
    if (!unitA || !unitB || *unitA == *unitB) return SameValue(a, b);
    const auto converted = ConvertUnit(a, *unitA, *unitB);
    const auto y = NumberOf(b);
    if (!converted || !y) return false;
    const double x = *NumberOf(*converted);
    // The precision of an IEEE single, which is what the device holds.
    return std::fabs(x - *y) <= 1e-6 * std::max(std::fabs(x), std::fabs(*y));
}

namespace {
// Each item's unit: the variable its unit relation names and that variable's code in the
// same configuration.
void AttachUnits(Configuration& c, const std::map<std::string, std::string>& unitOf) {
    // unitVariable is recorded even when the configuration lacks that variable. unitCode is set
    // only when the unit item holds an integer, so comparisons then fall back to SameValue.
    for (auto& item : c.items) {
        const auto it = unitOf.find(item.name);
        if (it == unitOf.end() || it->second.empty()) continue;
        item.unitVariable = it->second;
        if (const ConfigItem* unit = c.Find(it->second)) {
            if (const auto* code = std::get_if<std::int64_t>(&unit->value)) item.unitCode = *code;
        }
    }
}
}  // namespace

// Secrets are never read. A variable whose read fails is listed in failed as "name: error" and the
// upload goes on. The device identity is read from the description after the reads; while its
// manufacturer is still unknown (-1), the caller's identity is used.
Configuration Upload(Session& session, Description& d, const Carriers& carriers, const Identity& device,
                     const Identity& expected, const std::string& mismatch,
                     const std::function<void(std::size_t, std::size_t)>& progress, std::vector<std::string>& failed) {
    Configuration c;
    c.source = "device";
    c.time = UtcNow();
    c.description = expected;
    c.matches = mismatch.empty();
    std::vector<std::string> names;
    for (const auto& n : ReadableVariables(d, carriers)) {
        if (!IsSecret(n)) names.push_back(n);
    }
    const ReadPlan plan = PlanReads(d, carriers, names);
    for (const auto& r : RunReads(session, plan, &carriers, progress)) {
        if (!r.reading) {
            failed.push_back(r.name + ": " + r.error);
            continue;
        }
        ConfigItem item;
        item.name = r.name;
        item.label = r.reading->label;
        item.unit = r.reading->unit;
        item.value = r.reading->value;
        // Texts are stored without their trailing spaces, matching how Plain and SameValue compare
        // them.
        if (auto* s = std::get_if<std::string>(&item.value)) *s = Trimmed(*s);
        try {
            // When the description lookup fails, the item stays not dynamic.
            item.dynamic = IsDynamic(d.Variable(r.name));
        } catch (const DescriptionError&) {
        }
        c.items.push_back(std::move(item));
    }
    std::map<std::string, std::string> unitOf;
    // Units here come from the carriers' relations, while Parse uses the description's unit
    // relations.
    for (const auto& item : c.items) unitOf[item.name] = carriers.UnitOf(item.name);
    AttachUnits(c, unitOf);
    c.device = DeviceIdentity(d);
    if (c.device.manufacturer < 0) c.device = device;
    return c;
}

// ordered_json keeps insertion order, so values are written in item order. "dynamic" appears only
// when true, and Parse reads a missing one as false.
json ConfigurationJson(const Configuration& c) {
    json doc;
    doc["format"] = kConfigFormat;
    doc["version"] = kConfigVersion;
    doc["time"] = c.time;
    doc["device"] = IdentityJson(c.device, true);
    doc["description"] = IdentityJson(c.description, false);
    doc["matchesDescription"] = c.matches;
    json& values = doc["values"] = json::object();
    for (const auto& i : c.items) {
        if (IsSecret(i.name)) continue;
        json v;
        v["value"] = ValueJson(i.value);
        v["label"] = i.label;
        v["unit"] = i.unit;
        if (i.dynamic) v["dynamic"] = true;
        values[i.name] = std::move(v);
    }
    return doc;
}

void Save(const Configuration& c, const std::string& path) {
    const json doc = ConfigurationJson(c);
    // Written beside the target and renamed over it: a reader never sees half a file.
    const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The process id in the name keeps two processes saving the same path apart.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw ConfigError("cannot write " + path);
        out << text;
        out.flush();
        // The state is checked after the flush, so a write that failed part way leaves no
        // temporary file behind.
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            throw ConfigError("cannot write " + path + " (disk full?)");
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    // When the rename fails, the temporary is removed and the target is left as it was.
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw ConfigError("cannot write " + path + ": " + ec.message());
    }
}

Configuration Load(Description& d, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError("cannot read the configuration file " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a read error; stopping at the end of the file is not one.
    if (in.bad()) throw ConfigError("cannot read the configuration file " + path);
    return Parse(d, text, path);
}

// Checks run in order: JSON syntax, then format, version and identities, then values. The first
// problem throws ConfigError naming the file and key.
Configuration Parse(Description& d, const std::string& text, const std::string& path) {
    json doc;
    try {
        doc = ddsession::ReadJson<json>(text, path);
    } catch (const ddsession::JsonInputError& e) {
        throw ConfigError(e.what());
    }
    // A member of the wrong type is named with its file and key.
    auto flag = [](const json& j, const char* key, bool absent, const std::string& where) {
        const auto it = j.find(key);
        if (it == j.end()) return absent;
        if (!it->is_boolean()) throw ConfigError(where + ": \"" + key + "\" must be true or false, not " + it->dump());
        return it->get<bool>();
    };
    auto text_of = [](const json& j, const char* key, const std::string& where) {
        const auto it = j.find(key);
        if (it == j.end()) return std::string();
        if (!it->is_string()) throw ConfigError(where + ": \"" + key + "\" must be a text, not " + it->dump());
        return it->get<std::string>();
    };
    // The format must equal kConfigFormat exactly, and the version must be an integer equal to
    // kConfigVersion; any other version, higher or lower, is refused.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != kConfigFormat) {
        throw ConfigError(path + " is not a configuration file (no \"format\": \"" + kConfigFormat + "\")");
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer()) throw ConfigError(path + " has no version");
    if (doc["version"].get<std::int64_t>() != kConfigVersion) {
        throw ConfigError(path + " has version " + doc["version"].dump() + "; this ddhost reads version " +
                          std::to_string(kConfigVersion));
    }
    Configuration c;
    c.source = path;
    // A missing or non-text time leaves it empty.
    if (doc.contains("time") && doc["time"].is_string()) c.time = doc["time"].get<std::string>();
    // A missing identity object reads as an empty one, so every number is -1 and every text "".
    c.device = IdentityFrom(doc.value("device", json::object()), path + ": device");
    c.description = IdentityFrom(doc.value("description", json::object()), path + ": description");
    // A missing matchesDescription counts as true.
    c.matches = flag(doc, "matchesDescription", true, path);
    if (!doc.contains("values") || !doc["values"].is_object()) throw ConfigError(path + " has no \"values\" object");
    for (const auto& [name, entry] : doc["values"].items()) {
        const std::string where = path + ": " + name;
        if (IsSecret(name)) continue;  // never taken from a file
        if (!entry.is_object() || !entry.contains("value")) throw ConfigError(where + " must be an object with a \"value\"");
        std::optional<VariableInfo> info;
        // A name the description lacks is still kept, typed by FromJson's default branch; Download
        // later reports it as unknown.
        if (d.IsVariable(name)) info = d.Variable(name);
        ConfigItem item;
        item.name = name;
        item.value = FromJson(entry["value"], info ? &*info : nullptr, where);
        item.label = text_of(entry, "label", where);
        item.unit = text_of(entry, "unit", where);
        item.dynamic = flag(entry, "dynamic", false, where);
        c.items.push_back(std::move(item));
    }
    AttachUnits(c, d.Units());
    return c;
}

// Returns "" when compatible, otherwise the first reason found. Manufacturer and device type must
// always match. The device revision is checked only when the description knows it, and the
// description revision only when both sides know theirs; a file revision of 3 against an unknown
// -1 passes.
std::string Incompatibility(const Configuration& file, const Identity& description) {
    if (file.device.manufacturer != description.manufacturer || file.device.deviceType != description.deviceType) {
        return file.source + " is from another device type (" + file.device.ToString() + ") than the description's (" +
               description.ToString() + ")";
    }
    if (description.deviceRevision >= 0 && file.device.deviceRevision != description.deviceRevision) {
        return file.source + " is from device revision " + std::to_string(file.device.deviceRevision) +
               "; the description is for device revision " + std::to_string(description.deviceRevision);
    }
    if (file.description.ddRevision >= 0 && description.ddRevision >= 0 &&
        file.description.ddRevision != description.ddRevision) {
        return file.source + " was made with description revision " + std::to_string(file.description.ddRevision) +
               "; this is revision " + std::to_string(description.ddRevision);
    }
    return "";
}

// These three variables are compared only when identityToo is set.
bool IsDeviceIdentity(const std::string& variable) {
    return variable == "device_id" || variable == "final_assembly_number" || variable == "date";
}

// Items of a come first in a's order, then items found only in b. The side lacking an item has no
// value and an empty unit. Dynamic items are left out when either side marks them, unless
// dynamicToo is set.
std::vector<Difference> Compare(const Configuration& a, const Configuration& b, bool dynamicToo, bool identityToo) {
    std::vector<Difference> out;
    for (const auto& i : a.items) {
        if (IsSecret(i.name) || (!identityToo && IsDeviceIdentity(i.name))) continue;
        const ConfigItem* j = b.Find(i.name);
        if (!dynamicToo && (i.dynamic || (j && j->dynamic))) continue;
        if (j && SameQuantity(i.value, i.unitCode, j->value, j->unitCode)) continue;
        out.push_back({i.name, i.label, i.unit, j ? j->unit : std::string(), i.value,
                       j ? std::optional<Value>(j->value) : std::nullopt});
    }
    for (const auto& j : b.items) {
        // Names present in a were handled by the first loop.
        if (IsSecret(j.name) || a.Find(j.name) || (!dynamicToo && j.dynamic) || (!identityToo && IsDeviceIdentity(j.name))) {
            continue;
        }
        out.push_back({j.name, j.label, std::string(), j.unit, std::nullopt, j.value});
    }
    return out;
}

namespace {

// One write command with its request values: the group it writes whole.
struct WriteGroup {
    std::string command;
    // Stays -1 until GroupFor fills it from the command.
    int number = -1;
    std::map<std::string, Value> given;  // the index of 145
    std::vector<std::string> fields;     // the variables of the request, in wire order
    std::vector<std::string> items;      // the file's items that differ and made the group
};

// Built for one download and run once. Command writers are found lazily, the access-code state
// spans the whole run so it can be undone, and report_ counts every outcome.
class Downloader {
public:
    Downloader(Session& s, Description& d, const Carriers& carriers, const Configuration& file, const DownloadOptions& o)
        : s_(s), d_(d), carriers_(carriers), file_(file), o_(o) {}

    DownloadReport Run();

private:
    // The outcome is padded to 10 characters and the name to 28; anything beyond the 64-byte
    // buffer is cut off. Nothing is shown without a print callback.
    void Line(const char* outcome, const std::string& name, const std::string& text) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%-10s %-28s ", outcome, name.c_str());
        if (o_.print) o_.print(buf + text);
    }
    // Reads the names from the device (best effort); the values land in the current values.
    void ReadBack(const std::vector<std::string>& names) {
        if (names.empty()) return;
        RunReads(s_, PlanReads(d_, carriers_, names), &carriers_);
    }
    // The description's current value, or an empty value when it holds none.
    Value Now(const std::string& name) const { return d_.Value(name).value_or(Value{}); }
    // The device's unit of `item` now (the code its unit variable holds), nullopt when
    // the item has none.
    std::optional<std::int64_t> UnitNow(const ConfigItem& item) const {
        // A unit variable that holds no integer also gives nullopt.
        if (item.unitVariable.empty()) return std::nullopt;
        const Value u = Now(item.unitVariable);
        if (const auto* code = std::get_if<std::int64_t>(&u)) return *code;
        return std::nullopt;
    }
    // The items in the order they are written: the description's, but every selector
    // before what it governs (the unit variable before the values in that unit, a
    // variable before what the refresh relations update after it).
    std::vector<const ConfigItem*> WriteOrder(const std::vector<const ConfigItem*>& items);
    std::optional<WriteGroup> GroupFor(const std::string& name);
    bool EnterAccessCode();
    void LeaveAccessLevel();
    DownloadReport Write();
    // Set only after the code was written, so LeaveAccessLevel undoes only what was done.
    bool entered_ = false;
    Value levelBefore_;

    Session& s_;
    Description& d_;
    const Carriers& carriers_;
    const Configuration& file_;
    const DownloadOptions& o_;
    std::map<std::string, std::string> writers_;  // variable: command (universal and common writes)
    // The writer map is built once, on the first GroupFor call.
    bool writersKnown_ = false;
    DownloadReport report_;
};

// Only commands numbered below 128 with operation 1 and a fixed-width request count as writers.
// The first such command in commandNames order claims each variable. Anything else falls back to
// command 145 with the variable's array index. With neither, the variable has no writer.
std::optional<WriteGroup> Downloader::GroupFor(const std::string& name) {
    if (!writersKnown_) {
        writersKnown_ = true;
        for (const auto& c : d_.commandNames()) {
            const CommandInfo info = d_.Command(c);
            if (info.number < 0 || info.number >= 128 || info.operation != 1 || info.request.Width() < 0) continue;
            for (const auto& f : info.request.fields) {
                if (!f.variable.empty() && !writers_.count(f.variable)) writers_[f.variable] = c;
            }
        }
    }
    WriteGroup g;
    if (auto it = writers_.find(name); it != writers_.end()) {
        g.command = it->second;
    } else {
        const auto index = d_.ArrayIndexOf(name);
        const auto write = d_.CommandName(145);
        if (!index || !write) return std::nullopt;
        g.command = *write;
        g.given["variable_array_index"] = std::int64_t{*index};
    }
    // The command's fields under the request values (145's follow the index).
    std::map<std::string, Value> before;
    for (const auto& [k, v] : g.given) {
        before[k] = Now(k);
        d_.SetValue(k, v);
    }
    const CommandInfo info = d_.Command(g.command);
    for (const auto& [k, v] : before) d_.SetValue(k, v);
    g.number = info.number;
    for (const auto& f : info.request.fields) {
        // The given request values are not part of fields.
        if (!f.variable.empty() && !g.given.count(f.variable)) g.fields.push_back(f.variable);
    }
    return g;
}

// Returns false without a code. A dry run reports true without sending anything, so it lists
// locked items as writes. Otherwise an OnlineError from the write propagates and entered_ stays
// false.
bool Downloader::EnterAccessCode() {
    if (o_.accessCode.empty()) return false;
    if (o_.dryRun) {
        if (o_.print) o_.print("the service access code would be entered first, and the level left again at the end");
        return true;
    }
    // The level the device is at now, to return to at the end (the value is never shown).
    ReadBack({kAccessCodeVariable});
    levelBefore_ = Now(kAccessCodeVariable);
    s_.Write(kAccessCodeVariable, o_.accessCode);
    entered_ = true;
    if (o_.print) o_.print("service access code entered");
    if (o_.accessLevel) o_.accessLevel(true);
    return true;
}

// entered_ is cleared first, so a second call does nothing.
void Downloader::LeaveAccessLevel() {
    if (!entered_) return;
    entered_ = false;
    // Back to the level found: the value the variable held, unless that was the code
    // itself (the device was open already); else the code's variable cleared.
    const auto* before = std::get_if<std::int64_t>(&levelBefore_);
    // With a code of "1234" and the level read back as the integer 1234, the device was already
    // open and is left that way.
    const bool wasOpen = before && std::to_string(*before) == o_.accessCode;
    if (wasOpen) {
        if (o_.print) o_.print("service access level left as it was found (open)");
        return;
    }
    try {
        // The earlier integer is written back as text, or "0" when no integer was read. A refused
        // write counts as refused.
        s_.Write(kAccessCodeVariable, before ? std::to_string(*before) : std::string("0"));
        if (o_.print) o_.print("service access level left: the device is back at the level it was found at");
        if (o_.accessLevel) o_.accessLevel(false);
    } catch (const OnlineError& e) {
        if (o_.print) o_.print(std::string("service access level NOT left: ") + e.what());
        ++report_.refused;
    }
}

// Orders the items topologically: an item's waiting count is the number of its unwritten selectors
// within the file. Each round takes the earliest ready item in description order. With items [pv,
// units] where pv's unit variable is units, the edge units -> pv gives the order units, pv.
std::vector<const ConfigItem*> Downloader::WriteOrder(const std::vector<const ConfigItem*>& items) {
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < items.size(); ++i) position[items[i]->name] = i;
    // Edges selector -> governed, between the file's items.
    std::vector<std::vector<std::size_t>> next(items.size());
    std::vector<int> waiting(items.size(), 0);
    auto edge = [&](const std::string& from, std::size_t to) {
        const auto it = position.find(from);
        // Selectors outside the file and edges from an item to itself are ignored.
        if (it == position.end() || it->second == to) return;
        next[it->second].push_back(to);
        ++waiting[to];
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->unitVariable.empty()) edge(items[i]->unitVariable, i);
        for (const auto& updated : d_.RefreshAfterWrite(items[i]->name)) {
            if (const auto it = position.find(updated); it != position.end() && it->second != i) {
                next[i].push_back(it->second);
                ++waiting[it->second];
            }
        }
    }
    // The first item in the description's order whose selectors are written; in a circle
    // of selectors (two that refresh each other), the first of the circle.
    std::vector<const ConfigItem*> out;
    std::vector<bool> done(items.size(), false);
    while (out.size() < items.size()) {
        std::size_t pick = items.size();
        for (std::size_t i = 0; i < items.size() && pick == items.size(); ++i) {
            if (!done[i] && waiting[i] == 0) pick = i;
        }
        // With nothing ready, only a circle remains, and its first unwritten item is taken.
        for (std::size_t i = 0; i < items.size() && pick == items.size(); ++i) {
            if (!done[i]) pick = i;
        }
        done[pick] = true;
        out.push_back(items[pick]);
        for (std::size_t n : next[pick]) --waiting[n];
    }
    return out;
}

// Asked to stop while reading what the device holds.
struct Interrupted {};

// Interrupted is thrown only from the read progress callback; the write loop stops with a break
// instead.
DownloadReport Downloader::Run() {
    try {
        Write();
    } catch (const Interrupted&) {
        report_.interrupted = true;
    }
    // Whatever happened, the device goes back to the access level it was found at.
    LeaveAccessLevel();
    return report_;
}

// Reads what the device holds, then decides each item's outcome in write order, sending one
// command per group.
DownloadReport Downloader::Write() {
    // The file's items the description knows, in the description's order.
    std::vector<const ConfigItem*> items;
    // Walking the description's names gives the description's order; file items it does not know
    // are counted below.
    for (const auto& name : d_.variableNames()) {
        const ConfigItem* i = file_.Find(name);
        if (!i || IsSecret(name)) continue;
        // Process values are measured, not configured: never written back.
        if (i->dynamic || IsDynamic(d_.Variable(name))) {
            ++report_.dynamic;
            continue;
        }
        items.push_back(i);
    }
    for (const auto& i : file_.items) {
        if (!d_.IsVariable(i.name)) {
            Line("unknown", i.name, "not in the description: skipped");
            ++report_.unknown;
        }
    }
    // What the device holds now.
    std::vector<std::string> names;
    for (const auto* i : items) names.push_back(i->name);
    const ReadPlan plan = PlanReads(d_, carriers_, names);
    std::set<std::string> unread;
    // Throwing here unwinds out of Write before anything is sent.
    const auto reading = [&](std::size_t done, std::size_t total) {
        if (o_.progress) o_.progress(done, total);
        if (o_.interrupted && o_.interrupted()) throw Interrupted{};
    };
    for (const auto& r : RunReads(s_, plan, &carriers_, reading)) {
        // An item whose read failed is always treated as differing.
        if (!r.reading) unread.insert(r.name);
    }
    // A write-protected device takes no write: said before anything is sent.
    if (d_.IsVariable("write_protect") && !d_.Value("write_protect")) ReadBack({"write_protect"});
    const Value protection = Now("write_protect");
    // Only the integer 1 counts as protected; a missing or other value does not.
    const bool writeProtected = std::holds_alternative<std::int64_t>(protection) && std::get<std::int64_t>(protection) == 1;

    // Which items differ, and which of those the description lets a host write.
    std::vector<const ConfigItem*> differing;
    bool codeNeeded = false;
    for (const auto* i : items) {
        if (!unread.count(i->name) && SameQuantity(Now(i->name), UnitNow(*i), i->value, i->unitCode)) continue;
        differing.push_back(i);
        const VariableInfo info = d_.Variable(i->name);
        // The access code is needed when some differing item is not writable now but is locked by
        // the code.
        if (!info.writable && d_.NeedsAccessCode(i->name)) codeNeeded = true;
    }
    // No code is entered on a write-protected device, and EnterAccessCode runs only when
    // codeNeeded.
    const bool codeEntered = codeNeeded && !writeProtected && EnterAccessCode();
    items = WriteOrder(items);

    std::set<std::string> settled;  // items already reported
    std::map<std::string, Value> intended;
    for (const auto* i : differing) intended[i->name] = i->value;

    for (const auto* i : items) {
        if (settled.count(i->name)) continue;
        // An item not in intended was found equal at the start.
        if (!intended.count(i->name)) {
            Line("unchanged", i->name, Display(d_, i->name, i->value));
            ++report_.unchanged;
            settled.insert(i->name);
            continue;
        }
        // The check runs before anything is sent for this item. A stop leaves the remaining items
        // unreported.
        if (o_.interrupted && o_.interrupted()) {
            report_.interrupted = true;
            break;
        }
        const VariableInfo info = d_.Variable(i->name);
        const std::string change = Display(d_, i->name, Now(i->name)) + " -> " + Display(d_, i->name, i->value);
        // What a selector written before changed on the device may already be the file's.
        if (SameQuantity(Now(i->name), UnitNow(*i), i->value, i->unitCode)) {
            settled.insert(i->name);
            Line("unchanged", i->name, Display(d_, i->name, Now(i->name)));
            ++report_.unchanged;
            continue;
        }
        // Only writable items are refused for protection; others are reported below under their
        // own reason.
        if (writeProtected && info.valid && info.writable) {
            settled.insert(i->name);
            Line("refused", i->name, change + ": the device is write protected (nothing sent)");
            ++report_.refused;
            continue;
        }
        // A locked item without an entered code is refused. Otherwise an invalid item is skipped,
        // and any other item is read-only; both of these count as readOnly.
        if (!info.valid || !info.writable) {
            settled.insert(i->name);
            const bool locked = d_.NeedsAccessCode(i->name);
            if (locked && !codeEntered) {
                Line("refused", i->name, change + ": needs the service access code (--access-code)");
                ++report_.refused;
            } else if (!info.valid) {
                Line("skipped", i->name, change + ": not valid under the device's current values");
                ++report_.readOnly;
            } else {
                Line("read-only", i->name, change + ": skipped");
                ++report_.readOnly;
            }
            continue;
        }
        std::optional<WriteGroup> g = GroupFor(i->name);
        if (!g) {
            settled.insert(i->name);
            Line("read-only", i->name, change + ": no command of the description writes it");
            ++report_.readOnly;
            continue;
        }
        // The whole group from the file; a field the file does not hold keeps the device's value.
        std::map<std::string, Value> given = g->given;
        std::vector<std::string> members;  // the file's differing items this command writes
        std::string refusal;
        // The file's differing, unsettled fields join the group with the file's values and are
        // checked by parsing their text. The last parse error becomes the refusal. Fields without
        // a current value are read first so the request carries the device's value.
        for (const auto& f : g->fields) {
            if (intended.count(f) && !settled.count(f)) {
                members.push_back(f);
                given[f] = intended[f];
                try {
                    s_.Parse(d_.Variable(f), Plain(intended[f]));
                } catch (const OnlineError& e) {
                    refusal = e.what();
                }
            } else if (!d_.Value(f)) {
                ReadBack({f});
            }
        }
        // The item that chose the group is reported even when its name is not among the request
        // fields.
        if (std::find(members.begin(), members.end(), i->name) == members.end()) members.insert(members.begin(), i->name);
        std::map<std::string, Value> before;
        for (const auto& m : members) before[m] = Now(m);
        // A value goes in the unit the device has now (its unit field keeps the device's
        // value): converted when the file's unit differs.
        std::map<std::string, std::string> converted;
        // Each member goes out in the device's current unit. For example, a file value in unit
        // code A while the device is in B is converted from A to B into given. When no conversion
        // exists, the first such failure refuses the whole group.
        for (const auto& m : members) {
            const ConfigItem* item = file_.Find(m);
            const auto deviceUnit = item ? UnitNow(*item) : std::nullopt;
            if (!item || !item->unitCode || !deviceUnit || *deviceUnit == *item->unitCode) continue;
            if (const auto v = ConvertUnit(intended[m], *item->unitCode, *deviceUnit)) {
                given[m] = *v;
                converted[m] = " (in the device's unit " + Display(d_, item->unitVariable, Value{*deviceUnit}) + ": " +
                               Display(d_, m, *v) + ")";
            } else if (refusal.empty()) {
                refusal = "the file's unit " + Display(d_, item->unitVariable, Value{*item->unitCode}) +
                          " cannot be converted into the device's " +
                          Display(d_, item->unitVariable, Value{*deviceUnit});
            }
        }
        auto changeOf = [&](const std::string& m) {
            return Display(d_, m, before[m]) + " -> " + Display(d_, m, intended[m]) + converted[m];
        };
        // Members are settled before any outcome, so the loop never handles them again.
        for (const auto& m : members) settled.insert(m);
        // One refusal holds back the whole command, so nothing is sent for any member.
        if (!refusal.empty()) {
            for (const auto& m : members) Line("refused", m, changeOf(m) + ": " + refusal + " (nothing sent)");
            report_.refused += static_cast<int>(members.size());
            continue;
        }
        const std::string how = " (command " + std::to_string(g->number) + ")";
        // A dry run counts would-be writes as written.
        if (o_.dryRun) {
            for (const auto& m : members) Line("would", m, "write " + changeOf(m) + how);
            report_.written += static_cast<int>(members.size());
            continue;
        }
        try {
            s_.Send(g->command, given);
        } catch (const OnlineError& e) {
            // The device refused the command: none of its fields changed. Say what it holds.
            ReadBack(g->fields);
            for (const auto& m : members) {
                Line("refused", m, changeOf(m) + ": " + e.what() + "; the device holds " + Display(d_, m, Now(m)));
            }
            report_.refused += static_cast<int>(members.size());
            continue;
        }
        for (const auto& m : members) {
            // The callback gets the value before and the value sent, which is the converted one
            // when a conversion happened.
            if (o_.acknowledged) o_.acknowledged(m, before[m], given.count(m) ? given[m] : intended[m]);
        }
        // What refresh relations make stale, and the group itself, read back.
        std::vector<std::string> again = g->fields;
        for (const auto& m : members) {
            for (const auto& u : d_.RefreshAfterWrite(m)) {
                if (std::find(again.begin(), again.end(), u) == again.end()) again.push_back(u);
            }
        }
        ReadBack(again);
        // Verified as quantities: what the device reads back against what was sent.
        for (const auto& m : members) {
            // A member is checked against the value sent, compared as singles without units.
            if (SameValue(Now(m), given.count(m) ? given[m] : intended[m])) {
                Line("written", m, changeOf(m) + how);
                ++report_.written;
            } else {
                Line("failed", m, changeOf(m) + how + ": acknowledged, but the device reads back " + Display(d_, m, Now(m)));
                ++report_.failed;
            }
        }
    }
    return report_;
}

}  // namespace

// Each call makes one Downloader, runs it once and returns its report.
DownloadReport Download(Session& session, Description& d, const Carriers& carriers, const Configuration& file,
                        const DownloadOptions& options) {
    return Downloader(session, d, carriers, file, options).Run();
}

}  // namespace ddonline
