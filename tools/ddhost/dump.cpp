// Placeholder: dump, trace.
#include "tools/ddhost/common.h"
namespace ddhost { void AddDumpCommands(CLI::App&) {} }
