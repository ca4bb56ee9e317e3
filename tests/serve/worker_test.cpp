// The web host's worker in this process (tools/serve, the library ddserve): DeviceHost
// against ddsim, the simulated meter, in a process of its own, as the routes use it. A
// write reaches the device and is read back, a refusal of the device is a 409 with its
// reason, a lost link a 502 with the link marked down, and a method's prompts appear in
// the dialog, are answered or aborted, and the method ends. Every wait is bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ddhost_runner.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"
#include "tools/views/command_line.h"
#include "tools/serve/device_host.h"
#include "tools/serve/http_error.h"

namespace fs = std::filesystem;
using ddhost::serve::DeviceHost;
using ddhost::serve::DeviceOptions;
using ddhost::serve::HttpError;
using ddhost::serve::json;
using testing::HasSubstr;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::Simulator;
using namespace std::chrono_literals;

namespace {

// Polls `ready` every 20 ms until it holds, at most `limit`; whether it held.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What `f` throws: its HttpError's status and message; status 0 when it throws none.
struct Refusal {
    int status = 0;
    std::string message;
};
template <class F>
Refusal RefusalOf(F&& f) {
    try {
        f();
    } catch (const HttpError& e) {
        return {e.status, e.what()};
    }
    return {};
}

class Worker : public testing::Test {
protected:
    // The component registered in a registry of this test's own, which the worker's
    // session is opened from (as ddhost-serve's --registry does).
    void SetUp() override {
        const RunResult reg = RunTool(dir_, DD_BIN_DIR "/ddhost", {"--registry", registry_.string(), "register"});
        ASSERT_EQ(reg.status, 0) << reg.err;
        ddviews::Globals().registry = registry_.string();
    }
    void TearDown() override { ddviews::Globals().registry.clear(); }

    // The device over HART-IP, answers within 3 s, no history, a poll round every 0.2 s.
    static DeviceOptions Online(const Simulator& sim) {
        DeviceOptions o;
        o.link.hartIp = sim.hartIp();
        o.link.timeoutMs = 3000;
        o.link.retries = 0;
        o.interval = 0.2;
        o.noHistory = true;
        o.promptWait = std::chrono::minutes(1);
        return o;
    }

    // `ddhost online read NAME` against the simulator: what the device holds now.
    RunResult Read(const Simulator& sim, const std::string& name) {
        return RunTool(dir_, DD_BIN_DIR "/ddhost",
                       {"--registry", registry_.string(), "online", "--no-history", "--hart-ip", sim.hartIp(), "read", name});
    }

    testsupport::TempDir tmp_{"serve_worker_"};
    fs::path dir_ = tmp_.path();
    fs::path registry_ = dir_ / "registry";
};

TEST_F(Worker, AWriteReachesTheDeviceAndIsReadBack) {
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    DeviceHost device(Online(sim));
    const json written = device.Write("descriptor", "FROM THE WORKER", "");
    EXPECT_EQ(written["name"], "descriptor");
    EXPECT_EQ(written["value"].get<std::string>().substr(0, 15), "FROM THE WORKER");
    EXPECT_TRUE(written.contains("command")) << written.dump();
    EXPECT_FALSE(written.contains("warning")) << written.dump();
    // The device holds it: another host reads it from there.
    const RunResult read = Read(sim, "descriptor");
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_THAT(read.out, HasSubstr("\"FROM THE WORKER\""));
    // The device page shows it too, and the link is up.
    const json shown = device.Device(ddhost::Language::English);
    EXPECT_TRUE(shown["link"]["up"].get<bool>());
    bool found = false;
    for (const auto& v : shown["identity"]) {
        if (v["name"] == "descriptor") {
            found = true;
            EXPECT_EQ(v["value"].get<std::string>().substr(0, 15), "FROM THE WORKER");
        }
    }
    EXPECT_TRUE(found) << shown.dump();
}

TEST_F(Worker, AWriteTheDeviceRefusesIs409WithItsReason) {
    Simulator sim({"--noise", "0", "--write-protect"});
    ASSERT_FALSE(sim.hartIp().empty());
    DeviceHost device(Online(sim));
    const Refusal refused = RefusalOf([&] { device.Write("tag", "FT-REF", ""); });
    EXPECT_EQ(refused.status, 409);
    EXPECT_THAT(refused.message, HasSubstr("In write protect mode (response code 7)"));
    // Nothing changed on the device, and the link stays up: a refusal is not a lost link.
    EXPECT_THAT(Read(sim, "tag").out, testing::Not(HasSubstr("FT-REF")));
    EXPECT_TRUE(device.Device(ddhost::Language::English)["link"]["up"].get<bool>());
    // A value the description refuses never reaches the device: 400, an unknown name 404.
    EXPECT_EQ(RefusalOf([&] { device.Write("polling_address", "seven", ""); }).status, 400);
    EXPECT_EQ(RefusalOf([&] { device.Write("no_such_variable", "1", ""); }).status, 404);
}

TEST_F(Worker, ALostLinkIs502AndMarksTheLinkDown) {
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    DeviceHost device(Online(sim));
    ASSERT_TRUE(device.Device(ddhost::Language::English)["link"]["up"].get<bool>());
    ASSERT_EQ(sim.Stop(), 0);
    // Whether the write or the poller meets the lost link first, the write is refused
    // as a lost link.
    const Refusal lost = RefusalOf([&] { device.Write("tag", "LOST", ""); });
    EXPECT_EQ(lost.status, 502);
    EXPECT_THAT(lost.message, HasSubstr("the link to the device is lost"));
    // The pages see the link down with its reason, and the values read before.
    const json shown = device.Device(ddhost::Language::English);
    EXPECT_FALSE(shown["link"]["up"].get<bool>()) << shown.dump();
    EXPECT_FALSE(shown["link"]["text"].get<std::string>().empty());
    EXPECT_FALSE(shown["identity"].empty());
    // A write while the link is down is refused before anything is sent.
    const Refusal again = RefusalOf([&] { device.Write("tag", "LOST", ""); });
    EXPECT_EQ(again.status, 502);
    EXPECT_THAT(again.message, HasSubstr("retrying"));
}

// The dialog's state once `ready` holds for it (30 s at most); the last state otherwise.
json StateWhen(DeviceHost& device, const std::function<bool(const json&)>& ready) {
    json state;
    WaitFor([&] {
        state = device.dialog().State();
        return ready(state);
    });
    return state;
}

bool Prompting(const json& state) { return state.value("state", "") == "running" && state.contains("prompt"); }
bool Ended(const json& state) { return state.value("state", "") == "ended"; }

TEST_F(Worker, AMethodPromptsThroughTheDialogAndEndsWhenAborted) {
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    DeviceHost device(Online(sim));
    EXPECT_EQ(device.dialog().State()["state"], "idle");
    device.StartMethod("loop_test", ddhost::Language::English);
    // The first prompt: an acknowledgement with its text; an answer to another prompt
    // number is refused, the right one taken.
    json state = StateWhen(device, Prompting);
    ASSERT_TRUE(Prompting(state)) << state.dump();
    EXPECT_EQ(state["method"], "loop_test");
    const json first = state["prompt"];
    EXPECT_EQ(first["kind"], "acknowledge") << first.dump();
    EXPECT_FALSE(first["text"].get<std::string>().empty());
    const std::uint64_t seq = first["seq"].get<std::uint64_t>();
    EXPECT_EQ(RefusalOf([&] { device.dialog().Answer(seq + 1, json{{"ok", true}}); }).status, 409);
    // While the method runs, the device is the method's: other requests are refused as
    // busy, a second method too.
    const Refusal busy = RefusalOf([&] { device.Device(ddhost::Language::English); });
    EXPECT_EQ(busy.status, 503);
    EXPECT_THAT(busy.message, HasSubstr("a method is running"));
    EXPECT_EQ(RefusalOf([&] { device.StartMethod("loop_test", ddhost::Language::English); }).status, 503);
    device.dialog().Answer(seq, json{{"seq", seq}, {"ok", true}});
    // The next prompt: a choice of the loop current.
    state = StateWhen(device, [&](const json& s) { return Prompting(s) && s["prompt"]["seq"] != seq; });
    ASSERT_TRUE(Prompting(state)) << state.dump();
    EXPECT_EQ(state["prompt"]["kind"], "select") << state.dump();
    EXPECT_FALSE(state["prompt"]["options"].empty());
    device.dialog().Abort();
    state = StateWhen(device, Ended);
    ASSERT_TRUE(Ended(state)) << state.dump();
    EXPECT_EQ(state["result"]["outcome"], "aborted") << state.dump();
    // The worker serves the pages again, and a second abort has no run to end.
    EXPECT_TRUE(device.Device(ddhost::Language::English)["link"]["up"].get<bool>());
    EXPECT_EQ(RefusalOf([&] { device.dialog().Abort(); }).status, 409);
}

TEST_F(Worker, AMethodAnsweredThroughItsPromptsSendsItsCommandsToTheDevice) {
    // The loop test: acknowledged, "Other" chosen and 30 mA entered, which the device
    // refuses as too high (its reason shown as a note, and the output never fixed); the
    // choice again, "End", and the last acknowledgement: the method ends through its
    // abort method.
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    DeviceHost device(Online(sim));
    device.StartMethod("loop_test", ddhost::Language::English);
    std::vector<std::string> choices = {"Other", "End"};
    std::uint64_t answered = 0;
    std::vector<std::string> kinds;
    json state;
    const bool ended = WaitFor(
        [&] {
            state = device.dialog().State();
            if (Ended(state)) return true;
            if (!Prompting(state)) return false;
            const json& p = state["prompt"];
            const std::uint64_t seq = p["seq"].get<std::uint64_t>();
            if (seq == answered) return false;
            const std::string kind = p["kind"].get<std::string>();
            answered = seq;
            kinds.push_back(kind);
            if (kind == "acknowledge") {
                device.dialog().Answer(seq, json{{"seq", seq}, {"ok", true}});
            } else if (kind == "select" && !choices.empty()) {
                const json& options = p["options"];
                int choice = -1;
                for (std::size_t i = 0; i < options.size(); ++i) {
                    if (options[i] == choices.front()) choice = static_cast<int>(i);
                }
                EXPECT_GE(choice, 0) << p.dump();
                device.dialog().Answer(seq, json{{"seq", seq}, {"choice", choice}});
                choices.erase(choices.begin());
            } else if (kind == "enter") {
                EXPECT_EQ(p["variable"], "actual_current_1") << p.dump();
                device.dialog().Answer(seq, json{{"seq", seq}, {"value", "30"}});
            }
            return false;
        },
        60s);
    ASSERT_TRUE(ended) << state.dump();
    EXPECT_TRUE(choices.empty()) << state.dump();
    EXPECT_THAT(kinds, testing::ElementsAre("acknowledge", "select", "enter", "select", "acknowledge"));
    EXPECT_THAT(state["notes"].dump(), HasSubstr("device: command 40 answered with response code 3: Value was too high"));
    EXPECT_EQ(state["result"]["outcome"], "aborted") << state.dump();
    EXPECT_EQ(state["result"]["abortMethods"], json::array({"return_to_normal"})) << state.dump();
    // The worker serves the pages again.
    EXPECT_TRUE(device.Device(ddhost::Language::English)["link"]["up"].get<bool>());
}

}  // namespace
