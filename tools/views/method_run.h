#pragma once
// A method body run as a host runs it: the person at the prompts and the device at the
// other end of its Send are the front end's (`ddhost run` simulates the device, `ddhost
// online run` talks to a real one over a link, the web host puts the prompts in a dialog).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/hosttypes.h"
#include "hostkit/methodcontext.h"
#include "platform/variant.h"
#include "tools/session/language.h"
#include "tools/session/session.h"

namespace ddviews {

using ddsession::HostSession;
using ddsession::Language;
using ddsession::Outcome;

class MethodDevice {
public:
    virtual ~MethodDevice() = default;
    // Sends the command (its request from the session's current values, its reply into
    // them) and returns the device's response code.
    virtual int32 Answer(int32 command) = 0;
    // What a response code of the command means, as the description names it; "" if unknown.
    virtual std::string Meaning(int32 command, int32 code) const = 0;
};

// What a method run left behind.
struct MethodRun {
    Outcome outcome;                                          // of ExecuteMethodBody
    std::vector<std::pair<std::string, std::string>> assigned;  // values that changed, as shown
    bool saved = false;                                       // the body saved its values
    std::optional<std::string> actionValue;                   // when the run has one
    std::vector<std::string> abortMethods;                    // the abort methods that ran
    bool aborted = false;
};

// Runs the body of `method` on the session (its passes run, lookups computed) with
// `user` at the prompts and `device` answering the commands it sends; texts of the
// description in `language`. The runner of `ddhost run`, `ddhost online run` and
// `ddhost serve`.
MethodRun ExecuteMethod(HostSession& session, const std::string& method, Language language,
                        std::shared_ptr<hostkit::MethodUser> user, std::shared_ptr<MethodDevice> device,
                        const std::string& actionValue = {});

// A prompt's text with "%0" standing for the current value (and unit) of the variable
// whose identifier is element 0 of the prompt's identifier array.
std::string ExpandPrompt(HostSession& session, const hostkit::Prompt& prompt, Language language);
// The constant unit of a variable in `language`; "" when it has none.
std::string EntryUnit(HostSession& session, const std::string& name, Language language);
// The text entered at a value prompt as a value of the variable's type, inside its
// limits; nullopt with `problem` set when it is not.
std::optional<plat::Variant> CheckEntry(HostSession& session, const std::string& name, const std::string& text,
                                        std::string& problem);

}  // namespace ddviews
