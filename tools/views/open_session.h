#pragma once
// The host session of a front end (tools/session): the component activated from the
// registry in use, or created straight from its library, with its initialisation passes
// run.
#include <memory>
#include <string>

#include "tools/session/session.h"

namespace ddviews {

using ddsession::HostSession;

// The session with the component activated from the registry in use (UseRegistry,
// command_line.h); a UserError when it is not registered or a pass fails.
std::unique_ptr<HostSession> OpenSession();
// The same with the component created straight from its library (empty: the default
// library, hostkit::DefaultComponentLibrary), without the registry.
std::unique_ptr<HostSession> OpenLibrarySession(const std::string& library);

}  // namespace ddviews
