#pragma once
// Shared pieces of the ddhost sub-commands.
#include <CLI/CLI.hpp>

#include "tools/views/command_line.h"
#include "tools/views/error.h"

namespace ddhost {

// The language of the texts a sub-command shows (tools/session/language.h).
using ddviews::Language;
using ddviews::LanguageCode;
using ddviews::ParseLanguage;
using ddviews::SelectLanguage;

// A failure the user can act on: printed as "ddhost: <message>", exit status 1
// (tools/views/error.h).
using ddviews::UserError;

// The global options, the registry in use, running one command line, the program's
// folder (tools/views/command_line.h).
using ddviews::AddGlobalOptions;
using ddviews::ExecutableDir;
using ddviews::GlobalOptions;
using ddviews::Globals;
using ddviews::RunCommandLine;
using ddviews::UseRegistry;

// Sub-command groups; each adds its sub-commands to the app.
void AddShellCommands(CLI::App& app);  // register, unregister, identity, icons
void AddDumpCommands(CLI::App& app);   // dump, trace
void AddTraceCommand(CLI::App& app);   // trace (trace.cpp), of AddDumpCommands
void AddRunCommand(CLI::App& app);     // run
void AddMenuCommand(CLI::App& app);    // menu
void AddListCommand(CLI::App& app);    // list (list.cpp)
void AddOnlineCommands(CLI::App& app); // online (online.cpp)
// serve in ddhost: runs ddhost-serve with this command line (argv as main got it).
void AddServeLauncher(CLI::App& app, char** argv);
using ddviews::kServeDescription;
using ddviews::kServeSummary;
void AddHistoryCommand(CLI::App& app); // history (online_history.cpp)

}  // namespace ddhost
