#pragma once
// `ddhost serve`, the web host (serve.cpp): the sub-command that ddhost-serve runs.
#include <CLI/CLI.hpp>

namespace ddhost {

void AddServeCommand(CLI::App& app);

}  // namespace ddhost
