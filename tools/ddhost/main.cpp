// ddhost: a command-line host for the device description component.
#include <string_view>

#include "tools/ddhost/common.h"

namespace {

// The sub-command groups, in the order `ddhost --help` lists them, with the names each
// adds.
struct Group {
    void (*add)(CLI::App& app);
    std::initializer_list<std::string_view> names;
};

#if !defined(_WIN32)
char** g_argv = nullptr;
void AddServe(CLI::App& app) { ddhost::AddServeLauncher(app, g_argv); }
#endif

const Group kGroups[] = {
    {ddhost::AddShellCommands, {"register", "unregister", "identity", "icons"}},
    {ddhost::AddDumpCommands, {"dump", "trace"}},
    {ddhost::AddRunCommand, {"run"}},
    {ddhost::AddMenuCommand, {"menu"}},
    {ddhost::AddListCommand, {"list"}},  // over the online description
    {ddhost::AddOnlineCommands, {"online"}},
#if !defined(_WIN32)
    // The web host: a program of its own (ddhost-serve), so that the other sub-commands
    // do not load the HTTP library and what it pulls in (TLS, compression). Not in the
    // Windows build.
    {AddServe, {"serve"}},
#endif
    {ddhost::AddHistoryCommand, {"history"}},
};

// The group of the sub-command named on the command line, when only the global options
// come before it; null otherwise (no sub-command, --help, a mistake), when every group is
// needed to answer. Setting up the options of every sub-command costs more than some
// sub-commands' own work.
const Group* NamedGroup(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--registry") {
            ++i;
            continue;
        }
        if (arg.rfind("--registry=", 0) == 0) continue;
        for (const Group& group : kGroups) {
            for (std::string_view name : group.names) {
                if (arg == name) return &group;
            }
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ddhost: a host for the Coriolis flow meter's device description component.\n"
        "Registers the component library, shows its identity and icons, dumps the whole\n"
        "description (or some items of it) under given current values, lists the variables with\n"
        "their labels, traces the host calls of one operation, shows menu trees, runs methods,\n"
        "talks HART to a meter or to ddsim (online), and serves the description as a web\n"
        "application for one device (serve)."};
#if !defined(_WIN32)
    g_argv = argv;
#endif
    ddhost::AddGlobalOptions(app);
    if (const Group* named = NamedGroup(argc, argv)) {
        named->add(app);
    } else {
        for (const Group& group : kGroups) group.add(app);
    }
    return ddhost::RunCommandLine(app, argc, argv);
}
