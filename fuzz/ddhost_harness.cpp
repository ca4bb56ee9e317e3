// ddhost's sub-commands in the fuzz targets (ddhost_harness.h): the global options and
// registry choice of tools/views/command_line.h, with the target's own registry file.
#include "fuzz/ddhost_harness.h"

#include <exception>

#include "fuzz/common.h"
#include "platform/registry.h"
#include "tools/ddhost/common.h"
#include "tools/views/command_line.h"

namespace ddviews {

// One object for the whole process, so every Run of this target parses into the same global
// options.
GlobalOptions& Globals() {
    static GlobalOptions g;
    return g;
}

// The path is built once, but every call points the platform at that registry file again; a
// refusal ends the run, because no command could be trusted without it.
std::string UseRegistry() {
    static const std::string path = fuzz::Folder() + "/registry";
    if (FAILED(PlatSetRegistryFile(path.c_str()))) fuzz::Fail("ddhost harness", "cannot use the registry file " + path);
    return path;
}

}  // namespace ddviews

namespace fuzz {

namespace {

// A new App is built on each call, so no parse state carries from one input to the next. A
// ParseError with exit code 0, as --help gives, counts as success; only exceptions outside CLI11
// and UserError answer 2.
int Run(const std::vector<std::string>& args, std::string& unexpected) {
    CLI::App app{"ddhost"};
    app.require_subcommand(1);
    ddhost::AddShellCommands(app);
    ddhost::AddDumpCommands(app);
    ddhost::AddRunCommand(app);
    ddhost::AddMenuCommand(app);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return e.get_exit_code() == 0 ? 0 : 1;
    } catch (const ddhost::UserError&) {
        return 1;
    } catch (const std::exception& e) {
        unexpected = e.what();
        return 2;
    }
    return 0;
}

}  // namespace

int Ddhost(const char* target, const std::vector<std::string>& args) {
    // Runs once per process, before the first fuzzed command: standard output is silenced and the
    // library registered, using the target name of that first call.
    static const bool registered = [target] {
        SilenceStdout();
        std::string unexpected;
        if (Run({"register"}, unexpected) != 0) Fail(target, "cannot register the component library");
        return true;
    }();
    (void)registered;
    std::string unexpected;
    const int status = Run(args, unexpected);
    // Only an exception that is neither a ParseError nor a UserError answers 2; the command line
    // is rebuilt for the report.
    if (status == 2) {
        std::string line;
        for (const auto& a : args) line += " " + a;
        Fail(target, "ddhost" + line + " ended with an unexpected error: " + unexpected);
    }
    return status;
}

}  // namespace fuzz
