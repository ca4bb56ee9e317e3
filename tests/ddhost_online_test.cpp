// ddsim and ddhost online as a user runs them: the simulator in a process of its own,
// ddhost against its HART-IP port and its pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hart/frame.h"
#include "tests/support/ddhost_runner.h"
#include "tests/support/raw_peer.h"
#include "tests/support/raw_serial_host.h"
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

// Makes the closing of a connection a reset instead of an orderly shutdown.
void Reset(hart::net::Handle fd) {
    linger l{1, 0};
    ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

class DdhostOnline : public testing::Test {
protected:
    // ddhost online with these arguments; `global` are the options before "online".
    RunResult Ddhost(const std::vector<std::string>& args, std::vector<std::string> global = {}) {
        global.insert(global.end(), {"online", "--timeout", "10000", "--retries", "0", "--history",
                                     (dir_ / "history.sqlite").string()});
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
        {"Tag=FT-101", "no variable \"Tag\"; did you mean tag?"},
        // The unit selector that no command writes names the one that is written.
        {"units_massflow=kg/h", "no command of the description writes \"units_massflow\"; did you mean "
                                "units_massflow_local?"},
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

TEST_F(DdhostOnline, SimulatorRefusesAValuesFileItCannotUseAndServesNothing) {
    // Every wrong value is named in one line, with exit status 2 as for other usage
    // errors; no link is announced. (A simulator that served would be ended by timeout.)
    const fs::path values = dir_ / "values.json";
    for (const char* file : {R"({"mass_flow": "abc"})", R"({"polling_address": 99999999999999999999})"}) {
        SCOPED_TRACE(file);
        std::ofstream(values) << file;
        const RunResult r = RunTool(dir_, "timeout", {"-s", "KILL", "30", DD_BIN_DIR "/ddsim", "--port", "0", "--values",
                                                      values.string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, MatchesRegex("ddsim: the values file .*: \"(mass_flow|polling_address)\" takes [^\n]*\n"));
    }
}

TEST_F(DdhostOnline, SimulatorWhoseLinksCannotBeAnnouncedServesNothing) {
    // A full disk or a closed output: one line, exit status 1, at once. (A simulator that
    // served would be ended by timeout.)
    const std::pair<const char*, const char*> cases[] = {
        {">/dev/full", "ddsim: cannot announce the links: No space left on device\n"},
        {">&-", "ddsim: the standard output is closed\n"},
    };
    for (const auto& [output, message] : cases) {
        SCOPED_TRACE(output);
        const RunResult r = RunTool(dir_, "timeout", {"-s", "KILL", "30", DD_BIN_DIR "/ddsim", "--port", "0"}, output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
    }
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
    // Like every online sub-command, run loads the component itself: an empty registry
    // does not matter.
    const std::vector<std::string> registry = {"--registry", (dir_ / "registry").string()};
    const fs::path answers = dir_ / "answers";
    std::ofstream(answers) << "\n3\n30\n\n4\n\n";
    Simulator sim;
    const RunResult run =
        Ddhost({"--hart-ip", sim.hartIp(), "run", "loop_test", "--answers", answers.string()}, registry);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("device: command 40 answered with response code 3: Value was too high"));
    EXPECT_THAT(Ddhost({"--hart-ip", sim.hartIp(), "status"}).out, HasSubstr("device_status                0x00"));
    // The run and its outcome are in the history.
    const RunResult history =
        RunTool(dir_, DD_BIN_DIR "/ddhost", {"history", "--history", (dir_ / "history.sqlite").string(), "--kind", "method"});
    EXPECT_THAT(run.out, HasSubstr("ended: aborted\n"));
    EXPECT_THAT(history.out, MatchesRegex("[-0-9T:.]+Z  FT-100 +method +loop_test  aborted\n"));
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
             Reset(peer.fd());
         }},
        {"reset instead of a reply",
         [&](RawClient& peer) {
             if (open(peer)) Reset(peer.fd());
         }},
        {"bytes that are not HART-IP",
         [&](RawClient& peer) {
             if (open(peer)) peer.Send(hart::Bytes(64, 0xA5));
             peer.ClosedWithin(3000ms);
         }},
        {"another version's reply",
         [&](RawClient& peer) {
             auto pdu = open(peer);
             if (pdu) peer.Send(testsupport::Message(hart::ip::MessageType::Response, 3, pdu->sequence, {}, 7));
             peer.ClosedWithin(3000ms);
         }},
        {"publish messages instead of a reply",
         [&](RawClient& peer) {
             auto pdu = open(peer);
             for (int i = 0; pdu && i < 400 && peer.Send(testsupport::Message(hart::ip::MessageType::Publish, 3, 0)); ++i) {
                 std::this_thread::sleep_for(10ms);
             }
         }},
        {"a reply frame with a bad checksum",
         [&](RawClient& peer) {
             auto pdu = open(peer);
             if (!pdu) return;
             hart::Bytes frame = pdu->body;
             frame[0] = 0x86;
             frame.back() ^= 0x55;
             peer.Send(testsupport::Message(hart::ip::MessageType::Response, 3, pdu->sequence, frame));
             peer.ClosedWithin(3000ms);
         }},
        {"a byte count that is never filled",
         [&](RawClient& peer) {
             auto pdu = open(peer);
             hart::Bytes head = testsupport::Message(hart::ip::MessageType::Response, 3, pdu ? pdu->sequence : 0);
             head[6] = 0xFF;
             if (pdu) peer.Send(head);
             peer.ClosedWithin(5000ms);
         }},
        {"the session refused",
         [&](RawClient& peer) {
             auto init = peer.Receive(5000ms);
             if (init) peer.Send(testsupport::Message(hart::ip::MessageType::Response, 0, init->sequence, {}, 1, 15));
             peer.ClosedWithin(3000ms);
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

// CPU seconds (user and system) the process has used, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 13) return -1;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(DdhostOnline, SimulatorServesThroughAFloodOfUnreadRepliesAndEndsOnSigterm) {
    Simulator sim;
    testsupport::RawSerialHost host(sim.serial());
    ASSERT_TRUE(host.open());
    // Requests on the serial line whose replies nobody reads: 3000 replies of 37 bytes are
    // several times what a pseudo-terminal holds, and the requests more than it holds the
    // other way. A server that waits for its replies to be read stops reading the line: a
    // request waits here in vain, or the HART-IP client below gets no answer.
    hart::Frame readTag;
    readTag.address = hart::Address::Long(0x2065000101);
    readTag.command = 13;
    const hart::Bytes request = hart::Encode(readTag);
    constexpr int kRequests = 3000;
    for (int sent = 0; sent < kRequests; ++sent) {
        const auto deadline = hart::net::Clock::now() + 10s;
        ASSERT_TRUE(hart::net::WriteAll(host.fd(), request, deadline))
            << "the simulator stopped reading the line after " << sent << " requests";
    }
    const RunResult id = Ddhost({"--hart-ip", sim.hartIp(), "identify"});
    EXPECT_EQ(id.status, 0) << id.err;
    // SIGTERM ends it within a second (and a little room for a loaded machine).
    EXPECT_EQ(sim.Stop(15), 0);
}

TEST_F(DdhostOnline, SimulatorOutOfDescriptorsNeitherSpinsNorLocksOut) {
    Simulator sim;
    ASSERT_GT(sim.pid(), 0);
    // Room for three more descriptors, then twenty connections that never open a session.
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(sim.pid()) + "/fd")) ++open;
    const rlimit limit{open + 3, open + 3};
    ASSERT_EQ(::prlimit(sim.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const auto port = static_cast<std::uint16_t>(std::stoi(sim.hartIp().substr(sim.hartIp().rfind(':') + 1)));
    std::vector<std::unique_ptr<testsupport::RawClient>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<testsupport::RawClient>(hart::ip::Transport::Tcp, port));
    std::this_thread::sleep_for(200ms);
    // Idle, it uses next to no processor time; a busy loop takes what the machine gives it
    // (a share of a second per second even on a crowded machine).
    const double before = CpuSeconds(sim.pid());
    std::this_thread::sleep_for(2s);
    EXPECT_LT(CpuSeconds(sim.pid()) - before, 0.05);
    // A client still gets its session.
    const RunResult id = Ddhost({"--hart-ip", sim.hartIp(), "identify"});
    EXPECT_EQ(id.status, 0) << id.err;
}

}  // namespace
