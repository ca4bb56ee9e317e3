#pragma once
// The device at the other end of a method's Send: `ddhost run` simulates one, `ddhost
// online run` talks to a real one over a link.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/hosttypes.h"
#include "hostkit/methodcontext.h"
#include "platform/variant.h"
#include "tools/ddhost/dump_session.h"
#include "tools/session/language.h"

namespace ddsession {
class HostSession;
}

namespace ddhost {

using ddsession::HostSession;
using ddsession::Language;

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

// Runs METHOD as `ddhost run` does (prompts in `lang`, answers from the terminal or the
// file `answers`), with the device that `makeDevice` makes for the prepared session. The
// component is loaded straight from `library` ("" the default library), without the
// registry, as the other online sub-commands load it. Returns "completed" or "aborted";
// a failure throws.
std::string RunMethodOnDevice(const std::string& method, const std::string& library, const std::string& lang,
                              const std::string& answers,
                              const std::function<std::shared_ptr<MethodDevice>(HostSession&)>& makeDevice);

}  // namespace ddhost
