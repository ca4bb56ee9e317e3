#pragma once
// ddhost's sub-commands in this process, as its main runs them, with a registry file of
// the fuzz target's own folder in which the component library (next to the program) is
// registered.
#include <string>
#include <vector>

namespace fuzz {

// Runs `ddhost ARGS...`; answers the exit status main would give: 0, 1 for a clear
// error (a UserError or a command line error). An unexpected exception (main's status
// 2) ends the run as a finding.
int Ddhost(const char* target, const std::vector<std::string>& args);

}  // namespace fuzz
