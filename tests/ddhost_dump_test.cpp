// ddhost dump and ddhost trace, run as a user runs them: the built binary against a
// registry file of its own. The tests that need the component's items skip themselves
// while the component registers none.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/ddhost_runner.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using testsupport::RunResult;
using testsupport::RunTool;

class DdhostDump : public testing::Test {
protected:
    RunResult Ddhost(std::vector<std::string> args) {
        args.insert(args.begin(), {"--registry", registry_.string()});
        return RunTool(dir_, DD_BIN_DIR "/ddhost", args);
    }

    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

    // Registers the component; skips the test while it cannot be registered or registers
    // no item yet. Returns the JSON dump with default values.
    json RegisteredDump() {
        RunResult reg = Ddhost({"register", DD_BIN_DIR "/DDCVSK_H60650303.so"});
        if (reg.status != 0) {
            skip_ = "the component cannot be registered yet: " + reg.err;
            return nullptr;
        }
        RunResult dump = Ddhost({"dump", "--json"});
        EXPECT_EQ(dump.status, 0) << dump.err;
        json d = json::parse(dump.out, nullptr, false);
        EXPECT_FALSE(d.is_discarded()) << dump.out.substr(0, 500);
        if (d.is_discarded() || d["variables"].empty()) skip_ = "the component registers no items yet";
        return d;
    }

    testsupport::TempDir tmp_{"ddhost_dump_"};
    fs::path dir_ = tmp_.path();
    fs::path registry_ = dir_ / "registry";
    std::string skip_;
};

#define SKIP_UNLESS_REGISTERED(d)            \
    json d = RegisteredDump();               \
    if (!skip_.empty()) GTEST_SKIP() << skip_; \
    ASSERT_FALSE(d.is_null())

// Handling of the service-locked K_factor, as the dump reports it.
json KFactorHandling(const json& dump) {
    for (const auto& v : dump["variables"]) {
        if (v["name"] == "K_factor") return v["attributes"].value("handling", json());
    }
    return nullptr;
}

}  // namespace

TEST_F(DdhostDump, UnregisteredComponentIsAClearError) {
    RunResult r = Ddhost({"dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ddhost register"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(DdhostDump, JsonDumpHoldsEveryRegisteredItem) {
    SKIP_UNLESS_REGISTERED(d);
    EXPECT_EQ(d["format"], "ddhost-dump/1");
    const std::pair<const char*, std::size_t> counts[] = {
        {"variables", 239}, {"commands", 25},     {"menus", 37},      {"methods", 24},     {"refreshRelations", 24},
        {"unitRelations", 24}, {"itemArrays", 19}, {"collections", 10}, {"commandList", 25}, {"relationList", 48},
    };
    for (const auto& [key, n] : counts) EXPECT_EQ(d[key].size(), n) << key;
    EXPECT_TRUE(d["values"].empty());
    EXPECT_TRUE(d["identity"].contains("DeviceName"));

    // The text form lists the same items.
    RunResult text = Ddhost({"dump"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("== Variables (239)"), std::string::npos);
    EXPECT_NE(text.out.find("== Collections (10)"), std::string::npos);
}

TEST_F(DdhostDump, ValuesReachTheComponentThroughTheKernel) {
    SKIP_UNLESS_REGISTERED(d);
    const fs::path file = Write("values.json", R"({"tag": "FT-101", "density_master_value": 0.5, "write_protect": null})");
    RunResult r = Ddhost({"dump", "--json", "--values", file.string(), "--set", "code_entry=7391", "--set", "tag=FT 7"});
    ASSERT_EQ(r.status, 0) << r.err;
    json withCode = json::parse(r.out);
    EXPECT_EQ(withCode["values"], json::parse(R"({"code_entry": 7391, "density_master_value": 0.5, "tag": "FT 7",
                                                 "write_protect": null})"));
    // The service lock follows code_entry.
    EXPECT_EQ(KFactorHandling(withCode), json::parse(R"({"read": true, "write": true})"));
    EXPECT_EQ(KFactorHandling(d), json::parse(R"({"read": true, "write": false})"));
}

TEST_F(DdhostDump, BadValuesAreRejectedWithAClearMessage) {
    SKIP_UNLESS_REGISTERED(d);
    const fs::path array = Write("array.json", R"({"code_entry": [1, 2]})");
    const fs::path damaged = Write("damaged.json", R"({"code_entry": 7391,)");
    const fs::path list = Write("list.json", R"([1, 2])");
    const fs::path unknown = Write("unknown.json", R"({"no_such_variable": 1})");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--set", "no_such_variable=1"}, "no_such_variable"},
        {{"--set", "Mass_Flow=1"}, "Mass_Flow"},
        {{"--set", "code_entry"}, "NAME=VALUE"},
        {{"--set", "=5"}, "NAME=VALUE"},
        {{"--values", array.string()}, "malformed value"},
        {{"--values", damaged.string()}, "not valid JSON"},
        {{"--values", list.string()}, "JSON object"},
        {{"--values", unknown.string()}, "no_such_variable"},
        {{"--values", (dir_ / "missing.json").string()}, "cannot read"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> full = {"dump", "--json"};
        full.insert(full.end(), args.begin(), args.end());
        RunResult r = Ddhost(full);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << args.back() << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << args.back();
    }
}

TEST_F(DdhostDump, TraceShowsTheHostCallsOfOneOperation) {
    SKIP_UNLESS_REGISTERED(d);
    RunResult attrs = Ddhost({"trace", "ComputeVarAttrs", "K_factor", "--set", "code_entry=7391"});
    ASSERT_EQ(attrs.status, 0) << attrs.err;
    EXPECT_NE(attrs.out.find("Kernel.Variable(code_entry)\nVariable.Value -> 7391\n"), std::string::npos) << attrs.out;
    EXPECT_TRUE(attrs.out.ends_with("result: S_OK\n")) << attrs.out;
    EXPECT_EQ(attrs.out.find("new Variable"), std::string::npos) << "the traced object itself is not a creation";

    RunResult validity = Ddhost({"trace", "ComputeVarValidity", "full_scale_value_1_1", "--set", "dual_range_mode_1=1"});
    ASSERT_EQ(validity.status, 0) << validity.err;
    EXPECT_TRUE(validity.out.ends_with("result: S_OK false\n")) << validity.out;

    RunResult unknown = Ddhost({"trace", "ComputeVarattrs", "mass_flow"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("ComputeVarAttrs"), std::string::npos) << unknown.err;
}

namespace {
const json* FindNamed(const json& items, const std::string& name) {
    for (const auto& item : items) {
        if (item["name"] == name) return &item;
    }
    return nullptr;
}
}  // namespace

TEST_F(DdhostDump, CommandsShowTheirWireLayoutUnderTheCurrentIndex) {
    SKIP_UNLESS_REGISTERED(d);
    RunResult r = Ddhost({"dump", "--json", "--set", "variable_array_index=217"});
    ASSERT_EQ(r.status, 0) << r.err;
    json at217 = json::parse(r.out);
    struct Case {
        const json* dump;
        const char* command;
        json request_length, reply_length;
    };
    const Case cases[] = {
        {&d, "read_unique_identifier", 0, 14},
        {&d, "read_unique_identifier_with_tag", 6, 14},
        {&d, "read_tag_descriptor_date", 0, 23},
        {&d, "read_pv_output_info", 0, 19},
        {&d, "read_additional_transmitter_status", 0, 11},
        {&d, "read_member_of_variable_array", 1, 9},
        {&at217, "read_member_of_variable_array", 1, 17},
        {&d, "write_pv_damping_value", nullptr, nullptr},  // an empty reference has no width
    };
    for (const auto& c : cases) {
        const json* cmd = FindNamed((*c.dump)["commands"], c.command);
        ASSERT_NE(cmd, nullptr) << c.command;
        ASSERT_TRUE(cmd->contains("layout")) << c.command;
        EXPECT_EQ((*cmd)["layout"]["request"]["length"], c.request_length) << c.command;
        EXPECT_EQ((*cmd)["layout"]["reply"]["length"], c.reply_length) << c.command;
    }
    const json& identity = (*FindNamed(d["commands"], "read_unique_identifier"))["layout"]["reply"]["fields"];
    EXPECT_EQ(identity[2], json::parse(R"({"offset": 2, "width": 1, "constant": 254})"));
    EXPECT_EQ(identity[9], json::parse(R"({"offset": 9, "width": 1, "ref": "hardware_revision", "mask": 248})"));
    EXPECT_EQ(identity[10],
              json::parse(R"({"offset": 9, "width": 1, "ref": "physical_signaling_code", "mask": 7, "sharesByte": true})"));
    const json& selected = (*FindNamed(at217["commands"], "read_member_of_variable_array"))["layout"]["reply"]["fields"];
    EXPECT_EQ(selected[4], json::parse(R"({"offset": 5, "width": 12, "ref": "sw_version_com"})"));

    RunResult text = Ddhost({"dump", "--set", "variable_array_index=217"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("reply data field: 17 bytes\n"), std::string::npos);
    EXPECT_NE(text.out.find("  5  12  sw_version_com\n"), std::string::npos);
}

TEST_F(DdhostDump, TraceOfACommandShowsItsMessagesInBuildOrder) {
    SKIP_UNLESS_REGISTERED(d);
    RunResult r = Ddhost({"trace", "ComputeCmdAttrs", "read_member_of_variable_array", "--set", "variable_array_index=8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string messages =
        R"(diagnostic: 60\\65\\0303\\47_3_3.DDL: 410, 21: reference evaluates to Nothing)" "\n"
        R"(diagnostic: 60\\65\\0303\\47_3_3.DDL: 409, 17: reference evaluates to Nothing)" "\n"
        "result: S_OK\n";
    EXPECT_TRUE(r.out.ends_with(messages)) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
}

namespace {

// The JSON entry `i` of a menu tree node; null when missing.
const json& EntryOf(const json& menu, std::size_t i) {
    static const json none;
    return i < menu["entries"].size() ? menu["entries"][i] : none;
}

}  // namespace

TEST_F(DdhostDump, JsonDumpShowsMenusAndRelations) {
    SKIP_UNLESS_REGISTERED(d);
    const json* root = FindNamed(d["menus"], "root_menu");
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)["label"], "Online|fr|Exploitation|de|Online|kt|onnrainn");
    ASSERT_EQ((*root)["items"].size(), 8u);
    EXPECT_EQ((*root)["items"][0]["ref"], json::parse(R"({"name": "flow_root_config", "kind": 2})"));
    EXPECT_EQ((*root)["items"][2]["qualifiers"], json::parse("[0, 1]"));
    const json* print = FindNamed(d["menus"], "menu_Print_Offline");
    ASSERT_TRUE(print);
    EXPECT_FALSE(print->contains("label"));
    const json* refresh = FindNamed(d["refreshRelations"], "code_entry_refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ((*refresh)["watch"], json::parse(R"([{"name": "code_entry", "kind": 0}])"));
    EXPECT_EQ((*refresh)["update"], json::parse(R"([{"name": "write_protect", "kind": 0}])"));
    const json* unit = FindNamed(d["unitRelations"], "units_target_carrier_flow_refresh");
    ASSERT_TRUE(unit);
    EXPECT_EQ((*unit)["unitVariable"], json::parse(R"({"name": "units_carrier_target_flow", "kind": 0})"));
    EXPECT_EQ((*unit)["variables"].size(), 2u);
    EXPECT_EQ(d["relationList"][24], json::parse(R"({"name": "units_pulse_value_releation", "kind": 6})"));
}

TEST_F(DdhostDump, MenuShowsTheTreeUnderTheGivenValues) {
    SKIP_UNLESS_REGISTERED(d);
    RunResult r = Ddhost({"menu", "--json", "--set", "hardware_revision=2", "--set", "assign_iout_1=1", "--set",
                          "code_entry=7391", "--set", "mass_flow=12.5", "--set", "units_massflow=19200"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json tree = json::parse(r.out);
    EXPECT_EQ(tree["format"], "ddhost-menu/1");
    const json& root = tree["menu"];
    EXPECT_EQ(root["name"], "root_menu");
    EXPECT_EQ(root["label"], "Online");
    ASSERT_EQ(root["entries"].size(), 8u);
    // A submenu is opened below its entry, with the entries of now.
    const json& config = EntryOf(root, 0);
    EXPECT_EQ(config["kind"], "menu");
    EXPECT_EQ(config["label"], "Matrix group sel.");
    EXPECT_EQ(config["menu"]["entries"].size(), 13u);
    EXPECT_EQ(EntryOf(config["menu"], 4)["name"], "flow_root_pulse_frequency_output");
    // A display value with its unit.
    const json& flow = EntryOf(root, 1);
    EXPECT_EQ(flow["name"], "mass_flow");
    EXPECT_EQ(flow["label"], "Mass Flow");
    EXPECT_EQ(flow["qualifiers"], json::parse(R"(["display value", "read only"])"));
    EXPECT_EQ(flow["value"], 12.5);
    EXPECT_EQ(flow["unit"], "kg/h");
    EXPECT_EQ(flow["shown"], "12.5000 kg/h");
    // The entry without a reference, with its diagnostic.
    const json& second = EntryOf(root, 6);
    EXPECT_TRUE(second["reference"].is_null());
    EXPECT_EQ(second["diagnostics"], json::parse(R"(["60\\\\65\\\\0303\\\\47_3_3.DDL:6384, 18: reference evaluates to Nothing"])"));
    EXPECT_FALSE(EntryOf(root, 7).contains("diagnostics"));

    // Another code: the service menu is gone.
    RunResult other = Ddhost({"menu", "flow_root_config", "--json", "--set", "code_entry=1", "--set", "hardware_revision=3"});
    ASSERT_EQ(other.status, 0) << other.err;
    const json otherTree = json::parse(other.out);
    EXPECT_EQ(otherTree["menu"]["entries"].size(), 12u);
    EXPECT_EQ(EntryOf(otherTree["menu"], 4)["name"], "flow_root_current_output_2");

    // The text form shows the same tree.
    RunResult text = Ddhost({"menu", "--set", "hardware_revision=2", "--set", "assign_iout_1=1", "--set", "code_entry=0"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("Online (menu root_menu)\n  Matrix group sel. (menu flow_root_config)\n")) << text.out;
    EXPECT_NE(text.out.find("  (no reference) [display value, read only]\n      ! 60\\\\65\\\\0303\\\\47_3_3.DDL:6384, 18: "
                            "reference evaluates to Nothing\n"),
              std::string::npos)
        << text.out;
}

TEST_F(DdhostDump, MenuLabelsInTheChosenLanguage) {
    SKIP_UNLESS_REGISTERED(d);
    struct Case {
        const char* language;
        const char* root, *config, *flow;
    };
    const Case cases[] = {
        {"en", "Online", "Matrix group sel.", "Mass Flow"},
        {"de", "Online", "Matixgruppenwahl", "Fluss"},
        {"fr", "Exploitation", "Matrix group sel.", "Mass Flow"},
        {"ja", "onnrainn", "Matrix group sel.", "Mass Flow"},
    };
    for (const auto& c : cases) {
        RunResult r = Ddhost({"menu", "--json", "--lang", c.language, "--depth", "0", "--set", "assign_iout_1=1", "--set",
                              "hardware_revision=1", "--set", "code_entry=0"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json root = json::parse(r.out)["menu"];
        EXPECT_EQ(root["label"], c.root) << c.language;
        EXPECT_EQ(EntryOf(root, 0)["label"], c.config) << c.language;
        EXPECT_EQ(EntryOf(root, 1)["label"], c.flow) << c.language;
        // Depth 0 opens no submenu.
        EXPECT_FALSE(EntryOf(root, 0).contains("menu")) << c.language;
        EXPECT_EQ(EntryOf(root, 0)["expanded"], false) << c.language;
    }
}

TEST_F(DdhostDump, MenuRejectsAnUnknownMenuOrLanguage) {
    SKIP_UNLESS_REGISTERED(d);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"menu", "Root_Menu"}, "no menu \"Root_Menu\""},
        {{"menu", "mass_flow"}, "no menu \"mass_flow\""},
        {{"menu", "--lang", "it"}, "unknown language"},
        {{"menu", "--set", "no_such_variable=1"}, "no_such_variable"},
        // A standard menu entry names it; the host, not the component, provides it.
        {{"menu", "__DDC__status_display"}, "(standard menu entry 6) is a menu the host provides"},
    };
    for (const auto& [args, message] : cases) {
        RunResult r = Ddhost(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << args.back() << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << args.back();
    }
}

// The standard menu entries that name a menu the host provides say so; the component's
// own "__DDC__" menu (the connection menu) is its own.
TEST_F(DdhostDump, IdentityMarksTheMenusTheHostProvides) {
    SKIP_UNLESS_REGISTERED(d);
    const RunResult text = Ddhost({"identity"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("   6  \"__DDC__status_display\"  (a menu the host provides)\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  12  \"__DDC__connection_menu\"\n"), std::string::npos) << text.out;
    const RunResult js = Ddhost({"identity", "--json"});
    ASSERT_EQ(js.status, 0) << js.err;
    EXPECT_EQ(json::parse(js.out)["HostMenuEntries"], json::array({6}));
    EXPECT_EQ(Ddhost({"menu", "__DDC__connection_menu"}).status, 0);
}

// The summary counts what the whole dump holds, under different current values: items
// per kind, the valid ones where a kind has a validity, diagnostics and failures.
TEST_F(DdhostDump, SummaryCountsWhatTheDumpHolds) {
    SKIP_UNLESS_REGISTERED(initial);
    const std::vector<std::vector<std::string>> valueSets = {
        {},
        {"--set", "code_entry=7391", "--set", "density_calculation=1", "--set", "hardware_revision=2"},
        {"--set", "variable_array_index=217", "--set", "assign_iout_1=1"},
    };
    for (const auto& values : valueSets) {
        std::vector<std::string> args = {"dump", "--json"};
        args.insert(args.end(), values.begin(), values.end());
        const RunResult full = Ddhost(args);
        ASSERT_EQ(full.status, 0) << full.err;
        const json dump = json::parse(full.out);
        args[1] = "--summary";
        const RunResult summary = Ddhost(args);
        ASSERT_EQ(summary.status, 0) << summary.err;

        std::string expected = "current values set: " + std::to_string(dump["values"].size()) + "\n";
        std::size_t diagnostics = 0, failures = 0;
        for (const char* kind : {"variables", "commands", "menus", "methods", "refreshRelations", "unitRelations",
                                 "itemArrays", "collections"}) {
            std::size_t valid = 0;
            bool hasValidity = false;
            for (const auto& item : dump[kind]) {
                if (item.contains("valid")) {
                    hasValidity = true;
                    valid += item["valid"] == true;
                }
                if (item.contains("diagnostics")) diagnostics += item["diagnostics"].size();
                failures += item.contains("error");
            }
            std::string line = kind;
            line.resize(18, ' ');
            std::string count = std::to_string(dump[kind].size());
            line += " " + std::string(4 - std::min<std::size_t>(4, count.size()), ' ') + count;
            if (hasValidity) line += "  (" + std::to_string(valid) + " valid now)";
            expected += line + "\n";
        }
        expected += "diagnostics reported: " + std::to_string(diagnostics) + "\n";
        expected += "items that failed: " + std::to_string(failures) + "\n";
        const std::size_t body = summary.out.find('\n');
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(summary.out.substr(body + 1), expected) << "values: " << testing::PrintToString(values);
        EXPECT_EQ(summary.out.substr(0, body + 1),
                  dump["identity"].value("DeviceName", "?") + " by " + dump["identity"].value("ManufacturerName", "?") +
                      ": " + dump["identity"].value("DeviceDescription", "?") + ", version" +
                      dump["identity"].value("LocalVersion", " ?") + "\n");
    }
}

// An unknown name anywhere is refused with the nearest names and labels.
TEST_F(DdhostDump, UnknownNamesAreRefusedWithTheNearestNames) {
    SKIP_UNLESS_REGISTERED(d);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"dump", "--set", "mas_flow=1"}, "unknown variable \"mas_flow\" in --set: the component registers no variable "
                                          "of that name; did you mean mass_flow"},
        {{"dump", "--only", "Mass_Flow"}, "unknown item \"Mass_Flow\" in --only: the component registers no item of "
                                          "that name; did you mean mass_flow"},
        {{"trace", "ComputeVarAttrs", "mass_flwo"}, "did you mean mass_flow"},
        {{"menu", "Root_Menu"}, "did you mean root_menu"},
        {{"run", "loop_tset"}, "did you mean loop_test"},
        {{"list", "zzzq"}, "no variable's name or label contains \"zzzq\""},
    };
    for (const auto& [args, message] : cases) {
        RunResult r = Ddhost(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << args.back() << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << args.back();
    }
}

// dump --only prints the named items as the whole dump shows them, and nothing else.
TEST_F(DdhostDump, OnlyPrintsTheNamedItemsAsTheWholeDumpShowsThem) {
    SKIP_UNLESS_REGISTERED(whole);
    const RunResult one = Ddhost({"dump", "--only", "mass_flow", "--json"});
    ASSERT_EQ(one.status, 0) << one.err;
    const json only = json::parse(one.out);
    ASSERT_EQ(only["variables"].size(), 1u);
    EXPECT_EQ(only["variables"][0], *FindNamed(whole["variables"], "mass_flow"));
    for (const char* kind : {"commands", "menus", "methods", "refreshRelations", "unitRelations", "itemArrays",
                             "collections"}) {
        EXPECT_TRUE(only[kind].empty()) << kind;
    }
    EXPECT_FALSE(only.contains("identity"));

    // Items of several kinds, under given values; the text form shows only their blocks.
    const std::vector<std::string> values = {"--set", "variable_array_index=217"};
    std::vector<std::string> args = {"dump", "--json", "--only", "read_member_of_variable_array", "--only", "root_menu",
                                     "--only", "variable_array"};
    args.insert(args.end(), values.begin(), values.end());
    const RunResult some = Ddhost(args);
    ASSERT_EQ(some.status, 0) << some.err;
    std::vector<std::string> wholeArgs = {"dump", "--json"};
    wholeArgs.insert(wholeArgs.end(), values.begin(), values.end());
    const json all = json::parse(Ddhost(wholeArgs).out);
    const json picked = json::parse(some.out);
    ASSERT_EQ(picked["commands"].size(), 1u);
    EXPECT_EQ(picked["commands"][0], *FindNamed(all["commands"], "read_member_of_variable_array"));
    ASSERT_EQ(picked["menus"].size(), 1u);
    EXPECT_EQ(picked["menus"][0], *FindNamed(all["menus"], "root_menu"));
    ASSERT_EQ(picked["itemArrays"].size(), 1u);
    EXPECT_EQ(picked["itemArrays"][0], *FindNamed(all["itemArrays"], "variable_array"));

    const RunResult text = Ddhost({"dump", "--only", "mass_flow"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("== Variables (1)\n  mass_flow")) << text.out;
    EXPECT_EQ(text.out.find("== Identity"), std::string::npos);
    EXPECT_EQ(text.out.find("== Commands"), std::string::npos);
}

// ddhost list: the variables whose name or label holds the pattern, with what they are
// and the commands that read and write them.
TEST_F(DdhostDump, ListShowsTheVariablesMatchingAPattern) {
    SKIP_UNLESS_REGISTERED(d);
    const RunResult js = Ddhost({"list", "MASS", "--json"});
    ASSERT_EQ(js.status, 0) << js.err;
    const json list = json::parse(js.out);
    EXPECT_EQ(list["format"], "ddhost-list/1");
    std::map<std::string, json> byName;
    for (const auto& v : list["variables"]) byName[v["name"]] = v;
    ASSERT_TRUE(byName.count("mass_flow")) << js.out;
    ASSERT_TRUE(byName.count("units_massflow_local")) << js.out;
    for (const auto& [name, v] : byName) {
        const std::string label = v["label"];
        std::string folded = name + " " + label;
        std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(folded.find("mass"), std::string::npos) << name;
    }
    const json& flow = byName["mass_flow"];
    EXPECT_EQ(flow["label"], "Mass Flow");
    EXPECT_EQ(flow["type"], "float");
    EXPECT_EQ(flow["handling"], "read");
    EXPECT_EQ(flow["unitVariable"], "units_massflow");
    EXPECT_EQ(flow["readBy"], json::array({144}));
    EXPECT_EQ(flow["writtenBy"], json::array()) << "read only: no command writes it";
    EXPECT_EQ(byName["units_massflow_local"]["writtenBy"], json::array({145}));

    // Labels in the chosen language, matched in that language; a unit from the values.
    const RunResult de = Ddhost({"list", "dichte", "--lang", "de", "--set", "units_density=23296"});
    ASSERT_EQ(de.status, 0) << de.err;
    EXPECT_NE(de.out.find("Dichte"), std::string::npos) << de.out;
    const RunResult tag = Ddhost({"list", "tag", "--json"});
    ASSERT_EQ(tag.status, 0) << tag.err;
    const json tagged = *FindNamed(json::parse(tag.out)["variables"], "tag");
    EXPECT_EQ(tagged["readBy"], json::array({13}));
    EXPECT_EQ(tagged["writtenBy"], json::array({18}));

    const RunResult all = Ddhost({"list", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(json::parse(all.out)["variables"].size(), d["variables"].size());
}
