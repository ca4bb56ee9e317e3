// The workbench over one device: identity, carriers of variables, planned reads.
#include "tools/online/workbench.h"


#include <algorithm>
#include <cstdio>
#include <set>

#include "host/hostcomponents.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/library.h"

namespace ddonline {

using hart::Value;

namespace {

// -1 when the value is absent or neither an integer nor a double. Doubles are truncated toward
// zero.
std::int64_t Int(const std::optional<Value>& v) {
    if (!v) return -1;
    if (auto i = std::get_if<std::int64_t>(&*v)) return *i;
    if (auto d = std::get_if<double>(&*v)) return static_cast<std::int64_t>(*d);
    return -1;
}

// The single value of an enumeration that names the description's own identity.
std::pair<std::int64_t, std::string> OnlyValue(Description& d, const std::string& variable) {
    // Yields {-1, ""} when the variable is unknown to the description or its enumeration has any
    // count other than one value.
    try {
        const VariableInfo v = d.Variable(variable);
        if (v.enums.size() == 1) return {v.enums.front().value, v.enums.front().text};
    } catch (const DescriptionError&) {
    }
    return {-1, ""};
}

// KernelInformation.ServerName of the loaded component, "" when it cannot be asked.
std::string ServerName(const std::string& library) {
    // An empty library name means the description's default component.
    const std::string path = library.empty() ? Description::DefaultLibrary() : library;
    // The description has the library loaded already: this takes one more reference.
    std::string why;
    // The reason for a failed load is dropped; the caller only sees an empty name.
    void* handle = plat::LoadLibraryFile(path, why);
    if (!handle) return "";
    std::string name;
    // Looks up the component's class factory export, then has it create the kernel-information
    // object. A missing export or any failed step leaves the name empty.
    if (auto getClass = reinterpret_cast<DllGetClassObjectFn>(plat::LibrarySymbol(handle, "DllGetClassObject"))) {
        plat::ComPtr<IClassFactory> factory;
        plat::ComPtr<IKernelInformation> info;
        if (SUCCEEDED(getClass(CLSID_KernelInformation, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()))) &&
            factory &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_IKernelInformation, reinterpret_cast<void**>(info.Put()))) &&
            info) {
            plat::Bstr s;
            if (SUCCEEDED(info->get_ServerName(s.put()))) name = s.str();
        }
    }
    plat::FreeLibraryFile(handle);  // only drops the reference taken above
    return name;
}

// Example: Shown(96, "") is "96", Shown(96, "X") is "X (96)", and any negative code is "unknown".
std::string Shown(std::int64_t code, const std::string& name) {
    if (code < 0) return "unknown";
    return name.empty() ? std::to_string(code) : name + " (" + std::to_string(code) + ")";
}

}  // namespace

// ddRevision, deviceId and tag are left out of the text.
std::string Identity::ToString() const {
    std::string s = "manufacturer " + Shown(manufacturer, manufacturerName) + ", device type " +
                    Shown(deviceType, deviceTypeName) + ", device revision " +
                    (deviceRevision < 0 ? std::string("unknown") : std::to_string(deviceRevision));
    return s;
}

// Manufacturer and device type come first from the enumerations; the server name only fills them
// where those gave -1. The two revisions come only from the server name and stay -1 when it cannot
// be parsed.
Identity DescriptionIdentity(Description& d, const std::string& library) {
    Identity id;
    std::tie(id.manufacturer, id.manufacturerName) = OnlyValue(d, "manufacturer_id");
    std::tie(id.deviceType, id.deviceTypeName) = OnlyValue(d, "device_type");
    // "DDCVSK_H60650303.dll": manufacturer 0x60, device type 0x65, revisions 3 and 3.
    const std::string server = ServerName(library);
    // The last "_H" in the name is the one used.
    const auto h = server.rfind("_H");
    // Eight hex digits must fit after "_H", which is why size must be at least h + 10.
    if (h != std::string::npos && server.size() >= h + 10) {
        unsigned m = 0, t = 0, r = 0, dd = 0;
        // All four two-digit hex fields must parse; otherwise nothing from the name is used.
        if (std::sscanf(server.c_str() + h + 2, "%2x%2x%2x%2x", &m, &t, &r, &dd) == 4) {
            if (id.manufacturer < 0) id.manufacturer = m;
            if (id.deviceType < 0) id.deviceType = t;
            id.deviceRevision = r;
            id.ddRevision = dd;
        }
    }
    return id;
}

// Each number is -1 when the description holds no value for its variable yet.
Identity DeviceIdentity(Description& d) {
    Identity id;
    id.manufacturer = Int(d.Value("manufacturer_id"));
    id.deviceType = Int(d.Value("device_type"));
    id.deviceRevision = Int(d.Value("transmitter_revision"));
    id.deviceId = Int(d.Value("device_id"));
    // The names the description gives these codes, when it knows them.
    try {
        id.manufacturerName = d.Variable("manufacturer_id").EnumName(id.manufacturer);
        id.deviceTypeName = d.Variable("device_type").EnumName(id.deviceType);
    } catch (const DescriptionError&) {
    }
    // A tag that is not a string is ignored. Trailing padding spaces are cut so that the tag
    // prints bare.
    if (auto tag = d.Value("tag"); tag && std::holds_alternative<std::string>(*tag)) {
        id.tag = std::get<std::string>(*tag);
        while (!id.tag.empty() && id.tag.back() == ' ') id.tag.pop_back();
    }
    return id;
}

// Manufacturer and type must be equal, and two -1 values count as equal. A description revision of
// -1 accepts any device revision. Example: a device at revision 4 against a description of
// revision 3 mismatches, but against -1 it matches.
std::string IdentityMismatch(const Identity& device, const Identity& description) {
    const bool same = device.manufacturer == description.manufacturer && device.deviceType == description.deviceType &&
                      (description.deviceRevision < 0 || device.deviceRevision == description.deviceRevision);
    if (same) return "";
    return "the device (" + device.ToString() + ") does not match the description (" + description.ToString() + ")";
}

// kAccessCodeVariable and "local_code" are treated as secret.
bool IsSecret(const std::string& variable) { return variable == kAccessCodeVariable || variable == "local_code"; }

// A command qualifies when its number is 0 to 127, its operation is 0, it has no request fields
// and its reply width is not negative. commandNames' order decides, because the first command that
// carries a variable keeps it.
Carriers::Carriers(Description& d) {
    for (const auto& name : d.commandNames()) {
        const CommandInfo c = d.Command(name);
        if (c.number < 0 || c.number >= 128 || c.operation != 0 || !c.request.fields.empty() || c.reply.Width() < 0) continue;
        for (const auto& f : c.reply.fields) {
            if (!f.variable.empty() && !reads_.count(f.variable)) reads_[f.variable] = Read{name, {}};
        }
    }
    // Command 144 only takes variables that no qualifying command already carries. Each gets its
    // array index as the request value variable_array_index.
    if (auto read144 = d.CommandName(144)) {
        for (const char* array : {"variable_array", "unit_array"}) {
            for (const auto& [index, name] : d.ArrayElements(array)) {
                if (!name.empty() && !reads_.count(name)) {
                    reads_[name] = Read{*read144, {{"variable_array_index", std::int64_t{index}}}};
                }
            }
        }
    }
    // The unit relations are copied once here, so UnitOf needs no further calls into the
    // description.
    units_ = d.Units();
}

// Returns a copy of the stored read, so callers may change it freely.
std::optional<Carriers::Read> Carriers::For(const std::string& variable) const {
    auto it = reads_.find(variable);
    if (it == reads_.end()) return std::nullopt;
    return it->second;
}

std::string Carriers::UnitOf(const std::string& variable) const {
    auto it = units_.find(variable);
    return it == units_.end() ? std::string() : it->second;
}

// The steps grow in the order of `names`. A name whose command and request values match an
// existing step joins that step. Example: two variables carried by the same command cost one
// exchange, while two 144 reads with different indices stay as two steps.
ReadPlan PlanReads(Description& d, const Carriers& carriers, const std::vector<std::string>& names) {
    ReadPlan plan;
    auto add = [&](const std::string& name) -> bool {
        auto read = carriers.For(name);
        if (!read) return false;
        for (auto& step : plan.steps) {
            if (step.command == read->command && step.given == read->given) {
                if (std::find(step.variables.begin(), step.variables.end(), name) == step.variables.end()) {
                    step.variables.push_back(name);
                }
                return true;
            }
        }
        plan.steps.push_back({read->command, read->given, {name}});
        return true;
    };
    for (const auto& name : names) {
        // Duplicate names are planned and reported once.
        if (std::find(plan.report.begin(), plan.report.end(), name) != plan.report.end()) continue;
        plan.report.push_back(name);
        if (!d.IsVariable(name)) {
            // Unknown names are listed in the report with a reason but produce no step.
            plan.unreadable[name] = UnknownVariable(d, name);
            continue;
        }
        if (!add(name)) {
            plan.unreadable[name] = "no command of the description reads \"" + name + "\"";
            continue;
        }
        // The unit travels along: read it too, unless the same command carries it.
        const std::string unit = carriers.UnitOf(name);
        // The unit variable goes into a step but not into `report`, so it is read but not shown as
        // its own outcome. add ignores it if it is already in that step.
        if (!unit.empty()) add(unit);
    }
    return plan;
}

// Variables that have no carrier, or whose information throws a DescriptionError, are skipped.
std::vector<std::string> ReadableVariables(Description& d, const Carriers& carriers) {
    std::vector<std::string> out;
    for (const auto& name : d.variableNames()) {
        if (!carriers.For(name)) continue;
        try {
            if (d.Variable(name).readable) out.push_back(name);
        } catch (const DescriptionError&) {
        }
    }
    return out;
}

// Without carriers, each shown name works out its unit relation inside Session::Show.
std::vector<ReadOutcome> RunReads(Session& session, const ReadPlan& plan,
                                  const std::function<void(std::size_t, std::size_t)>& progress) {
    return RunReads(session, plan, nullptr, progress);
}

std::vector<ReadOutcome> RunReads(Session& session, const ReadPlan& plan, const Carriers* carriers,
                                  const std::function<void(std::size_t, std::size_t)>& progress) {
    // Names that could never be planned start out failed with their planning reason.
    std::map<std::string, std::string> failed = plan.unreadable;
    std::set<std::string> lost;
    std::string lostWhy;  // the link failed: the remaining steps are not sent
    std::size_t done = 0;
    for (const auto& step : plan.steps) {
        if (!lostWhy.empty()) {
            for (const auto& v : step.variables) {
                // emplace keeps the first reason, so a name in several steps reports the failure
                // it met first.
                failed.emplace(v, lostWhy);
                lost.insert(v);
            }
        } else {
            try {
                // Only the exchange happens here; the values are taken from the session later by
                // Show.
                session.Send(step.command, step.given);
            } catch (const hart::LinkError& e) {
                lostWhy = e.what();
                for (const auto& v : step.variables) {
                    failed.emplace(v, lostWhy);
                    lost.insert(v);
                }
            } catch (const std::exception& e) {
                for (const auto& v : step.variables) failed.emplace(v, e.what());
            }
        }
        // Skipped steps count too, so done always reaches the total.
        if (progress) progress(++done, plan.steps.size());
    }
    std::vector<ReadOutcome> out;
    // Only the names asked for become outcomes, in the order they were asked.
    for (const auto& name : plan.report) {
        ReadOutcome o;
        o.name = name;
        if (auto it = failed.find(name); it != failed.end()) {
            o.error = it->second;
            o.linkLost = lost.count(name) > 0;
        } else {
            try {
                // With carriers, the unit variable is passed in, so Show does not look it up
                // again.
                o.reading = carriers ? session.Show(name, "", carriers->UnitOf(name)) : session.Show(name);
            } catch (const std::exception& e) {
                o.error = e.what();
            }
        }
        out.push_back(std::move(o));
    }
    return out;
}

// Codes 0 to 15 have names, so 8 is "self-correcting"; any other code, negative ones included,
// gives "class N".
std::string StatusClassName(int code) {
    static const char* const kNames[] = {"hardware", "software", "process", "mode", "data", "misc", "event", "state",
                                         "self-correcting", "correctable", "uncorrectable", "summary", "detail", "more",
                                         "comm-error", "ignore-in-temporary-master"};
    if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
    return "class " + std::to_string(code);
}

}  // namespace ddonline
