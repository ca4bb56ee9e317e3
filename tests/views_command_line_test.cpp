// The command line the front ends share (tools/views/command_line.h): each failure of a
// sub-command is reported once, as one line "ddhost: <message>" on the standard error,
// with the exit status that says whose failure it was.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tools/views/command_line.h"
#include "tools/views/error.h"

namespace {

struct Result {
    int status;
    std::string err;
};

// Runs `args` (after the program's name) through RunCommandLine with one sub-command,
// "go", whose callback runs `body`.
template <class F>
Result RunLine(std::vector<std::string> args, F body, bool globalOptions = false) {
    CLI::App app{"test"};
    if (globalOptions) {
        ddviews::AddGlobalOptions(app);
    } else {
        app.require_subcommand(1);
    }
    app.add_subcommand("go", "a sub-command")->callback(body);
    args.insert(args.begin(), "ddhost");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    const int status = ddviews::RunCommandLine(app, static_cast<int>(argv.size()), argv.data());
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(ViewsCommandLine, EachFailureIsOneLineWithTheStatusOfItsKind) {
    const auto ok = RunLine({"go"}, [] {});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");

    // The user's to act on: status 1.
    const auto user = RunLine({"go"}, [] { throw ddviews::UserError("no menu \"x\""); });
    EXPECT_EQ(user.status, 1);
    EXPECT_EQ(user.err, "ddhost: no menu \"x\"\n");

    // Anything else is a failure of the program: status 2.
    const auto other = RunLine({"go"}, [] { throw std::runtime_error("broken"); });
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err, "ddhost: broken\n");
    const auto system = RunLine({"go"}, [] { throw std::system_error(std::make_error_code(std::errc::io_error), "reading"); });
    EXPECT_EQ(system.status, 2);
    EXPECT_EQ(system.err.rfind("ddhost: reading", 0), 0u) << system.err;
    EXPECT_EQ(system.err.find('\n'), system.err.size() - 1) << system.err;
}

TEST(ViewsCommandLine, MistakesOnTheCommandLineAreCLI11s) {
    // CLI11's own exit codes and messages, without "ddhost:".
    const auto extra = RunLine({"go", "--nosuch"}, [] { FAIL() << "ran"; });
    EXPECT_EQ(extra.status, static_cast<int>(CLI::ExitCodes::ExtrasError));
    EXPECT_NE(extra.err.find("--nosuch"), std::string::npos) << extra.err;
    EXPECT_EQ(extra.err.find("ddhost:"), std::string::npos) << extra.err;

    const auto none = RunLine({}, [] {});
    EXPECT_EQ(none.status, static_cast<int>(CLI::ExitCodes::RequiredError));
}

TEST(ViewsCommandLine, TheRegistryOptionTakesAPathAndNeedsASubCommand) {
    const std::string before = ddviews::Globals().registry;
    const auto empty = RunLine({"--registry", "", "go"}, [] { FAIL() << "ran"; }, true);
    EXPECT_EQ(empty.status, static_cast<int>(CLI::ExitCodes::ValidationError));
    EXPECT_NE(empty.err.find("the registry file name is empty"), std::string::npos) << empty.err;

    std::string seen;
    const auto given = RunLine({"--registry", "/tmp/elsewhere/registry", "go"}, [&] { seen = ddviews::Globals().registry; }, true);
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(seen, "/tmp/elsewhere/registry");

    const auto none = RunLine({"--registry", "/tmp/elsewhere/registry"}, [] {}, true);
    EXPECT_EQ(none.status, static_cast<int>(CLI::ExitCodes::RequiredError));
    ddviews::Globals().registry = before;
}

}  // namespace
