// What the front ends' programs share around their sub-commands: the global options, the
// registry in use, and running one command line with its errors and exit status
// (command_line.h).
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/errorinfo.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "tools/views/command_line.h"

namespace ddviews {

GlobalOptions& Globals() {
    static GlobalOptions g;
    return g;
}

std::string UseRegistry() {
#if defined(_WIN32)
    // Windows: the system registry (HKEY_CLASSES_ROOT); --registry does not apply.
    return plat::RegistryFile();
#endif
    std::filesystem::path path = Globals().registry;
    if (path.empty()) {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
            path = std::filesystem::path(xdg) / "ddhost" / "registry";
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            path = std::filesystem::path(home) / ".config" / "ddhost" / "registry";
        } else {
            throw UserError("no registry file: give --registry PATH (neither XDG_CONFIG_HOME nor HOME is set)");
        }
    }
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (FAILED(PlatSetRegistryFile(path.string().c_str()))) {
        throw UserError("cannot use registry file " + path.string() + ": " + plat::GetErrorInfo().description);
    }
    return path.string();
}

void AddGlobalOptions(CLI::App& app) {
    app.require_subcommand(1);
    app.add_option("--registry", Globals().registry,
#if defined(_WIN32)
                   "Ignored on Windows: the system registry (HKEY_CLASSES_ROOT) is used")
#else
                   "Registry file (default: $XDG_CONFIG_HOME/ddhost/registry or ~/.config/ddhost/registry)")
#endif
        ->type_name("PATH")
        ->check([](const std::string& path) { return path.empty() ? std::string("the registry file name is empty") : std::string(); });
}

std::string ExecutableDir() {
    const std::string self = plat::ExecutablePath();
    return self.empty() ? std::filesystem::current_path().string() : std::filesystem::path(self).parent_path().string();
}

int RunCommandLine(CLI::App& app, int argc, char** argv) {
#if defined(_WIN32)
    // The output is the same bytes as on Linux: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    // Without a standard output the next file opened would take its place and receive
    // the output.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        std::fprintf(stderr, "ddhost: the standard output is closed\n");
        return 1;
    }
#endif
    int status = 0;
    int outputError = 0;  // why a write to the standard output failed, reported below
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        status = app.exit(e);
    } catch (const UserError& e) {
        std::fprintf(stderr, "ddhost: %s\n", e.what());
        status = 1;
    } catch (const std::system_error& e) {
        if (std::ferror(stdout)) {
            outputError = e.code().value();  // a write to the standard output: one line below
        } else {
            std::fprintf(stderr, "ddhost: %s\n", e.what());
            status = 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ddhost: %s\n", e.what());
        status = 2;
    }
    // Output that did not arrive (a full disk, a closed pipe) is a failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int why = outputError ? outputError : errno ? errno : EIO;
        std::fprintf(stderr, "ddhost: cannot write the output: %s\n", std::strerror(why));
        return status ? status : 1;
    }
    return status;
}

}  // namespace ddviews
