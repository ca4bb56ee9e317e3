#pragma once
// The failure of a view that the user can act on (a name that is not registered, a file
// that cannot be read, an option out of range). A front end reports it once, where it
// reports every failure: ddhost and ddhost-serve print "ddhost: <message>" and exit with
// status 1 (RunCommandLine, command_line.h); the web host answers a request with 400.
#include <stdexcept>

namespace ddviews {

struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace ddviews
