#pragma once
// The session of the sub-commands that compute items and its current values from the
// command line: the host session's names as the sub-commands use them, the session
// opened (tools/views/open_session.h), --values and --set applied to it, and the views'
// values (tools/views/values.h).
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/session/language.h"
#include "tools/session/session.h"
#include "tools/views/open_session.h"
#include "tools/views/values.h"

namespace ddhost {

// Current values from the command line: --values FILE (a JSON object) first, then every
// --set NAME=VALUE in order.
struct ValueOptions {
    std::vector<std::string> sets;
    std::string valuesFile;
};
void AddValueOptions(CLI::App& command, ValueOptions& options);

// The host session of the sub-commands (tools/session) and what they share of it.
using ddsession::Describe;
using ddsession::Failure;
using ddsession::FailureOf;
using ddsession::FormatCode;
using ddsession::HostSession;
using ddsession::Outcome;
template <class Obj>
using ComputeOperation = ddsession::ComputeOperation<Obj>;
template <class Obj>
using FlagOperation = ddsession::FlagOperation<Obj>;
using ddsession::InitOperation;
using DumpReader = ddsession::ItemReader;
using ddsession::Language;
using ddsession::LanguageCode;
using ddsession::ParseLanguage;
using ddsession::SelectLanguage;

// The session opened from the registry in use, or from the component's library.
using ddviews::OpenLibrarySession;
using ddviews::OpenSession;
// Sets the current values of --values and --set; a UserError for an unknown name (with
// the nearest names), a malformed value or a damaged file.
void ApplyValues(HostSession& session, const ValueOptions& options);

// Values typed and read from files, values as JSON, the identity, host menus, kind words.
using ddviews::HostMenuEntry;
using ddviews::Identity;
using ddviews::IsHostMenu;
using ddviews::JsonObject;
using ddviews::KindName;
using ddviews::ParseSetValue;
using ddviews::ValueFromJson;
using ddviews::VariantJson;

}  // namespace ddhost
