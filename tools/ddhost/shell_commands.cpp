// Placeholder: register, unregister, identity, icons.
#include "tools/ddhost/common.h"
namespace ddhost { void AddShellCommands(CLI::App&) {} }
