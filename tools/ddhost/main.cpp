// ddhost: a command-line host for the device description component.
#include "tools/ddhost/common.h"

int main(int argc, char** argv) {
    CLI::App app{
        "ddhost: a host for the Coriolis flow meter's device description component.\n"
        "Registers the component library, shows its identity and icons, dumps the whole\n"
        "description (or some items of it) under given current values, lists the variables with\n"
        "their labels, traces the host calls of one operation, shows menu trees, runs methods,\n"
        "talks HART to a meter or to ddsim (online), and serves the description as a web\n"
        "application for one device (serve)."};
    ddhost::AddGlobalOptions(app);
    ddhost::AddShellCommands(app);
    ddhost::AddDumpCommands(app);
    ddhost::AddRunCommand(app);
    ddhost::AddMenuCommand(app);
    ddhost::AddListCommand(app);  // over the online description
    ddhost::AddOnlineCommands(app);
#if !defined(_WIN32)  // the web host: not in the Windows build
    // A program of its own (ddhost-serve), so that the other sub-commands do not load
    // the HTTP library and what it pulls in (TLS, compression).
    ddhost::AddServeLauncher(app, argv);
#endif
    ddhost::AddHistoryCommand(app);
    return ddhost::RunCommandLine(app, argc, argv);
}
