#pragma once
// A checked write of one variable, as the command line and the web host do it: the
// device's value before, the service access code entered first when given, the write
// (refused before anything that writes is sent when the description forbids the value),
// the acknowledgement reported at once, then the value read back with what the refresh
// relations name, each command once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

namespace ddonline {

struct WriteOptions {
    std::string accessCode;  // "" when not given; never shown or recorded
    // The device acknowledged the write (`exchange`): the value before (nullopt when
    // unknown) and the value it took. Called before anything more is sent (the history
    // records it here).
    std::function<void(const Exchange& exchange, const std::optional<hart::Value>& before, const hart::Value& written)>
        acknowledged;
};

struct WriteOutcome {
    Exchange exchange;                  // the write command and its reply (a warning when its code is not 0)
    std::optional<hart::Value> before;  // the device's value before the write
    std::optional<ReadOutcome> readBack;   // the variable read again after the write
    std::vector<ReadOutcome> refreshed;    // what the refresh relations name, read again, in their order
};

// OnlineError (ValueError for a value the variable cannot take) when the description or
// the device refuses; hart::Error when the link fails.
WriteOutcome CheckedWrite(Session& session, Description& description, const Carriers& carriers, const std::string& name,
                          const std::string& text, const WriteOptions& options = {});

}  // namespace ddonline
