#pragma once
// `ddhost run`'s runner in the terminal, for `ddhost online run` too.
#include <functional>
#include <memory>
#include <string>

#include "tools/session/session.h"
#include "tools/views/method_run.h"

namespace ddhost {

using ddviews::MethodDevice;

// Runs METHOD as `ddhost run` does (prompts in `lang`, answers from the terminal or the
// file `answers`), with the device that `makeDevice` makes for the prepared session. The
// component is loaded straight from `library` ("" the default library), without the
// registry, as the other online sub-commands load it. Returns "completed" or "aborted";
// a failure throws.
std::string RunMethodOnDevice(const std::string& method, const std::string& library, const std::string& lang,
                              const std::string& answers,
                              const std::function<std::shared_ptr<MethodDevice>(ddsession::HostSession&)>& makeDevice);

}  // namespace ddhost
