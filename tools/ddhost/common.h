#pragma once
// Shared pieces of the ddhost sub-commands.
#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

#include "tools/session/language.h"

namespace ddhost {

// The language of the texts a sub-command shows (tools/session/language.h).
using ddsession::Language;
using ddsession::LanguageCode;
using ddsession::ParseLanguage;
using ddsession::SelectLanguage;

// A failure the user can act on: printed as "ddhost: <message>", exit status 1.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The word for an item kind (kKindVariable, ...) in messages and JSON: "variable",
// "edit display", "unit relation"; "item" for a kind it does not know.
const char* KindName(int kind);

struct GlobalOptions {
    std::string registry;  // --registry PATH; empty: the per-user default
};
GlobalOptions& Globals();

// The registry file in use: --registry, else $XDG_CONFIG_HOME/ddhost/registry, else
// ~/.config/ddhost/registry. Selects it in the platform (creating its folder).
std::string UseRegistry();

// --registry and the need for one sub-command.
void AddGlobalOptions(CLI::App& app);

// Parses the command line and runs the sub-command chosen: its errors go to the standard
// error as one line each; returns the exit status (1 for a UserError or output that
// could not be written, 2 for any other failure).
int RunCommandLine(CLI::App& app, int argc, char** argv);

// The folder of the running program (the current folder when the system does not say).
std::string ExecutableDir();

// Sub-command groups; each adds its sub-commands to the app.
void AddShellCommands(CLI::App& app);  // register, unregister, identity, icons
void AddDumpCommands(CLI::App& app);   // dump, trace
void AddRunCommand(CLI::App& app);     // run
void AddMenuCommand(CLI::App& app);    // menu
void AddListCommand(CLI::App& app);    // list (list.cpp)
void AddOnlineCommands(CLI::App& app); // online (online.cpp)
void AddServeCommand(CLI::App& app);   // serve (tools/serve/http.cpp, in ddhost-serve)
// serve in ddhost: runs ddhost-serve with this command line (argv as main got it).
void AddServeLauncher(CLI::App& app, char** argv);
inline constexpr const char* kServeSummary =
    "Serve the description as a web application for one device (online or offline), after register";
inline constexpr const char* kServeDescription =
        "Serve the description as a web application for one device: its identity and status, its menus with\n"
        "live values and edits in place, its methods as dialogs, its trend as a chart. Online over HART-IP or a\n"
        "serial line (the options of `ddhost online`), or offline from a configuration file. One poller serves\n"
        "every open page. Listens on 127.0.0.1 by default; any other address needs --token.";
void AddHistoryCommand(CLI::App& app); // history (online_history.cpp)

}  // namespace ddhost
