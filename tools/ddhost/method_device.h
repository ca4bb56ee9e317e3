#pragma once
// The device at the other end of a method's Send: `ddhost run` simulates one, `ddhost
// online run` talks to a real one over a link.
#include <functional>
#include <memory>
#include <string>

#include "host/hosttypes.h"

namespace ddsession {
class HostSession;
}

namespace ddhost {

using ddsession::HostSession;

class MethodDevice {
public:
    virtual ~MethodDevice() = default;
    // Sends the command (its request from the session's current values, its reply into
    // them) and returns the device's response code.
    virtual int32 Answer(int32 command) = 0;
    // What a response code of the command means, as the description names it; "" if unknown.
    virtual std::string Meaning(int32 command, int32 code) const = 0;
};

// Runs METHOD as `ddhost run` does (prompts in `lang`, answers from the terminal or the
// file `answers`), with the device that `makeDevice` makes for the prepared session.
void RunMethodOnDevice(const std::string& method, const std::string& lang, const std::string& answers,
                       const std::function<std::shared_ptr<MethodDevice>(HostSession&)>& makeDevice);

}  // namespace ddhost
