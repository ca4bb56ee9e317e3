#pragma once
// What the web host takes from the views below it (tools/views) and from the session, in
// one place: the command line's global options and errors, the session opened from the
// registry, values as JSON, menu trees and variables as a host shows them, and the method
// runner with its device.
#include "tools/session/language.h"
#include "tools/session/session.h"
#include "tools/views/command_line.h"
#include "tools/views/error.h"
#include "tools/views/menu_tree.h"
#include "tools/views/method_run.h"
#include "tools/views/open_session.h"
#include "tools/views/values.h"

namespace ddhost {

using ddsession::FormatCode;
using ddsession::HostSession;
using ddviews::BuildMenuTree;
using ddviews::CheckEntry;
using ddviews::EntryUnit;
using ddviews::ExecutableDir;
using ddviews::ExecuteMethod;
using ddviews::ExpandPrompt;
using ddviews::Identity;
using ddviews::kServeDescription;
using ddviews::kServeSummary;
using ddviews::Language;
using ddviews::MethodDevice;
using ddviews::MethodRun;
using ddviews::OpenSession;
using ddviews::ParseLanguage;
using ddviews::SelectLanguage;
using ddviews::ShowVariables;
using ddviews::UserError;
using ddviews::ValueFromJson;
using ddviews::VariantJson;

}  // namespace ddhost
