// Hostile input from outside: JSON nested hundreds of thousands of levels deep, keys
// given twice, whole numbers beyond the 64-bit integers, members of the wrong type, and
// device texts that a spreadsheet would run as formulas. A tool refuses such a file
// with one message that names the file and the place, with its usual exit status, and
// never dies of it; CSV shows such a text as the text it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ddhost_runner.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"
#include "tools/session/json_input.h"
#include "tools/views/csv.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::Simulator;

namespace {

using json = nlohmann::ordered_json;

// `levels` arrays, one inside the other.
std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `levels` objects, one inside the other, each under the key "a".
std::string NestedObjects(std::size_t levels) {
    // Opens the objects first and closes them after the innermost value. For 2 levels the text is
    // {"a":{"a":1}}, and the innermost value sits at the path a.a, the form the refusal messages
    // quote.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(levels, '}');
}

// Each case is either read, when `refused` is empty, or thrown out as JsonInputError with a
// message that holds every string in `refused`. 64 levels read and 65 do not, so 64 is the deepest
// nesting taken. The place is a dotted key path with [i] for each array element, as in
// values.message.value[0][0]. A key counts as given twice only within one object, so the same key
// in sibling objects or array elements reads.
TEST(HostileJson, ReadJsonRefusesDeepNestingAndKeysGivenTwiceNamingThePlace) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> refused;  // empty: read
    };
    const Case cases[] = {
        {"64 levels of arrays", Nested(64), {}},
        {"64 levels of objects", NestedObjects(64), {}},
        {"65 levels of arrays", Nested(65), {"the file f.json nests arrays and objects deeper than 64 levels"}},
        {"65 levels of objects", NestedObjects(65), {"deeper than 64 levels (at a.a.a."}},
        {"300,000 levels", Nested(300000), {"the file f.json nests arrays and objects deeper than 64 levels (at [0][0]"}},
        {"deep under a key", "{\"values\": {\"message\": {\"value\": " + Nested(300000) + "}}}",
         {"deeper than 64 levels (at values.message.value[0][0]"}},
        {"a key twice at the top", R"({"values": {}, "values": {}})", {"the file f.json has the key \"values\" twice"}},
        {"a key twice inside", R"({"values": {"tag": {"value": 1, "value": 2}}})",
         {"has the key \"value\" twice (in values.tag)"}},
        {"a key twice in an element of an array", R"({"list": [{"x": 1}, {"x": 1, "x": 2}]})",
         {"has the key \"x\" twice (in list[1])"}},
        {"one key in two objects", R"({"a": {"x": 1}, "b": {"x": 2}, "c": [{"x": 1}, {"x": 2}]})", {}},
        {"the empty key twice", R"({"": 1, "": 2})", {"has the key \"\" twice"}},
        {"not JSON", "{\"a\": ", {"the file f.json is not valid JSON: [json.exception.parse_error."}},
    };
    // The try covers both outcomes. A read that should have been refused fails the first EXPECT. A
    // refusal that should have been a read fails the ASSERT in the catch, which ends the whole
    // test. An exception of any other type leaves the loop and fails the test as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The second argument is the name the messages begin with, here the file f.json.
            const json doc = ddsession::ReadJson<json>(c.text, "the file f.json");
            EXPECT_TRUE(c.refused.empty()) << "read";
            // A discarded value would mean the parse gave up without throwing.
            EXPECT_FALSE(doc.is_discarded());
        } catch (const ddsession::JsonInputError& e) {
            ASSERT_FALSE(c.refused.empty()) << e.what();
            for (const auto& word : c.refused) EXPECT_THAT(e.what(), HasSubstr(word));
        }
    }
    // The same limits for nlohmann::json and from a stream.
    std::istringstream in(R"({"tag": 1, "tag": 2})");
    // The std::istream overload and the plain nlohmann::json type must also refuse a repeated key.
    EXPECT_THROW(ddsession::ReadJson<nlohmann::json>(in, "s"), ddsession::JsonInputError);
}

// CsvField puts an apostrophe in front of a text that starts with =, @, +, -, a tab or a carriage
// return. It wraps a field in double quotes, doubling each quote inside, when the field holds a
// quote, a comma or a carriage return. A sign in front of a number as the tools write it is left
// alone, so -1.5E-07, -.5 and +INF stay. -1e and -INFINITY are not such numbers and get the
// apostrophe.
TEST(HostileCsv, TextsThatASpreadsheetWouldRunAreShownAsTexts) {
    struct Case {
        const char* text;
        const char* field;
    };
    const Case cases[] = {
        {"FT-100", "FT-100"},
        {"", ""},
        {"a=b", "a=b"},
        {"@SUM(1)", "'@SUM(1)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+CMD", "'+CMD"},
        {"-2+3", "'-2+3"},
        {"-", "'-"},
        {"\tX", "'\tX"},
        {"\r=1", "\"'\r=1\""},
        // numbers as the tools write them stay numbers
        {"-3.5", "-3.5"},
        {"+1e3", "+1e3"},
        {"-1.5E-07", "-1.5E-07"},
        {"-.5", "-.5"},
        {"-INF", "-INF"},
        {"+INF", "+INF"},
        {"-1e", "'-1e"},
        {"-INFINITY", "'-INFINITY"},
        {"1,5", "\"1,5\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ddviews::CsvField(c.text), c.field);
    }
}

// Configuration files a user gives to ddhost online compare and download.
class HostileFiles : public testing::Test {
protected:
    // Runs the built ddhost with these arguments, passing dir_ to RunTool, and returns its status
    // and both outputs.
    RunResult Ddhost(const std::vector<std::string>& args) { return RunTool(dir_, DD_BIN_DIR "/ddhost", args); }

    // A configuration file of this description, with `values` (a JSON object's members)
    // and `top` (further members, each with its comma in front).
    static std::string Configuration(const std::string& values, const std::string& top = "") {
        // The text is spliced together, with `top` landing after the description object and before
        // "values". So a `top` of , "values": {...} gives the top-level key values twice, and ,
        // "matchesDescription": "yes" adds a member of the wrong type.
        return R"({"format": "ddhost-configuration", "version": 1,
                   "device": {"manufacturer": 96, "deviceType": 101, "deviceRevision": 3, "deviceId": 257},
                   "description": {"manufacturer": 96, "deviceType": 101, "deviceRevision": 3, "descriptionRevision": 3})" +
               top + R"(, "values": {)" + values + "}}";
    }
    // Binary mode keeps the text's bytes as given. The stream is a temporary, so the file is
    // closed and complete before the path is returned for a tool to read.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    struct Hostile {
        const char* file;
        std::string text;
        std::vector<std::string> said;  // besides the file's name
    };
    // Each file changes one thing in an otherwise valid configuration. The deviceId case replaces
    // 15 characters, the length of "deviceId": 257, with a larger number. 18446744073709551615 is
    // 2^64 − 1 and is still refused, as 1e300 is; the message prints 1e300 back as 1e+300.
    std::vector<Hostile> HostileConfigurations() {
        const std::string tag = R"("tag": {"value": "FT-100", "label": "Tag"})";
        return {
            {"deep.json", Configuration(tag + R"(, "message": {"value": )" + Nested(300000) + "}"),
             {"nests arrays and objects deeper than 64 levels (at values.message.value[0]"}},
            {"values_twice.json", Configuration(tag, R"(, "values": {"message": {"value": "A"}})"),
             {"has the key \"values\" twice"}},
            {"value_twice.json", Configuration(R"("tag": {"value": "FT-1", "value": "FT-2"})"),
             {"has the key \"value\" twice (in values.tag)"}},
            {"huge_integer.json", Configuration(tag + R"(, "request_preambles": {"value": 1e300})"),
             {"request_preambles: 1e+300 is beyond the integers held"}},
            {"huge_unsigned.json", Configuration(tag + R"(, "request_preambles": {"value": 18446744073709551615})"),
             {"request_preambles: 18446744073709551615 is beyond the integers held"}},
            {"huge_device_id.json",
             Configuration(tag).replace(Configuration(tag).find("\"deviceId\": 257"), 15,
                                        "\"deviceId\": 18446744073709551615"),
             {"device.deviceId: 18446744073709551615 is beyond the integers held"}},
            {"label_flag.json", Configuration(R"("tag": {"value": "FT-1", "label": true})"),
             {"tag: \"label\" must be a text, not true"}},
            {"unit_number.json", Configuration(R"("tag": {"value": "FT-1", "unit": 7})"),
             {"tag: \"unit\" must be a text, not 7"}},
            {"dynamic_text.json", Configuration(R"("tag": {"value": "FT-1", "dynamic": "yes"})"),
             {"tag: \"dynamic\" must be true or false, not \"yes\""}},
            {"matches_text.json", Configuration(tag, R"(, "matchesDescription": "yes")"),
             {"\"matchesDescription\" must be true or false, not \"yes\""}},
        };
    }

    // dir_ is initialised from tmp_, which works because members are built in declaration order,
    // so tmp_ must stay above dir_.
    testsupport::TempDir tmp_{"hostile_files_"};
    fs::path dir_ = tmp_.path();
};

// Comparing the good file with itself must succeed first, so each later failure comes from the
// hostile file. Each hostile file is tried as the first and as the second argument. Each run must
// end with status 2, print nothing on standard output, and give an error that names the file's
// path and the problem.
TEST_F(HostileFiles, CompareRefusesHostileConfigurationsNamingFileAndKey) {
    const std::string good = Write("good.json", Configuration(R"("tag": {"value": "FT-100", "label": "Tag"})"));
    const RunResult same = Ddhost({"online", "compare", good, good});
    ASSERT_EQ(same.status, 0) << same.err;
    for (const auto& h : HostileConfigurations()) {
        SCOPED_TRACE(h.file);
        const std::string path = Write(h.file, h.text);
        for (const auto& order : {std::vector<std::string>{path, good}, std::vector<std::string>{good, path}}) {
            const RunResult r = Ddhost({"online", "compare", order[0], order[1]});
            EXPECT_EQ(r.status, 2) << r.err;  // trouble, as diff has it
            EXPECT_EQ(r.out, "");
            EXPECT_THAT(r.err, HasSubstr("ddhost: " + path));
            for (const auto& word : h.said) EXPECT_THAT(r.err, HasSubstr(word));
        }
    }
}

// Against a running simulator, each hostile file must fail with status 1, name the file and the
// problem, and print nothing containing written.
TEST_F(HostileFiles, DownloadRefusesHostileConfigurationsBeforeWriting) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    for (const auto& h : HostileConfigurations()) {
        SCOPED_TRACE(h.file);
        const std::string path = Write(h.file, h.text);
        const RunResult r = Ddhost({"online", "--hart-ip", sim.hartIp(), "--timeout", "10000", "--no-history",
                                    "download", path});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("ddhost: " + path));
        for (const auto& word : h.said) EXPECT_THAT(r.err, HasSubstr(word));
        EXPECT_THAT(r.out, testing::Not(HasSubstr("written")));
    }
    // The tag still reads FT-100 after all the refused downloads, so none of them changed it on
    // the device.
    const RunResult tag = Ddhost({"online", "--hart-ip", sim.hartIp(), "--timeout", "10000", "read", "tag"});
    EXPECT_THAT(tag.out, HasSubstr("\"FT-100\""));
}

TEST_F(HostileFiles, ValuesFilesOfDdsimAndDdhostDumpRefuseDeepNestingAndKeysTwice) {
    const fs::path registry = dir_ / "registry";
    // ddhost dump needs a registry holding the device description library, so one is made in the
    // temporary directory first.
    ASSERT_EQ(Ddhost({"--registry", registry.string(), "register", DD_BIN_DIR "/DDCVSK_H60650303.so"}).status, 0);
    // deep_top is nested from its first byte, so its expected fragment stops before any key path.
    const Hostile files[] = {
        {"deep_values.json", "{\"tag\": " + Nested(300000) + "}", {"nests arrays and objects deeper than 64 levels (at tag[0]"}},
        {"deep_top.json", Nested(300000), {"nests arrays and objects deeper than 64 levels"}},
        {"tag_twice.json", R"({"tag": "A", "descriptor": "B", "tag": "C"})", {"has the key \"tag\" twice"}},
    };
    for (const auto& h : files) {
        SCOPED_TRACE(h.file);
        const std::string path = Write(h.file, h.text);
        // ddsim serves until stopped when it takes the file: bounded by timeout(1).
        const RunResult sim = RunTool(dir_, "timeout", {"30", DD_BIN_DIR "/ddsim", "--port", "0", "--values", path});
        EXPECT_EQ(sim.status, 2) << sim.err;  // ddsim's status for a values file it does not take
        EXPECT_THAT(sim.err, HasSubstr("the values file " + path));
        for (const auto& word : h.said) EXPECT_THAT(sim.err, HasSubstr(word));
        // ddhost dump refuses the same file with status 1, where ddsim uses 2, and with the same
        // message fragments.
        const RunResult dump = Ddhost({"--registry", registry.string(), "dump", "--values", path});
        EXPECT_EQ(dump.status, 1) << dump.err;
        EXPECT_THAT(dump.err, HasSubstr("ddhost: the values file " + path));
        for (const auto& word : h.said) EXPECT_THAT(dump.err, HasSubstr(word));
    }
}

// Texts a device holds reach the CSV of the history and of watch as texts, never as
// formulas.
TEST_F(HostileFiles, DeviceTextsInCsvNeverOpenAsFormulas) {
    Simulator sim;
    ASSERT_FALSE(sim.hartIp().empty());
    const std::string history = (dir_ / "history.sqlite").string();
    // Every online call goes to the simulator and records into one history file, which the history
    // command reads back below.
    auto online = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"online", "--hart-ip", sim.hartIp(), "--timeout", "10000", "--history", history});
        return Ddhost(args);
    };
    ASSERT_EQ(online({"write", "tag=@SUM(1)"}).status, 0);
    // The first = separates the variable from its value, so message gets a value that begins with
    // =HYPERLINK.
    const RunResult write = online({"write", "message==HYPERLINK(\"HTTP://X\",\"Y\")"});
    ASSERT_EQ(write.status, 0) << write.err;

    const RunResult csv = Ddhost({"history", "--history", history, "--csv", "--kind", "write"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The tag's write appears with its old value FT-100, the new value with an apostrophe in
    // front, and the command used.
    EXPECT_THAT(csv.out, HasSubstr(",write,tag,FT-100,'@SUM(1),command 18,"));
    EXPECT_THAT(csv.out, HasSubstr(",'@SUM(1),write,message,"));
    EXPECT_THAT(csv.out, HasSubstr(",\"'=HYPERLINK(\"\"HTTP://X\"\",\"\"Y\"\")"));
    // No field anywhere may begin with @, or with = inside quotes.
    EXPECT_THAT(csv.out, testing::Not(HasSubstr(",@")));
    EXPECT_THAT(csv.out, testing::Not(HasSubstr(",\"=")));

    const std::string rounds = (dir_ / "rounds.csv").string();
    // One watch round of both variables, written as CSV to a file.
    const RunResult watch = online({"watch", "tag", "message", "--count", "1", "--interval", "0.1", "--csv", rounds});
    ASSERT_EQ(watch.status, 0) << watch.err;
    // The pattern takes a UTC timestamp in the first column. ` *` lets the quoted message end with
    // spaces before its closing quote.
    EXPECT_THAT(testsupport::ReadFile(rounds), testing::MatchesRegex(
                                                   "time,tag,message\n"
                                                   "[-0-9T:.]+Z,'@SUM\\(1\\),\"'=HYPERLINK\\(\"\"HTTP://X\"\",\"\"Y\"\"\\) *\"\n"));
}

}  // namespace
