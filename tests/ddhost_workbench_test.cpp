// ddhost online as a workbench against ddsim in a process of its own: the identity
// check, reads of every variable, the session kept through idle time, JSON output and
// the write helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/background.h"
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
    // Runs ddhost in online mode with a 10000 ms timeout, no retries and a history database inside
    // this test's temporary directory, so writes recorded by one test never show up in another;
    // the test's own arguments follow these fixed options.
    RunResult Ddhost(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"online", "--timeout", "10000", "--retries", "0", "--history", history_.string()};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(dir_, DD_BIN_DIR "/ddhost", all);
    }
    // Builds a `ddhost history` call on the same database: the subcommand and `--history PATH` go
    // in front of the caller's arguments, and `online` is not added, so no device link is needed
    // to query what earlier calls recorded.
    RunResult History(std::vector<std::string> args) {
        args.insert(args.begin(), {"history", "--history", history_.string()});
        return RunTool(dir_, DD_BIN_DIR "/ddhost", args);
    }
    // Every path below lives in this temporary directory, and RunTool runs ddhost with it as the
    // working directory.
    testsupport::TempDir tmp_{"ddhost_workbench_"};
    fs::path dir_ = tmp_.path();
    fs::path history_ = dir_ / "history.sqlite";
};

TEST_F(Workbench, ADeviceOfAnotherTypeIsRefusedNamingBothIdentitiesUnlessForced) {
    const fs::path values = dir_ / "values.json";
    // The simulated meter reports device type 12 and revision 4, while the description stays at
    // device type 101 and revision 3. Both identities must appear in the refusal message.
    std::ofstream(values) << R"({"device_type": 12, "transmitter_revision": 4})";
    Simulator sim({"--values", values.string()});
    ASSERT_FALSE(sim.hartIp().empty());
    const RunResult refused = Ddhost({"--hart-ip", sim.hartIp(), "read", "mass_flow"});
    // Refused means exit status 1 with nothing on stdout. The mismatch is reported only on stderr.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("the device (manufacturer Veskolar (96), device type 12, device revision 4) "
                                       "does not match the description (manufacturer Veskolar (96), device type "
                                       "KALVION47 (101), device revision 3)"));
    // With --force the read goes ahead, but the mismatch notice is printed first on stdout, and
    // the value line follows after a newline.
    const RunResult forced = Ddhost({"--hart-ip", sim.hartIp(), "--force", "read", "mass_flow"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_THAT(forced.out, StartsWith("device does not match the description (device: manufacturer Veskolar (96), "
                                       "device type 12, device revision 4; description: "));
    EXPECT_THAT(forced.out, HasSubstr("\nmass_flow "));
    // In JSON the identity check is a boolean, and the device and description identities sit side
    // by side, so a mismatch can be found without parsing text.
    const RunResult json = Ddhost({"--hart-ip", sim.hartIp(), "--force", "identify", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["matchesDescription"], false);
    EXPECT_EQ(doc["device"]["deviceType"], 12);
    EXPECT_EQ(doc["description"]["deviceType"], 101);
}

TEST_F(Workbench, ReadReportsEveryNameAndReadAllUsesEachCommandOnce) {
    // Noise 0 keeps the process values fixed, so the exact figures in the regexes below (4500.0000
    // kg/h, 998.2057 kg/m3) can be matched.
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    // A name that does not exist fails alone; the others are printed.
    const RunResult some = Ddhost({"--hart-ip", sim.hartIp(), "read", "mass_flow", "mass_flwo", "tag"});
    // One unknown name makes the whole call exit 1. The known names are still printed in the order
    // they were given, and the misspelled one gets a closest-name suggestion on stderr.
    EXPECT_EQ(some.status, 1);
    EXPECT_THAT(some.out, MatchesRegex("mass_flow +4500\\.0000 kg/h +Mass Flow\ntag +\"FT-100\" +Tag\n"));
    EXPECT_THAT(some.err, HasSubstr("mass_flwo not read: the description has no variable \"mass_flwo\"; did you mean "
                                    "mass_flow"));
    // A name near none: the names whose labels hold it, and where the names are listed.
    const RunResult pv = Ddhost({"--hart-ip", sim.hartIp(), "read", "pv"});
    EXPECT_EQ(pv.status, 1);
    // "pv" is close to no variable name, so the suggestion comes from labels that contain it,
    // followed by a pointer to `ddhost list PATTERN`.
    EXPECT_THAT(pv.err, HasSubstr("the description has no variable \"pv\"; did you mean flow_percent_range"));
    EXPECT_THAT(pv.err, HasSubstr("`ddhost list PATTERN` lists the variables with their labels"));

    const RunResult all = Ddhost({"--hart-ip", sim.hartIp(), "read", "--all", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto doc = nlohmann::json::parse(all.out);
    EXPECT_EQ(doc["matchesDescription"], true);
    // Items are indexed by name so the checks below do not depend on the order of the items array.
    std::map<std::string, nlohmann::json> items;
    for (const auto& item : doc["items"]) items[item["name"]] = item;
    // More than 150 items shows that --all really covers the whole description rather than a
    // handful of variables.
    EXPECT_GT(items.size(), 150u);
    EXPECT_EQ(items["tag"]["value"], "FT-100");
    EXPECT_EQ(items["mass_flow"]["unit"], "kg/h");
    EXPECT_EQ(items["K_factor"]["label"], "K-factor");
    // The access code is never shown.
    ASSERT_TRUE(items.count("code_entry"));
    // code_entry is listed, but its value is JSON null.
    EXPECT_EQ(items["code_entry"]["value"], nullptr);
    // One command per distinct request: fewer commands than names.
    EXPECT_LT(doc["commands"].get<std::size_t>(), items.size());

    // Labels in the chosen language.
    const RunResult german = Ddhost({"--hart-ip", sim.hartIp(), "read", "--lang", "de", "mass_flow", "density"});
    ASSERT_EQ(german.status, 0) << german.err;
    // With --lang de the label of mass_flow is the German one. Units and values are unchanged, and
    // the label of density is only required to be present.
    EXPECT_THAT(german.out, MatchesRegex("mass_flow +4500\\.0000 kg/h +Fluss\ndensity +998\\.2057 kg/m3 +[^\n]+\n"));
}

TEST_F(Workbench, WatchKeepsItsSessionThroughIntervalsLongerThanTheGrantedTimer) {
    // The simulator's inactivity limit is 1 while watch waits 1.6 between samples, so the session
    // has to be kept alive across each gap rather than lost and failing.
    Simulator sim({"--max-inactivity", "1", "--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    for (const char* transport : {"--tcp", "--udp"}) {
        SCOPED_TRACE(transport);
        const RunResult watch =
            Ddhost({"--hart-ip", sim.hartIp(), transport, "watch", "mass_flow", "--interval", "1.6", "--count", "2"});
        EXPECT_EQ(watch.status, 0) << watch.err;
        // Each of the two samples is a timestamp of eight digits and colons, followed by the
        // variable; exactly two lines mean --count 2 stopped the watch.
        EXPECT_THAT(watch.out, MatchesRegex("([0-9:]{8}  mass_flow=4500\\.0000 kg/h\n){2}"));
    }
}

TEST_F(Workbench, StatusInTheChosenLanguageWithClassesAndHelp) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    // Writing the tag sets device_status to 0x40, so the status bytes below have one known bit to
    // report.
    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "write", "tag=FT-7"}).status, 0);  // sets "configuration changed"
    const RunResult status = Ddhost({"--hart-ip", sim.hartIp(), "status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto doc = nlohmann::json::parse(status.out);
    const auto& device = doc["bytes"][0];
    EXPECT_EQ(device["name"], "device_status");
    EXPECT_EQ(device["value"], 0x40);
    // Only one bit is set, and its entry carries the mask and a non-empty list of classes.
    ASSERT_EQ(device["set"].size(), 1u);
    EXPECT_EQ(device["set"][0]["mask"], 0x40);
    EXPECT_FALSE(device["set"][0]["classes"].empty());
    // header_status is compared as the string "0", not as a number.
    EXPECT_EQ(doc["header_status"], "0");

    const RunResult german = Ddhost({"--hart-ip", sim.hartIp(), "status", "--lang", "de"});
    ASSERT_EQ(german.status, 0) << german.err;
    // The text form shows the byte, then each set bit on an indented line ending in its bracketed
    // classes; anything may follow for the remaining bytes.
    EXPECT_THAT(german.out, MatchesRegex("device_status +0x40  [^\n]+\n    0x40 [^\n]+ \\[[a-z, -]+\\]\n(.|\n)*"));
}

TEST_F(Workbench, WriteHelpersCheckBeforeSending) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const RunResult label = Ddhost({"--hart-ip", sim.hartIp(), "write", "units_massflow_local=KG/H"});
    ASSERT_EQ(label.status, 0) << label.err;
    // The unit is given by label in upper case, and the echo shows the label in its listed form
    // together with its numeric value, 5.
    EXPECT_THAT(label.out, HasSubstr("units_massflow_local         kg/h (5)"));
    struct Case {
        const char* assignment;
        const char* message;
    };
    // Each assignment must be rejected with exit status 1, and stderr must explain why: a label
    // outside the enumeration, a value over the upper limit, and a variable that can be written
    // only under the service access code.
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

TEST_F(Workbench, UploadWriteCompareDownloadAndTheHistoryOfBothWrites) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const std::string file = (dir_ / "meter.json").string();
    const RunResult upload = Ddhost({"--hart-ip", sim.hartIp(), "upload", "--out", file});
    ASSERT_EQ(upload.status, 0) << upload.err;
    // The upload reports how many values it saved, the device's tag, and the file path.
    EXPECT_THAT(upload.out, MatchesRegex("[0-9]+ values of FT-100 saved in .*meter\\.json\n"));
    const auto saved = nlohmann::json::parse(testsupport::ReadFile(file));
    EXPECT_EQ(saved["format"], "ddhost-configuration");
    EXPECT_EQ(saved["version"], 1);
    EXPECT_EQ(saved["device"]["tag"], "FT-100");
    EXPECT_EQ(saved["description"]["deviceType"], 101);
    EXPECT_EQ(saved["values"]["tag"]["value"], "FT-100");
    EXPECT_EQ(saved["values"]["mass_flow"]["unit"], "kg/h");
    // Dynamic variables such as mass_flow are saved with a dynamic flag; code_entry is left out of
    // the file entirely.
    EXPECT_EQ(saved["values"]["mass_flow"]["dynamic"], true);
    EXPECT_FALSE(saved["values"].contains("code_entry"));

    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "write", "tag=FT-7"}).status, 0);
    // "device" as the second operand compares the saved file against the live meter. One
    // difference gives exit status 1 and a closing count line.
    const RunResult differ = Ddhost({"--hart-ip", sim.hartIp(), "compare", file, "device"});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_THAT(differ.out, HasSubstr("\ntag                          \"FT-100\" -> \"FT-7\"  (Tag)\n1 difference\n"));

    // A dry run sends nothing that writes.
    const RunResult plan = Ddhost({"--hart-ip", sim.hartIp(), "download", file, "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_THAT(plan.out, HasSubstr("would      tag                          write \"FT-7\" -> \"FT-100\" (command 18)\n"));
    // The comparison still finds the difference after the dry run, which shows the planned write
    // of command 18 was never sent.
    EXPECT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "compare", file, "device"}).status, 1);

    const RunResult download = Ddhost({"--hart-ip", sim.hartIp(), "download", file});
    EXPECT_EQ(download.status, 0) << download.err;
    // The real download writes only what differs and lists equal values as unchanged.
    EXPECT_THAT(download.out, HasSubstr("written    tag                          \"FT-7\" -> \"FT-100\" (command 18)\n"));
    EXPECT_THAT(download.out, HasSubstr("unchanged  descriptor                   \"CORIOLIS METER\"\n"));
    const RunResult same = Ddhost({"--hart-ip", sim.hartIp(), "compare", file, "device"});
    EXPECT_EQ(same.status, 0) << same.err;
    // After the download the device matches the file again, and compare exits 0.
    EXPECT_THAT(same.out, HasSubstr("no differences\n"));

    const RunResult csv = History({"--csv", "--kind", "write"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Both tag writes are listed oldest first. The device id column is 257, which is 0x000101 in
    // decimal. The tag column holds the tag after each write (FT-7, then FT-100), and the detail
    // column names either the command or the download file.
    EXPECT_THAT(csv.out, MatchesRegex("time,manufacturer,device_type,device_id,tag,kind,item,old_value,new_value,detail,unit\n"
                                      "[-0-9T:.]+Z,96,101,257,FT-7,write,tag,FT-100,FT-7,command 18,\n"
                                      "[-0-9T:.]+Z,96,101,257,FT-100,write,tag,FT-7,FT-100,download .*meter.json,\n"));
    // --device matches the device id 257, and it also returned the upload and download entries
    // alongside the writes.
    const RunResult all = History({"--device", "257"});
    EXPECT_THAT(all.out, HasSubstr("upload"));
    EXPECT_THAT(all.out, HasSubstr("download"));
    EXPECT_EQ(History({"--device", "FT-999"}).out, "");
    // A start time far in the future gives empty output; a --since value that is not a date gives
    // exit status 1.
    EXPECT_EQ(History({"--since", "2999-01-01"}).out, "");
    EXPECT_EQ(History({"--since", "yesterday"}).status, 1);
}

TEST_F(Workbench, TheAccessCodeIsEnteredWhenGivenAndNeverStoredOrShown) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const std::string file = (dir_ / "meter.json").string();
    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "upload", "--out", file}).status, 0);
    auto doc = nlohmann::json::parse(testsupport::ReadFile(file));
    // The saved K_factor is edited to 1.25, so the download has one value that needs the service
    // access code.
    doc["values"]["K_factor"]["value"] = 1.25;
    std::ofstream(file) << doc.dump(2);

    // Without --access-code that write is refused, and one refusal makes the whole download exit
    // 1.
    const RunResult locked = Ddhost({"--hart-ip", sim.hartIp(), "download", file});
    EXPECT_EQ(locked.status, 1);
    EXPECT_THAT(locked.out, HasSubstr("refused    K_factor                     0 -> 1.25: needs the service access code"));
    // With the code the download prints that it was entered, and K_factor is written with command
    // 145.
    const RunResult entered = Ddhost({"--hart-ip", sim.hartIp(), "download", file, "--access-code", "7391"});
    EXPECT_EQ(entered.status, 0) << entered.err;
    EXPECT_THAT(entered.out, HasSubstr("service access code entered\n"));
    EXPECT_THAT(entered.out, HasSubstr("written    K_factor                     0 -> 1.25 (command 145)\n"));
    // Nowhere: not in the output, the history, or a file uploaded now.
    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "upload", "--out", file}).status, 0);
    const RunResult read = Ddhost({"--hart-ip", sim.hartIp(), "read", "code_entry", "local_code"});
    const RunResult history = History({"--json"});
    // The raw bytes of the SQLite history file are searched too, not only the JSON that the
    // history command prints.
    for (const std::string& text : {entered.out, entered.err, testsupport::ReadFile(file), read.out, history.out,
                                    testsupport::ReadFile(history_)}) {
        // The code as a number of its own (process values may hold its digits).
        EXPECT_FALSE(std::regex_search(text, std::regex("(^|[^0-9.])7391([^0-9.]|$)")));
    }
    // The history does hold the K_factor write, so the absence of the code above is not simply the
    // absence of the entry.
    EXPECT_THAT(history.out, HasSubstr("\"K_factor\""));
}

TEST_F(Workbench, FilesOfAnotherDeviceTypeOrDamagedAreRefused) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const std::string file = (dir_ / "meter.json").string();
    ASSERT_EQ(Ddhost({"--hart-ip", sim.hartIp(), "upload", "--out", file}).status, 0);
    auto doc = nlohmann::json::parse(testsupport::ReadFile(file));
    // Changing only the device type in the file's device section is enough to have it refused. The
    // tag is changed as well, so that the forced download has something to write.
    doc["device"]["deviceType"] = 12;
    doc["values"]["tag"]["value"] = "OTHER";
    const std::string other = (dir_ / "other.json").string();
    std::ofstream(other) << doc.dump(2);
    const RunResult refused = Ddhost({"--hart-ip", sim.hartIp(), "download", other});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("is from another device type"));
    // The refusal message has to name --force as the way past it.
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    const RunResult forced = Ddhost({"--hart-ip", sim.hartIp(), "--force", "download", other});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_THAT(forced.out, HasSubstr("written    tag "));

    const std::string damaged = (dir_ / "damaged.json").string();
    // Keeping only the first 200 characters leaves JSON that cannot be parsed; that is reported
    // with exit status 2, apart from status 1 for differences.
    std::ofstream(damaged) << testsupport::ReadFile(file).substr(0, 200);
    const RunResult bad = Ddhost({"--hart-ip", sim.hartIp(), "compare", damaged, file});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("damaged.json is not valid JSON"));
    // Comparing a file with itself needs no device link: no --hart-ip is given and the result is
    // 0.
    EXPECT_EQ(Ddhost({"compare", file, file}).status, 0);
}

TEST_F(Workbench, ACtrlCInTheMiddleOfADownloadLeavesExactlyTheAcknowledgedWritesInTheHistory) {
    // --slow 150 holds back every answer of the simulator, which leaves time to interrupt between
    // the writes.
    Simulator sim({"--slow", "150"});
    ASSERT_FALSE(sim.hartIp().empty());
    // A file of six settings only: the download reads and writes little, slowly.
    const std::string file = (dir_ / "six.json").string();
    // The device and description sections both carry identity 96/101/3, so the file passes the
    // type check. Every value is one that the download writes.
    nlohmann::json doc = {
        {"format", "ddhost-configuration"},
        {"version", 1},
        {"device", {{"manufacturer", 96}, {"deviceType", 101}, {"deviceRevision", 3}}},
        {"description", {{"manufacturer", 96}, {"deviceType", 101}, {"deviceRevision", 3}}},
        {"values",
         {{"message", {{"value", "INTERRUPTED"}}},
          {"errorignore", {{"value", 7}}},
          {"pulsewidth", {{"value", 0.5}}},
          {"timeconst1", {{"value", 2.0}}},
          {"display_damping", {{"value", 3}}},
          {"batch_qty", {{"value", 12.0}}}}},
    };
    std::ofstream(file) << doc.dump(2);

    // ddhost in the background; SIGINT once the first write is reported.
    testsupport::Background download({DD_BIN_DIR "/ddhost", "online", "--hart-ip", sim.hartIp(), "--timeout", "20000",
                                      "--history", history_.string(), "download", file});
    ASSERT_TRUE(download.started());
    // ReadUntil reports whether "\nwritten " appeared within 60000 ms. The signal is sent either
    // way, and the result is asserted only afterwards, so the process is stopped before the test
    // can fail.
    const bool signalled =
        download.ReadUntil([](const std::string& out) { return out.find("\nwritten ") != std::string::npos; }, 60000);
    download.Signal(SIGINT);
    const std::string& out = download.ReadToEnd(60000);  // bounded: the test fails below rather than hang
    const int status = download.Wait(60000);
    ASSERT_TRUE(signalled) << out;
    EXPECT_EQ(status, 1);
    // The summary line ends in ", interrupted", and the exit status is 1.
    EXPECT_THAT(out, HasSubstr(", interrupted\n"));

    // The history holds exactly the writes reported as written: the ones the device acknowledged.
    std::vector<std::string> written;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // "written" plus four spaces is 11 characters, so the item name starts at column 11 and
        // runs to the next space.
        if (line.rfind("written ", 0) == 0) written.push_back(line.substr(11, line.find(' ', 11) - 11));
    }
    EXPECT_FALSE(written.empty());
    // At least one write but fewer than all six shows the signal arrived in the middle of the
    // writes.
    EXPECT_LT(written.size(), 6u) << out;
    std::vector<std::string> recorded;
    const auto history = nlohmann::json::parse(History({"--json", "--kind", "write"}).out);
    for (const auto& e : history) recorded.push_back(e["item"]);
    // Both vectors are compared in order: the history has the same items, in the same order, as
    // the lines reported as written.
    EXPECT_EQ(recorded, written);
}

TEST_F(Workbench, ACtrlCWhileTheDeviceIsReadEndsTheDownloadAtOnceWithNothingWritten) {
    Simulator sim({"--slow", "150"});
    ASSERT_FALSE(sim.hartIp().empty());
    // A whole configuration (of a meter like it): reading what the slow one holds takes
    // many slow exchanges.
    const std::string file = (dir_ / "whole.json").string();
    {
        // A second simulator, without the slow answers, supplies a complete configuration quickly.
        // It is destroyed at the end of this block, before the slow download begins.
        Simulator quick;
        ASSERT_EQ(Ddhost({"--hart-ip", quick.hartIp(), "upload", "--out", file}).status, 0);
    }
    testsupport::Background download({DD_BIN_DIR "/ddhost", "online", "--hart-ip", sim.hartIp(), "--timeout", "20000",
                                      "--history", history_.string(), "download", file, "--access-code", "7391"});
    ASSERT_TRUE(download.started());
    ::usleep(1500 * 1000);  // well inside the reading (it takes several seconds)
    download.Signal(SIGINT);
    // It ends within a few exchanges, not after the whole device was read.
    const std::string& out = download.ReadToEnd(5000);
    const int status = download.Wait(5000);
    // Wait returns -1 when the process has not ended within the time allowed.
    ASSERT_NE(status, -1) << "the download went on after Ctrl-C: " << out;
    EXPECT_EQ(status, 1);
    // All counters are zero, and the access code was never entered, even though --access-code was
    // given.
    EXPECT_THAT(out, HasSubstr("0 written, 0 unchanged, 0 refused, 0 read-only"));
    EXPECT_THAT(out, HasSubstr(", interrupted\n"));
    // Nothing reached the device, and nothing claims it did.
    EXPECT_THAT(out, Not(HasSubstr("service access code entered")));
    EXPECT_THAT(out, Not(HasSubstr("written ")));
    EXPECT_EQ(nlohmann::json::parse(History({"--json", "--kind", "write"}).out).size(), 0u);
}

}  // namespace
