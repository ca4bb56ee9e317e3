// The checked write of one variable.
#include "tools/online/write.h"

#include <algorithm>

namespace ddonline {

WriteOutcome CheckedWrite(Session& s, Description& d, const Carriers& carriers, const std::string& name,
                          const std::string& text, const WriteOptions& options) {
    WriteOutcome out;
    // The value before, from the device (the access code's variables are never read).
    if (!IsSecret(name) && d.IsVariable(name)) {
        for (const auto& r : RunReads(s, PlanReads(d, carriers, {name}), &carriers)) {
            if (r.reading && r.name == name) out.before = r.reading->value;
            if (r.linkLost) throw hart::LinkError(r.error);
        }
    }
    if (!options.accessCode.empty() && name != kAccessCodeVariable && d.IsVariable(kAccessCodeVariable)) {
        try {
            s.Write(kAccessCodeVariable, options.accessCode);
        } catch (const OnlineError&) {
            // Never the code itself in the message.
            throw OnlineError("the device did not take the service access code");
        }
    }
    out.exchange = s.Write(name, text);
    if (options.acknowledged) options.acknowledged(out.exchange, out.before, d.Value(name).value_or(hart::Value{}));

    // The variable again and what the description refreshes after a change of it.
    std::vector<std::string> again;
    if (!IsSecret(name)) again.push_back(name);
    const std::vector<std::string> refresh = d.RefreshAfterWrite(name);
    for (const auto& u : refresh) {
        if (std::find(again.begin(), again.end(), u) == again.end()) again.push_back(u);
    }
    const std::vector<ReadOutcome> read = RunReads(s, PlanReads(d, carriers, again), &carriers);
    for (const auto& r : read) {
        if (r.name == name) out.readBack = r;
    }
    for (const auto& u : refresh) {
        for (const auto& r : read) {
            if (r.name == u) out.refreshed.push_back(r);
        }
    }
    return out;
}

}  // namespace ddonline
