// ddhost online as a workbench against ddsim in a process of its own: the identity
// check, reads of every variable, the session kept through idle time, JSON output and
// the write helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ddhost_runner.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::Simulator;

namespace {

class Workbench : public testing::Test {
protected:
    RunResult Ddhost(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"online", "--timeout", "10000", "--retries", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(dir_, DD_BIN_DIR "/ddhost", all);
    }
    testsupport::TempDir tmp_{"ddhost_workbench_"};
    fs::path dir_ = tmp_.path();
};

TEST_F(Workbench, ADeviceOfAnotherTypeIsRefusedNamingBothIdentitiesUnlessForced) {
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << R"({"device_type": 12, "transmitter_revision": 4})";
    Simulator sim({"--values", values.string()});
    ASSERT_FALSE(sim.hartIp().empty());
    const RunResult refused = Ddhost({"--hart-ip", sim.hartIp(), "read", "mass_flow"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("the device (manufacturer Veskolar (96), device type 12, device revision 4) "
                                       "does not match the description (manufacturer Veskolar (96), device type "
                                       "KALVION47 (101), device revision 3)"));
    const RunResult forced = Ddhost({"--hart-ip", sim.hartIp(), "--force", "read", "mass_flow"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_THAT(forced.out, StartsWith("device does not match the description (device: manufacturer Veskolar (96), "
                                       "device type 12, device revision 4; description: "));
    EXPECT_THAT(forced.out, HasSubstr("\nmass_flow "));
    const RunResult json = Ddhost({"--hart-ip", sim.hartIp(), "--force", "identify", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["matchesDescription"], false);
    EXPECT_EQ(doc["device"]["deviceType"], 12);
    EXPECT_EQ(doc["description"]["deviceType"], 101);
}

TEST_F(Workbench, ReadReportsEveryNameAndReadAllUsesEachCommandOnce) {
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    // A name that does not exist fails alone; the others are printed.
    const RunResult some = Ddhost({"--hart-ip", sim.hartIp(), "read", "mass_flow", "mass_flwo", "tag"});
    EXPECT_EQ(some.status, 1);
    EXPECT_THAT(some.out, MatchesRegex("mass_flow +4500\\.0000 kg/h +Mass Flow\ntag +\"FT-100\" +Tag\n"));
    EXPECT_THAT(some.err, HasSubstr("mass_flwo not read: the description has no variable \"mass_flwo\" (did you mean "
                                    "mass_flow?)"));

    const RunResult all = Ddhost({"--hart-ip", sim.hartIp(), "read", "--all", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto doc = nlohmann::json::parse(all.out);
    EXPECT_EQ(doc["matchesDescription"], true);
    std::map<std::string, nlohmann::json> items;
    for (const auto& item : doc["items"]) items[item["name"]] = item;
    EXPECT_GT(items.size(), 150u);
    EXPECT_EQ(items["tag"]["value"], "FT-100");
    EXPECT_EQ(items["mass_flow"]["unit"], "kg/h");
    EXPECT_EQ(items["K_factor"]["label"], "K-factor");
    // The access code is never shown.
    ASSERT_TRUE(items.count("code_entry"));
    EXPECT_EQ(items["code_entry"]["value"], nullptr);
    // One command per distinct request: fewer commands than names.
    EXPECT_LT(doc["commands"].get<std::size_t>(), items.size());

    // Labels in the chosen language.
    const RunResult german = Ddhost({"--hart-ip", sim.hartIp(), "read", "--lang", "de", "mass_flow", "density"});
    ASSERT_EQ(german.status, 0) << german.err;
    EXPECT_THAT(german.out, MatchesRegex("mass_flow +4500\\.0000 kg/h +Fluss\ndensity +998\\.2057 kg/m3 +[^\n]+\n"));
}

TEST_F(Workbench, WatchKeepsItsSessionThroughIntervalsLongerThanTheGrantedTimer) {
    Simulator sim({"--max-inactivity", "1", "--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    for (const char* transport : {"--tcp", "--udp"}) {
        SCOPED_TRACE(transport);
        const RunResult watch =
            Ddhost({"--hart-ip", sim.hartIp(), transport, "watch", "mass_flow", "--interval", "1.6", "--count", "2"});
        EXPECT_EQ(watch.status, 0) << watch.err;
        EXPECT_THAT(watch.out, MatchesRegex("([0-9:]{8}  mass_flow=4500\\.0000 kg/h\n){2}"));
    }
}

TEST_F(Workbench, StatusInTheChosenLanguageWithClassesAndHelp) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "write", "tag=FT-7"}).status, 0);  // sets "configuration changed"
    const RunResult status = Ddhost({"--hart-ip", sim.hartIp(), "status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto doc = nlohmann::json::parse(status.out);
    const auto& device = doc["bytes"][0];
    EXPECT_EQ(device["name"], "device_status");
    EXPECT_EQ(device["value"], 0x40);
    ASSERT_EQ(device["set"].size(), 1u);
    EXPECT_EQ(device["set"][0]["mask"], 0x40);
    EXPECT_FALSE(device["set"][0]["classes"].empty());
    EXPECT_EQ(doc["header_status"], "0");

    const RunResult german = Ddhost({"--hart-ip", sim.hartIp(), "status", "--lang", "de"});
    ASSERT_EQ(german.status, 0) << german.err;
    EXPECT_THAT(german.out, MatchesRegex("device_status +0x40  [^\n]+\n    0x40 [^\n]+ \\[[a-z, -]+\\]\n(.|\n)*"));
}

TEST_F(Workbench, WriteHelpersCheckBeforeSending) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const RunResult label = Ddhost({"--hart-ip", sim.hartIp(), "write", "units_massflow_local=KG/H"});
    ASSERT_EQ(label.status, 0) << label.err;
    EXPECT_THAT(label.out, HasSubstr("units_massflow_local         kg/h (5)"));
    struct Case {
        const char* assignment;
        const char* message;
    };
    const Case cases[] = {
        {"units_massflow_local=kg/fortnight", "not one of the values 1 g/min, 2 g/h, 3 kg/s"},
        {"errorignore=101", "above the upper limit 100"},
        {"K_factor=1.5", "writing it only under the service access code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        const RunResult r = Ddhost({"--hart-ip", sim.hartIp(), "write", c.assignment});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
}

}  // namespace
