// The host session of a front end, opened from the registry in use or from the
// component's library (open_session.h).
#include "tools/views/open_session.h"

#include "hostkit/component.h"
#include "platform/activation.h"
#include "platform/registry.h"
#include "tools/views/command_line.h"
#include "tools/views/error.h"

namespace ddviews {

// Reads the registry name before construction so the not-registered message can name it. A
// construction failure carrying REGDB_E_CLASSNOTREG becomes advice to register first. Any other
// construction failure keeps its own message text.
std::unique_ptr<HostSession> OpenSession() {
    const std::string registry = UseRegistry();
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(ddsession::Registered());
    } catch (const ddsession::SessionError& e) {
        if (e.code == REGDB_E_CLASSNOTREG) {
            throw UserError("the component's DDDataModel class is not registered in " + registry +
                            ": run `ddhost register` first");
        }
        throw UserError(e.what());
    }
    try {
        // Runs only after construction succeeded. Its SessionError is turned into a UserError as
        // well, so callers handle a single error type for both steps.
        session->Initialise();
    } catch (const ddsession::SessionError& e) {
        throw UserError(e.what());
    }
    return session;
}

std::unique_ptr<HostSession> OpenLibrarySession(const std::string& library) {
    // An empty argument selects the default component library. The creator lambda captures this
    // path, and also why, by reference.
    const std::string path = library.empty() ? hostkit::DefaultComponentLibrary() : library;
    std::string why;
    // On failure, CreateFromLibrary writes its reason into why. The catch below reports that
    // reason instead of the session error's own text.
    ddsession::Activation activation{[&](IDDDataModel** out) {
                                         return hostkit::CreateFromLibrary(path, CLSID_DDDataModel, IID_IDDDataModel,
                                                                           reinterpret_cast<void**>(out), why);
                                     },
                                     [] { PlatFreeUnusedLibraries(); }};
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(activation);
    } catch (const ddsession::SessionError&) {
        // The SessionError's message is discarded here; the text comes entirely from why.
        throw UserError("cannot create the component's DDDataModel: " + why);
    }
    try {
        session->Initialise();
    } catch (const ddsession::SessionError& e) {
        throw UserError(e.what());
    }
    return session;
}

}  // namespace ddviews
