#pragma once
// The workbench over one device: who it is (checked against the description), which
// command carries which variable, and reads planned with the fewest commands.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/online/description.h"
#include "tools/online/session.h"

namespace ddonline {

// A device's identity as command 0 gives it, or the identity a description is made for
// (without unique identifier and tag). -1: not known.
struct Identity {
    std::int64_t manufacturer = -1;
    std::int64_t deviceType = -1;
    std::int64_t deviceRevision = -1;  // the field device revision (transmitter_revision)
    std::int64_t ddRevision = -1;      // the description's own revision
    std::string manufacturerName, deviceTypeName;
    std::int64_t deviceId = -1;  // the device's unique identifier within its type
    std::string tag;
    // "manufacturer Veskolar (96), device type KALVION47 (101), device revision 3"
    std::string ToString() const;
};

// The identity the description is made for: manufacturer and device type from the
// enumerations of manufacturer_id and device_type, the revisions from the component's
// server name (DDCVSK_H<manufacturer><type><device revision><description revision>, hex).
Identity DescriptionIdentity(Description& description, const std::string& library);
// The device's identity from the current values (after command 0, and 13 for the tag).
Identity DeviceIdentity(Description& description);
// "" when the device is one the description is made for; else one line naming both.
std::string IdentityMismatch(const Identity& device, const Identity& description);

// The variables that hold the service access code: their values are never shown,
// written into a file or recorded.
bool IsSecret(const std::string& variable);

// Which command reads which variable, computed once under the current values: a
// universal or common read command without request data whose reply carries it (the
// first in the description's order), else command 144 with the variable's index in
// variable_array (or unit_array).
class Carriers {
public:
    explicit Carriers(Description& description);
    struct Read {
        std::string command;
        std::map<std::string, hart::Value> given;  // request values (the index of 144)
    };
    std::optional<Read> For(const std::string& variable) const;
    // The variable's unit variable ("" when none), as Description::UnitOf.
    std::string UnitOf(const std::string& variable) const;

private:
    std::map<std::string, Read> reads_;
    std::map<std::string, std::string> units_;
};

// Names grouped by the command (and request values) that carries them, in the order the
// names come; `report` are the names asked for, the steps may carry more (their units).
struct ReadPlan {
    struct Step {
        std::string command;
        std::map<std::string, hart::Value> given;
        std::vector<std::string> variables;
    };
    std::vector<Step> steps;
    std::vector<std::string> report;
    std::map<std::string, std::string> unreadable;  // name: why
};
ReadPlan PlanReads(Description& description, const Carriers& carriers, const std::vector<std::string>& names);

// Every variable the description lets a host read that a command carries, in the
// description's order.
std::vector<std::string> ReadableVariables(Description& description, const Carriers& carriers);

// The outcome of reading one name.
struct ReadOutcome {
    std::string name;
    std::optional<Reading> reading;
    std::string error;  // when not read
    bool linkLost = false;  // not read because the link failed (hart::LinkError)
};
// Runs the plan (one exchange per step; a failed step fails its names only) and shows
// each reported name. A lost link fails its step and every later one without sending
// them (each would wait out its timeout again). `progress(done, total)` after each step.
std::vector<ReadOutcome> RunReads(Session& session, const ReadPlan& plan,
                                  const std::function<void(std::size_t, std::size_t)>& progress = {});
// The same, with the units the carriers know (no unit relation computed per name).
std::vector<ReadOutcome> RunReads(Session& session, const ReadPlan& plan, const Carriers* carriers,
                                  const std::function<void(std::size_t, std::size_t)>& progress = {});

// Long English names of the status classes by code ("hardware", "correctable", ...).
std::string StatusClassName(int code);

}  // namespace ddonline
