// `ddhost serve`: runs the web host, ddhost-serve, in place of this process with the same
// command line. ddhost-serve is beside ddhost in the build tree and in ddhost's folder
// of helper programs once installed (libexec/ddhost).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/ddhost/common.h"

namespace ddhost {

namespace {

std::filesystem::path ServeProgram() {
    namespace fs = std::filesystem;
    const fs::path dir = ExecutableDir();
    const fs::path candidates[] = {dir / "ddhost-serve", dir / DDHOST_SERVE_FROM_BINDIR / "ddhost-serve"};
    for (const auto& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
    }
    throw UserError("the web host (ddhost-serve) is not installed: looked for " + candidates[0].string() + " and " +
                    candidates[1].lexically_normal().string());
}

}  // namespace

void AddServeLauncher(CLI::App& app, char** argv) {
    CLI::App* serve = app.add_subcommand("serve", kServeSummary);
    serve->description(kServeDescription);
    // Everything after `serve`, --help too, is ddhost-serve's to read.
    serve->set_help_flag();
    serve->prefix_command();
    serve->allow_extras();
    serve->callback([argv] {
        const auto program = ServeProgram();
        std::fflush(nullptr);
        ::execv(program.c_str(), argv);
        throw UserError("cannot start the web host " + program.string() + ": " + std::strerror(errno));
    });
}

}  // namespace ddhost
