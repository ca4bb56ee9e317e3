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

// Sub-command groups; each adds its sub-commands to the app.
void AddShellCommands(CLI::App& app);  // register, unregister, identity, icons
void AddDumpCommands(CLI::App& app);   // dump, trace
void AddRunCommand(CLI::App& app);     // run
void AddMenuCommand(CLI::App& app);    // menu
void AddListCommand(CLI::App& app);    // list (list.cpp)
void AddOnlineCommands(CLI::App& app); // online (online.cpp)
void AddServeCommand(CLI::App& app);   // serve (serve.cpp)
void AddHistoryCommand(CLI::App& app); // history (online_history.cpp)

}  // namespace ddhost
