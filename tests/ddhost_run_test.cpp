// ddhost run and the method options of ddhost trace, run as a user runs them: the built
// binary against a registry file of its own, answers from a file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ddhost_runner.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;
using testsupport::RunTool;

// True when part occurs anywhere in text; an empty part is always found, because find of an empty
// string returns 0.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own temporary folder, and the registry file inside it is shared by every
// ddhost call that test makes.
class DdhostRun : public testing::Test {
protected:
    void SetUp() override {
        // Registers the component before every test, so each run and trace finds it; ASSERT in
        // SetUp skips the test body when registration fails.
        ASSERT_EQ(Ddhost({"register", DD_BIN_DIR "/DDCVSK_H60650303.so"}).status, 0);
    }

    // Taken by value so that inserting "--registry FILE" at the front leaves the caller's vector
    // untouched; the global option must come before the sub-command.
    RunResult Ddhost(std::vector<std::string> args) {
        args.insert(args.begin(), {"--registry", (dir_ / "registry").string()});
        return RunTool(dir_, DD_BIN_DIR "/ddhost", args);
    }

    // ddhost run METHOD with these answers, one per line, and further options.
    RunResult Run(const std::string& method, const std::vector<std::string>& answers,
                  const std::vector<std::string>& options = {}) {
        // Rewrites the same answers file on each call, so a later Run never sees an earlier call's
        // answers.
        const fs::path file = dir_ / "answers";
        std::ofstream f(file);
        // Each answer ends with a newline, so an empty string is a blank line: {"", "1"} writes
        // "\n1\n". No answers gives an empty file.
        for (const auto& a : answers) f << a << "\n";
        // Closing flushes the file before ddhost reads it.
        f.close();
        std::vector<std::string> args = {"run", method, "--answers", file.string()};
        args.insert(args.end(), options.begin(), options.end());
        return Ddhost(args);
    }

    testsupport::TempDir tmp_{"ddhost_run_"};
    fs::path dir_ = tmp_.path();
};

TEST_F(DdhostRun, MethodsRunThroughScriptedAnswers) {
    struct Case {
        const char* what;
        const char* method;
        std::vector<std::string> answers;
        std::vector<std::string> options;
        // Searched in sequence: each part must start after the end of the previous match, not
        // merely appear somewhere.
        std::vector<std::string> shown;  // in this order in the output
        // Defaults to 0, so only a case that expects failure sets it; the last case expects 1.
        int status = 0;
    };
    const Case cases[] = {
        {"loop test at 4 mA, then End",
         "loop_test",
         {"", "1", "", "4", ""},
         {"--set", "actual_current_1=12"},
         {"WARN-Loop should be removed", "  1) 4mA", "Fld dev output is fixed at 4 mA", "Returning fld dev to original output (3 s)",
          "NOTE-Loop may be returned", "values assigned:\n  actual_current_1 = 0\n", "values saved: no",
          "abort methods run: leave_fixed_current_mode", "ended: aborted"}},
        {"20 mA refused as too high: the device keeps its value",
         "loop_test",
         {"", "2", "4", ""},
         {"--set", "actual_current_1=12", "--respond", "40=4"},
         {"device: command 40 answered with response code 4", "values assigned: none",
          "abort methods run: return_to_normal"}},
        {"an abort at the first prompt",
         "loop_test",
         {"a"},
         {},
         {"WARN-Loop should be removed", "values assigned: none", "abort methods run: none", "ended: aborted"}},
        {"the end of the input aborts too", "dac_trim", {}, {}, {"abort methods run: none", "ended: aborted"}},
        {"bad entered values are asked again",
         "dac_trim",
         {"", "", "", "12x", "", "4.1", "2", "a"},
         {"--lang", "fr"},
         {"Saisir la valeur de l'indicateur", "bad value \"12x\": a number is needed", "bad value \"\": a number is needed",
          "4 mA instrument égal à référence ?", "  2) Non", "abort methods run: leave_fixed_current_mode"}},
        {"German prompts", "warning_message", {""}, {"--lang", "de"}, {"WARNUNG-Vor Senden", "ended: completed"}},
        {"an option method computes and saves its flag",
         "set_option_nobatch",
         {},
         {"--set", "assign_relay_1=6"},
         {"values assigned:\n  _option_nobatch = 1\n", "values saved: yes", "ended: completed"}},
        {"an action method replaces the action value", "unlock_prevent_tot", {}, {"--action-value", "16"},
         {"action value: 1"}},
        {"the device never accepts the way back: the runner stops the abort method",
         "loop_test",
         {"", "1", "", "4"},
         {"--respond", "40=0,5", "--max-refusals", "3"},
         {"abort methods run: leave_fixed_current_mode"},
         1},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.method, c.answers, c.options);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // Start of the next search. For "ab" found at 10, the next part is looked for from 12.
        std::size_t at = 0;
        for (const auto& part : c.shown) {
            const auto found = r.out.find(part, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": \"" << part << "\" not found (in order) in\n" << r.out;
            // A missing part leaves the position unchanged, so the later parts are still checked
            // from the last good match rather than all failing.
            if (found != std::string::npos) at = found + part.size();
        }
    }
}

TEST_F(DdhostRun, TheBoundIsReportedClearly) {
    // The same answers and --respond as the last scripted case, here checking the stderr text that
    // names the refusal count and the last command and response code.
    const RunResult r = Run("loop_test", {"", "1", "", "4"}, {"--respond", "40=0,5", "--max-refusals", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "stopped after the device refused 3 commands in a row (the last: command 40, response code 5)"))
        << r.err;
}

TEST_F(DdhostRun, UserErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case exits with status 1 and names its mistake on stderr; the uppercase method name
    // shows that method lookup is case-sensitive.
    const Case cases[] = {
        {{"run", "LOOP_TEST"}, "no method \"LOOP_TEST\""},
        {{"run", "loop_test", "--respond", "40"}, "expected CMD=CODE[,CODE...]"},
        {{"run", "loop_test", "--respond", "40=4,x"}, "\"x\" is not a number"},
        {{"run", "loop_test", "--lang", "it"}, "expected en, fr, de or ja"},
        {{"run", "loop_test", "--answers", "/nonexistent/answers"}, "cannot read the answers file"},
    };
    for (const Case& c : cases) {
        const RunResult r = Ddhost(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    }
}

TEST_F(DdhostRun, TraceTakesTheAbortListTheActionValueAndResponsesPerCommand) {
    const RunResult aborted = Ddhost({"trace", "ExecuteMethodBody", "warning_message", "--abort-at", "1", "--abort-methods",
                                      "return_to_normal,leave_fixed_current_mode", "--respond", "40=5,0"});
    ASSERT_EQ(aborted.status, 0) << aborted.err;
    const std::string expected_order[] = {
        "ComponentModel.MethodContext(Method, \"return_to_normal\")",
        "ComponentModel.MethodContext(Method, \"leave_fixed_current_mode\")", "MethodContext.DisplayResponseStatus(40, 5)",
        "MethodContext.Send(40, CharArray)", "result: S_OK"};
    // The ordered search begins at the AbortMethods call, so only abort-method activity traced
    // after it counts.
    std::size_t at = aborted.out.find("MethodContext.AbortMethods");
    ASSERT_NE(at, std::string::npos) << aborted.out;
    for (const auto& part : expected_order) {
        const auto found = aborted.out.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << aborted.out;
        // Moves to the start of the match, not past it, so each part must begin at or after where
        // the previous one began.
        at = found;
    }

    const RunResult action = Ddhost({"trace", "ExecuteMethodBody", "unlock_prevent_tot", "--action-value", "16"});
    // Both lines must be adjacent: the method reads the action value 16 given on the command line,
    // then sets it to 1.
    EXPECT_TRUE(Has(action.out, "MethodContext.ActionValue -> 16\nMethodContext.SetActionValue(1)\n")) << action.out;
}

}  // namespace
