// ddhost against hostile input and a hostile environment: bytes that are no UTF-8, a
// folder or a NUL where a values file or a name belongs, a full or closed standard
// output, a library that only links the component, an empty registry name.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/activation.h"
#include "tests/support/ddhost_runner.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunTool;

class DdhostEdges : public testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "icons", fs::perms::all, ec);  // so that the directory can be removed
    }

    // Runs ddhost; `redirect` replaces the redirection of its standard output.
    RunResult Ddhost(const std::vector<std::string>& args, const std::string& redirect = {}) {
        return RunTool(dir_, DD_BIN_DIR "/ddhost", args, redirect);
    }
    RunResult WithRegistry(std::vector<std::string> args, const std::string& redirect = {}) {
        args.insert(args.begin(), {"--registry", registry_.string()});
        return Ddhost(args, redirect);
    }
    void Register() {
        const RunResult r = WithRegistry({"register", DD_BIN_DIR "/DDCVSK_H60650303.so"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    testsupport::TempDir tmp_{"ddhost_edges_"};
    fs::path dir_ = tmp_.path();
    fs::path registry_ = dir_ / "registry";
};

TEST_F(DdhostEdges, JsonOutputIsValidUtf8WhateverTheTexts) {
    Register();
    const RunResult r = WithRegistry({"dump", "--json", "--set", "tag=A\xff\xfe" "B"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "not JSON (or not UTF-8)";
    EXPECT_NE(r.out.find("A\xEF\xBF\xBD\xEF\xBF\xBD" "B"), std::string::npos) << "each bad byte becomes U+FFFD";
}

TEST_F(DdhostEdges, BadValueInputIsNamedWhole) {
    Register();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    };
    fs::create_directory(dir_ / "values");
    std::ofstream(dir_ / "nul.json") << R"({"ab\u0000cd": 1})";
    const Case cases[] = {
        {"a folder as the values file", {"--values", (dir_ / "values").string()}, {(dir_ / "values").string(), "folder"}},
        {"a NUL in a name", {"--values", (dir_ / "nul.json").string()}, {"\"ab\\x00cd\"", "unknown variable"}},
        {"a control byte in --set", {"--set", std::string("x\x01y")}, {"x\\x01y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"dump"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = WithRegistry(args);
        EXPECT_EQ(r.status, 1) << r.err;
        for (const auto& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    }
}

// A number is written in decimal on both paths of current values: what --values takes
// as text (a hexadecimal or hex-float string), --set takes as text too.
TEST_F(DdhostEdges, SetAndValuesReadTheSameNumbersAndTexts) {
    Register();
    struct Case {
        const char* set;   // the text after code_entry=
        const char* json;  // the same value in a values file
    };
    const Case cases[] = {
        {"0x1CDF", R"("0x1CDF")"}, {"0x1.cdfp12", R"("0x1.cdfp12")"}, {"0X1cdf", R"("0X1cdf")"},
        {"7391", "7391"},          {"-2.5", "-2.5"},                  {"1e3", "1000.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        std::ofstream(dir_ / "values.json") << R"({"code_entry": )" << c.json << "}";
        const RunResult set = WithRegistry({"dump", "--set", std::string("code_entry=") + c.set});
        const RunResult file = WithRegistry({"dump", "--values", (dir_ / "values.json").string()});
        ASSERT_EQ(set.status, 0) << set.err;
        ASSERT_EQ(file.status, 0) << file.err;
        // The value as the dump shows it, then the whole dump.
        auto shown = [](const std::string& dump) {
            const auto at = dump.find("\n  code_entry = ");
            return at == std::string::npos ? std::string() : dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
        };
        EXPECT_EQ(shown(set.out), shown(file.out));
        EXPECT_TRUE(set.out == file.out);
    }
}

TEST_F(DdhostEdges, OutputThatCannotBeWrittenFailsTheRun) {
    Register();
    for (const char* redirect : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        const RunResult r = WithRegistry({"identity"}, redirect);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("output"), std::string::npos) << r.err;
    }
    EXPECT_EQ(WithRegistry({"identity"}).status, 0);
}

// A bad option value, a folder for a file, output that cannot be written: one line that
// says what is wrong, and exit status 1, whichever sub-command it is.
TEST_F(DdhostEdges, MistakesAndLostOutputEndWithOneLineAndStatus1) {
    Register();
    fs::create_directory(dir_ / "answers");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* redirect;
        const char* mention;
    };
    const Case cases[] = {
        {"a negative depth", {"menu", "--depth", "-1"}, "", "--depth -1: "},
        {"a depth that is no number", {"menu", "--depth", "x"}, "", "--depth x: "},
        {"a folder as the answers file", {"run", "loop_test", "--answers", (dir_ / "answers").string()}, "", "is a folder"},
        {"menu to a full disk", {"menu"}, ">/dev/full", "No space left on device"},
        {"menu --json to a full disk", {"menu", "--json"}, ">/dev/full", "No space left on device"},
        {"dump to a full disk", {"dump"}, ">/dev/full", "No space left on device"},
        {"dump --json to a full disk", {"dump", "--json"}, ">/dev/full", "No space left on device"},
        {"identity to a full disk", {"identity"}, ">/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = WithRegistry(c.args, c.redirect);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.err.size(), 200u) << r.err;
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
    }
}

TEST_F(DdhostEdges, AFailedIconWriteLeavesNoFileBehind) {
    Register();
    const fs::path icons = dir_ / "icons";
    fs::create_directory(icons);
    fs::create_directory(icons / "device-icon.png");  // a folder where the icon belongs
    const RunResult r = WithRegistry({"icons", "--out", icons.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("device-icon.png"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(icons)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"device-icon.png", "manufacturer-icon.png"}));
    EXPECT_TRUE(fs::is_directory(icons / "device-icon.png"));
}

TEST_F(DdhostEdges, RegisterRunsOnlyTheLibrarysOwnEntryPoint) {
    // The wrapper links a library that exports DllRegisterServer, and exports none itself.
    void* wrapper = dlopen(DD_FIXTURE_WRAPPER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wrapper, nullptr) << dlerror();
    EXPECT_NE(dlsym(wrapper, "DllRegisterServer"), nullptr) << "the dependency's export is reachable";
    EXPECT_EQ(PlatOwnSymbol(wrapper, "DllRegisterServer"), nullptr);
    EXPECT_EQ(PlatOwnSymbol(wrapper, "DllGetClassObject"), nullptr);
    dlclose(wrapper);

    const RunResult r = WithRegistry({"register", DD_FIXTURE_WRAPPER});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("does not export DllRegisterServer"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(registry_)) << ReadFile(registry_);
}

TEST_F(DdhostEdges, AnEmptyRegistryNameIsRefused) {
    const RunResult r = Ddhost({"--registry", "", "identity"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("registry file name is empty"), std::string::npos) << r.err;
}

}  // namespace
