#pragma once
// What the front ends' programs (ddhost, ddhost-serve) share around their sub-commands:
// the global options and the registry in use, running one command line with its errors
// and exit status, the program's folder, the language of the texts shown, and what both
// programs say about `serve`.
#include <CLI/CLI.hpp>

#include <string>

#include "tools/session/language.h"
#include "tools/views/error.h"

namespace ddviews {

// The language of the texts a front end shows (tools/session/language.h).
using ddsession::Language;
using ddsession::LanguageCode;
using ddsession::ParseLanguage;
using ddsession::SelectLanguage;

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
// error as one line each, "ddhost: <message>"; returns the exit status (1 for a UserError
// or output that could not be written, 2 for any other failure).
int RunCommandLine(CLI::App& app, int argc, char** argv);

// The folder of the running program (the current folder when the system does not say).
std::string ExecutableDir();

// `serve` as both programs list it: ddhost starts ddhost-serve for it, which runs it.
inline constexpr const char* kServeSummary =
    "Serve the description as a web application for one device (online or offline), after register";
inline constexpr const char* kServeDescription =
        "Serve the description as a web application for one device: its identity and status, its menus with\n"
        "live values and edits in place, its methods as dialogs, its trend as a chart. Online over HART-IP or a\n"
        "serial line (the options of `ddhost online`), or offline from a configuration file. One poller serves\n"
        "every open page. Listens on 127.0.0.1 by default; any other address needs --token.";

}  // namespace ddviews
