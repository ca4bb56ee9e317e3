// ddsim and ddhost online as a user runs them: the simulator in a process of its own,
// ddhost against its HART-IP port and its pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ddhost_runner.h"
#include "tests/support/raw_peer.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::Simulator;
using namespace std::chrono_literals;

namespace {

class DdhostOnline : public testing::Test {
protected:
    // ddhost online with these arguments; `global` are the options before "online".
    RunResult Ddhost(const std::vector<std::string>& args, std::vector<std::string> global = {}) {
        global.insert(global.end(), {"online", "--timeout", "10000", "--retries", "0"});
        global.insert(global.end(), args.begin(), args.end());
        return RunTool(dir_, DD_BIN_DIR "/ddhost", global);
    }
    testsupport::TempDir tmp_{"ddhost_online_"};
    fs::path dir_ = tmp_.path();
};

TEST_F(DdhostOnline, SimulatorAnnouncesItsLinksAndStopsOnSigterm) {
    Simulator sim;
    EXPECT_THAT(sim.firstLines(), MatchesRegex("hart-ip: 127\\.0\\.0\\.1:[0-9]+\nserial: /dev/pts/[0-9]+\n"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(DdhostOnline, IdentifyReadWriteAndStatusOverEveryLink) {
    Simulator sim({"--noise", "0"});
    ASSERT_FALSE(sim.hartIp().empty());
    struct Link {
        const char* what;
        std::vector<std::string> args;
    };
    const Link links[] = {
        {"hart-ip tcp", {"--hart-ip", sim.hartIp()}},
        {"hart-ip udp", {"--hart-ip", sim.hartIp(), "--udp"}},
        {"serial", {"--serial", sim.serial()}},
    };
    int written = 0;
    for (const auto& link : links) {
        SCOPED_TRACE(link.what);
        auto run = [&](std::vector<std::string> args) {
            std::vector<std::string> all = link.args;
            all.insert(all.end(), args.begin(), args.end());
            return Ddhost(all);
        };
        const RunResult id = run({"identify"});
        ASSERT_EQ(id.status, 0) << id.err;
        EXPECT_THAT(id.out, HasSubstr("Veskolar (96)"));
        EXPECT_THAT(id.out, HasSubstr("long 20:65:000101"));
        EXPECT_THAT(id.out, MatchesRegex("(.|\n)*descriptor +\"CORIOLIS METER\" +Descriptor\n(.|\n)*"));

        const RunResult read = run({"read", "mass_flow", "totalizer_1", "density"});
        ASSERT_EQ(read.status, 0) << read.err;
        // A still process at the set-point; the total grows at 1.25 kg/s from 1234.5 kg.
        EXPECT_THAT(read.out, MatchesRegex("mass_flow +4500\\.0000 kg/h +Mass Flow\ntotalizer_1 +12[3-9][0-9]\\.[0-9]{4} kg +Totalizer 1 \n"
                                           "density +998\\.2057 kg/m3 +Dens\\.\n"));

        const std::string tag = "FT-10" + std::to_string(++written);
        const RunResult write = run({"write", "tag=" + tag});
        ASSERT_EQ(write.status, 0) << write.err;
        EXPECT_THAT(write.out, HasSubstr("written with command 18"));
        EXPECT_THAT(run({"read", "tag"}).out, HasSubstr("\"" + tag + "\""));

        const RunResult status = run({"status"});
        ASSERT_EQ(status.status, 0) << status.err;
        EXPECT_THAT(status.out, MatchesRegex("device_status +0x40  A modification(.|\n)*xmtr_specific_status_8 +0x00\n(.|\n)*"));
        // The configuration-changed bit alone leaves the header state at 0.
        EXPECT_THAT(status.out, HasSubstr("header_status_update         ran: header_status = 0\n"));
    }
}

TEST_F(DdhostOnline, WritesRefusedBeforeSendingOrByTheDevice) {
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << R"({"write_protect": 1})";
    Simulator sim({"--values", values.string()});
    ASSERT_FALSE(sim.hartIp().empty());
    struct Case {
        const char* assignment;
        const char* message;
    };
    const Case cases[] = {
        {"tag=ft-101", "character 'f' (0x66) at position 1 cannot be sent in packed ASCII"},
        {"tag=FT-1000000", "at most 8 fit"},
        {"no_such_variable=1", "no variable \"no_such_variable\""},
        {"tag=FT-101", "In write protect mode (response code 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        const RunResult r = Ddhost({"--hart-ip", sim.hartIp(), "write", c.assignment});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    EXPECT_THAT(Ddhost({"--hart-ip", sim.hartIp(), "read", "tag"}).out, HasSubstr("\"FT-100\""));
}

TEST_F(DdhostOnline, WatchPrintsOneLinePerRoundAndLinksFailWithinTheirTimeouts) {
    Simulator sim({"--noise", "0"});
    const RunResult watch = Ddhost({"--hart-ip", sim.hartIp(), "watch", "mass_flow", "--interval", "0.01", "--count", "3"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_THAT(watch.out, MatchesRegex("([0-9:]{8}  mass_flow=4500\\.0000 kg/h\n){3}"));
    // A polling address nobody answers on the serial line, and no link at all.
    const RunResult silent = Ddhost({"--serial", sim.serial(), "--address", "7", "--timeout", "50", "identify"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_THAT(silent.err, HasSubstr("no reply to command 0"));
    EXPECT_EQ(Ddhost({"identify"}).status, 1);
}

TEST_F(DdhostOnline, MethodRunSendsItsCommandsToTheDevice) {
    // The loop test asks for "Other" and 30 mA: the device refuses command 40 as too high.
    const std::vector<std::string> registry = {"--registry", (dir_ / "registry").string()};
    ASSERT_EQ(RunTool(dir_, DD_BIN_DIR "/ddhost", {registry[0], registry[1], "register"}).status, 0);
    const fs::path answers = dir_ / "answers";
    std::ofstream(answers) << "\n3\n30\n\n4\n\n";
    Simulator sim;
    const RunResult run =
        Ddhost({"--hart-ip", sim.hartIp(), "run", "loop_test", "--answers", answers.string()}, registry);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("device: command 40 answered with response code 3: Value was too high"));
    EXPECT_THAT(Ddhost({"--hart-ip", sim.hartIp(), "status"}).out, HasSubstr("device_status                0x00"));
}

TEST_F(DdhostOnline, HostileServersEndDdhostWithOneLine) {
    // Each server opens the session, then misbehaves on the first frame.
    using testsupport::RawClient;
    using testsupport::RawMessage;
    auto open = [](RawClient& peer) -> std::optional<RawMessage> {
        auto init = peer.Receive(5000ms);
        if (!init) return std::nullopt;
        peer.Send(testsupport::Message(hart::ip::MessageType::Response, 0, init->sequence, init->body));
        return peer.Receive(5000ms);
    };
    struct Case {
        const char* what;
        testsupport::ScriptedServer::Script script;
    };
    const Case cases[] = {
        {"reset in the middle of a reply",
         [&](RawClient& peer) {
             auto pdu = open(peer);
             if (!pdu) return;
             hart::Bytes half = testsupport::Message(hart::ip::MessageType::Response, 3, pdu->sequence, hart::Bytes(20, 0));
             half.resize(12);
             peer.Send(half);
             testsupport::Reset(peer.fd());
         }},
        {"reset instead of a reply",
         [&](RawClient& peer) {
             if (open(peer)) testsupport::Reset(peer.fd());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScriptedServer server(c.script);
        const RunResult r =
            Ddhost({"--hart-ip", "127.0.0.1:" + std::to_string(server.port()), "--timeout", "2000", "identify"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
