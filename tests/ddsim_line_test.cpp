// Meters on one line and the line's faults: multidrop with distinct identities, command 11
// at the broadcast address, burst messages on the serial line and published over HART-IP,
// busy, delayed, lost and damaged answers from a seed, the pace of a 1200 bit/s line; and
// ddhost online's scan, identify --tag and listen against ddsim in a process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "hart/hartip.h"
#include "hart/link.h"
#include "hart/server.h"
#include "hart/values.h"
#include "tests/support/ddhost_runner.h"
#include "tests/support/background.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"
#include "tools/ddsim/line.h"
#include "tools/online/description.h"

using hart::Bytes;
using hart::Frame;
using testing::HasSubstr;
using testing::MatchesRegex;
using testsupport::RunResult;

namespace {

// Noise 0 keeps each meter's values exact, so replies can be compared with fixed numbers.
ddsim::MeterOptions Meter(int address, std::uint32_t id, const std::string& tag) {
    ddsim::MeterOptions o;
    o.process.noisePercent = 0;
    o.pollingAddress = address;
    o.deviceId = id;
    o.tag = tag;
    return o;
}

Frame Request(hart::Address address, std::uint8_t command, Bytes data = {}) {
    Frame f;
    f.address = address;
    f.command = command;
    f.data = std::move(data);
    return f;
}

class OneLine : public testing::Test {
protected:
    // With no meters given, the line holds a single meter at polling address 0 with id 0x000101
    // and tag FT-100. The line reads its time from now_ through the lambda, so faults and timers
    // run on this fixed clock rather than the wall clock.
    std::unique_ptr<ddsim::Line> Make(ddsim::LineFaults faults, std::vector<ddsim::MeterOptions> meters = {}) {
        if (meters.empty()) meters = {Meter(0, 0x000101, "FT-100")};
        return std::make_unique<ddsim::Line>(d_, meters, faults, [this] { return now_; });
    }
    ddonline::Description d_{DD_BIN_DIR "/DDCVSK_H60650303.so"};
    double now_ = 1000;
};

TEST_F(OneLine, MultidropMetersKeepTheirOwnIdentityAndValues) {
    auto line = Make({}, {Meter(0, 0x000101, "FT-100"), Meter(1, 0x000102, "FT-101"), Meter(5, 0x000103, "FT-102")});
    std::set<std::uint32_t> ids;
    for (int address : {0, 1, 5}) {
        // Command 0 at each short address is answered by that meter. Bytes 11 to 13 of the reply
        // hold its device id.
        const auto reply = line->Answer(Request(hart::Address::Short(static_cast<std::uint8_t>(address)), 0));
        ASSERT_TRUE(reply) << address;
        ids.insert(hart::GetUnsigned(std::span(reply->data).subspan(11, 3)));
        // Away from address 0 the loop holds 4 mA.
        const auto loop = line->Answer(Request(hart::Address::Short(static_cast<std::uint8_t>(address)), 2));
        // Command 2 holds the loop current as a float at offset 2 of the reply: 11.2 at address 0,
        // and 4.0 at every other address.
        EXPECT_EQ(hart::GetFloat(std::span(loop->data).subspan(2, 4)), address == 0 ? 11.2f : 4.0f);
    }
    EXPECT_EQ(ids, (std::set<std::uint32_t>{0x000101, 0x000102, 0x000103}));
    // Polling address 2 holds no meter, so Answer returns an empty result.
    EXPECT_FALSE(line->Answer(Request(hart::Address::Short(2), 0)));  // nobody there

    // A tag written to one meter stays its own.
    Bytes tag = hart::PackAscii("FT-200", 8);
    const Bytes rest = hart::PackAscii("CORIOLIS METER", 16);
    tag.insert(tag.end(), rest.begin(), rest.end());
    // Command 18 data: the tag packed into 8 bytes, the descriptor packed into 16, then three
    // trailing bytes.
    tag.insert(tag.end(), {15, 1, 124});
    ASSERT_EQ(line->Answer(Request(hart::Address::Short(0), 18, tag))->responseCode(), 0);
    // Command 11 at the broadcast address: only the meter with that tag answers.
    const Bytes ask101 = hart::PackAscii("FT-101", 8);
    // Command 11 at long address 0 carries the packed tag. The reply's device id, 0x000102, shows
    // it came from the second meter.
    const auto found = line->Answer(Request(hart::Address::Long(0), 11, ask101));
    ASSERT_TRUE(found);
    EXPECT_EQ(hart::GetUnsigned(std::span(found->data).subspan(11, 3)), 0x000102u);
    EXPECT_FALSE(line->Answer(Request(hart::Address::Long(0), 11, hart::PackAscii("FT-100", 8))));  // renamed
    // Meter 0 now answers only to its new tag FT-200.
    EXPECT_TRUE(line->Answer(Request(hart::Address::Long(0), 11, hart::PackAscii("FT-200", 8))));
}

TEST_F(OneLine, FaultsComeFromTheSeedAndBusyOrDelayedRequestsAnswerInTheEnd) {
    const Frame poll = Request(hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101)), 1);
    // Runs 200 command 1 polls on a fresh line and collects each response code, with -1 where
    // nothing came back; a fresh line per call lets two runs be compared.
    auto codes = [&](ddsim::LineFaults faults) {
        auto line = Make(faults);
        std::vector<int> out;
        for (int i = 0; i < 200; ++i) {
            auto r = line->Answer(poll);
            out.push_back(r ? r->responseCode() : -1);
        }
        return out;
    };
    ddsim::LineFaults busy;
    busy.busy = 0.3;
    busy.seed = 11;
    const auto a = codes(busy);
    EXPECT_EQ(a, codes(busy));  // the same seed, the same faults
    const auto busyCount = std::count(a.begin(), a.end(), 32);
    // A busy rate of 0.3 gives about 60 busy replies (code 32) out of 200; the bounds 30 and 90
    // allow for the spread of the seeded draw.
    EXPECT_GT(busyCount, 30);
    EXPECT_LT(busyCount, 90);
    // Every reply that is not busy has code 0, so the busy fault alone adds no other codes and
    // loses no replies.
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), 200 - busyCount);

    ddsim::LineFaults dropped;
    dropped.drop = 1;
    // With drop 1 an existing meter's answer is lost. A request to empty address 7 reports no
    // loss, since there was no answer to lose.
    EXPECT_TRUE(Make(dropped)->Drop(poll));
    EXPECT_FALSE(Make(dropped)->Drop(Request(hart::Address::Short(7), 0)));  // nobody there to lose it

    // A delayed response: 33, then 34 while the same request comes again, then the answer.
    ddsim::LineFaults delayed;
    delayed.delayed = 1;
    auto line = Make(delayed);
    // The first poll returns 33. The loop allows up to five repeats of the same poll while 34
    // comes back, and the first non-34 reply must be the real answer, code 0.
    EXPECT_EQ(line->Answer(poll)->responseCode(), 33);
    int running = 0;
    Frame last;
    for (int i = 0; i < 5; ++i) {
        last = *line->Answer(poll);
        if (last.responseCode() != 34) break;
        ++running;
    }
    EXPECT_GE(running, 1);
    EXPECT_EQ(last.responseCode(), 0);
    // The data size of 7 is the two status bytes plus one unit byte and a 4-byte float.
    EXPECT_EQ(last.data.size(), 2u + 5);  // PV unit and value

    // A damaged answer: one flipped bit, so the parity fails.
    ddsim::LineFaults damaged;
    damaged.corrupt = 1;
    line = Make(damaged);
    const auto reply = line->Answer(poll);
    ASSERT_TRUE(reply);
    // The reply is encoded with 5 preambles, and Tamper flips one bit, so decoding fails with
    // BadChecksum.
    Bytes bytes = hart::Encode(*reply, 5);
    line->Tamper(bytes);
    EXPECT_EQ(hart::DecodeOne(bytes).error, hart::DecodeError::BadChecksum);
}

TEST_F(OneLine, BurstMessagesOnTheSerialLineAndPublishedToTheSessionThatSubscribed) {
    auto line = Make({});
    // Burst mode starts off, so the line has no burst messages before any setup.
    EXPECT_TRUE(line->Bursts().empty());
    hart::ServerOptions o;
    o.port = 0;
    // The server takes burst messages from the line every 50 ms and asks the line which device ids
    // it serves. Port 0 lets the system pick a free port.
    o.bursts = [&] { return line->Bursts(); };
    o.burstPeriodMs = 50;
    o.serves = [&](std::uint64_t id) { return line->Serves(id); };
    hart::Server server(o, [&](const Frame& f) { return line->Answer(f); });
    std::thread t([&] { server.Run(); });
    hart::ip::ClientSettings s;
    s.timeout = std::chrono::milliseconds(5000);
    s.retries = 0;
    {
        hart::ip::Client listener("127.0.0.1", server.port(), s);
        hart::ip::Client other("127.0.0.1", server.port(), s);
        // Burst command 3 (dynamic variables), burst mode on: command 105 tells both.
        const hart::Address meter = hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101));
        // Sends command 105 and returns data bytes 2 and 3, the burst mode and the burst command,
        // or an empty result if the reply is not 4 bytes long.
        auto burstSetUp = [&] {
            const Frame r = listener.Transact(Request(meter, 105));
            EXPECT_EQ(r.responseCode(), 0);
            return r.data.size() == 4 ? Bytes{r.data[2], r.data[3]} : Bytes{};
        };
        EXPECT_EQ(burstSetUp(), (Bytes{0, 1}));  // off, command 1
        // Command 108 sets the burst command to 3, then command 109 turns burst mode on; command
        // 105 then reports {1, 3}.
        ASSERT_EQ(listener.Transact(Request(meter, 108, {3})).responseCode(), 0);
        ASSERT_EQ(listener.Transact(Request(meter, 109, {1})).responseCode(), 0);
        EXPECT_EQ(burstSetUp(), (Bytes{1, 3}));
        // Burst mode alone publishes nothing: the session subscribes to the meter.
        EXPECT_FALSE(listener.Published(std::chrono::milliseconds(300)));
        EXPECT_FALSE(line->Serves(0x2065000102));
        // Only after Subscribe does the server publish the meter's bursts to this session, and
        // only to this one.
        listener.Subscribe(meter, true);
        const auto published = listener.Published(std::chrono::milliseconds(5000));
        ASSERT_TRUE(published);
        EXPECT_EQ(published->type, hart::FrameType::Back);
        EXPECT_TRUE(published->address.burst);
        EXPECT_TRUE(published->address.isLong);
        EXPECT_EQ(published->command, 3);
        // The 26 data bytes are 2 status bytes, a 4-byte current, and four variables of 5 bytes
        // each (unit and float).
        EXPECT_EQ(published->data.size(), 2u + 4 + 4 * 5);
        // A session that did not ask hears nothing; its answers still come.
        EXPECT_FALSE(other.Published(std::chrono::milliseconds(200)));
        EXPECT_EQ(other.Transact(Request(meter, 1)).responseCode(), 0);
    }
    // The serial side hears the bursts without any subscription, after both HART-IP clients have
    // been closed.
    auto serial = hart::OpenSerial(server.serialPath(), s);
    const auto heard = serial->Burst(std::chrono::milliseconds(5000));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->command, 3);
    // Requests are still answered between the burst messages.
    EXPECT_EQ(serial->Transact(Request(hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101)), 1)).responseCode(), 0);
    server.Stop();
    t.join();
}

TEST_F(OneLine, ASerialLineAt1200BitsPerSecondTakesTheTimeOfItsBytes) {
    auto line = Make({});
    hart::ServerOptions o;
    o.port = 0;
    // lineRate 1200 makes the serial side pass bytes at the pace of a 1200 bit/s line.
    o.lineRate = 1200;
    hart::Server server(o, [&](const Frame& f) { return line->Answer(f); });
    std::thread t([&] { server.Run(); });
    hart::LinkSettings s;
    s.timeout = std::chrono::milliseconds(10000);
    s.retries = 0;
    auto serial = hart::OpenSerial(server.serialPath(), s);
    const auto start = std::chrono::steady_clock::now();
    const Frame reply = serial->Transact(Request(hart::Address::Short(0), 0));
    const auto took = std::chrono::steady_clock::now() - start;
    // Request 10 bytes, reply 5 preambles and 5 + 14 bytes: 34 characters of 11 bits.
    EXPECT_EQ(hart::Encode(reply, 5).size(), 24u);
    // 34 × 11 bits × 1000 / 1200 is 311 ms in integer arithmetic, so at least 301 ms must pass,
    // with 10 ms of slack.
    EXPECT_GE(took, std::chrono::milliseconds(34 * 11 * 1000 / 1200 - 10));
    server.Stop();
    t.join();
}

class DdsimLine : public testing::Test {
protected:
    RunResult Ddhost(const std::vector<std::string>& args) {
        // No --history option is passed here, unlike the workbench fixture.
        std::vector<std::string> all = {"online", "--timeout", "10000", "--retries", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::RunTool(tmp_.path(), DD_BIN_DIR "/ddhost", all);
    }
    testsupport::TempDir tmp_{"ddsim_line_"};
};

TEST_F(DdsimLine, ScanListsThreeMetersIdentifyFindsOneByTagAndListenHearsItsBursts) {
    testsupport::Simulator sim({"--devices", "3", "--burst-period", "100"});
    ASSERT_FALSE(sim.hartIp().empty());
    // The same scan must give the same three lines over HART-IP and over the serial line.
    for (const auto& link : std::vector<std::vector<std::string>>{{"--hart-ip", sim.hartIp()}, {"--serial", sim.serial()}}) {
        SCOPED_TRACE(link[0]);
        std::vector<std::string> args = link;
        // --range 0-4 polls addresses 0 to 4, and --wait 300 bounds the wait at each address.
        // Addresses 3 and 4 are empty and print nothing.
        args.insert(args.end(), {"scan", "--range", "0-4", "--wait", "300"});
        const RunResult scan = Ddhost(args);
        ASSERT_EQ(scan.status, 0) << scan.err;
        EXPECT_THAT(scan.out, MatchesRegex("0   long 20:65:000101, manufacturer Veskolar \\(96\\), device type KALVION47 "
                                           "\\(101\\), device revision 3, tag \"FT-100\": matches the description\n"
                                           "1   long 20:65:000102, [^\n]*, tag \"FT-101\": matches the description\n"
                                           "2   long 20:65:000103, [^\n]*, tag \"FT-102\": matches the description\n"));
    }
    // A range whose start is above its end is rejected, and the message quotes it.
    EXPECT_THAT(Ddhost({"--hart-ip", sim.hartIp(), "scan", "--range", "9-3"}).err, HasSubstr("bad --range \"9-3\""));

    const RunResult tagged = Ddhost({"--hart-ip", sim.hartIp(), "identify", "--tag", "FT-102"});
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    EXPECT_THAT(tagged.out, HasSubstr("long 20:65:000103"));
    // --timeout 300 comes after the fixture's 10000 and shortens the wait when no device holds the
    // tag.
    const RunResult unknown = Ddhost({"--hart-ip", sim.hartIp(), "--timeout", "300", "identify", "--tag", "NOBODY"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.err, HasSubstr("no device answered command 11 for the tag \"NOBODY\""));

    // Burst mode on for the meter at address 1: its messages on the serial line, decoded.
    const RunResult on = Ddhost({"--serial", sim.serial(), "--address", "1", "write", "burst_mode_select=On"});
    ASSERT_EQ(on.status, 0) << on.err;
    const RunResult serial = Ddhost({"--serial", sim.serial(), "--address", "1", "listen", "--count", "2"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    EXPECT_THAT(serial.out, MatchesRegex("([0-9:]{8}  long 20:65:000102  command 1  status 0x40  PV=[0-9.]+ kg/h\n){2}"));
    // Over HART-IP the session asks for them; the burst command chosen first.
    const RunResult ip = Ddhost({"--hart-ip", sim.hartIp(), "--address", "1", "listen", "--command", "2", "--count", "1"});
    ASSERT_EQ(ip.status, 0) << ip.err;
    EXPECT_THAT(ip.out, MatchesRegex("[0-9:]{8}  long 20:65:000102  command 2  status 0x40  actual_current_1=4\\.00 mA  "
                                     "flow_percent_range=[0-9.]+ %\n"));
}

// Burst mode and the burst command of the meter at polling address `i` of ddsim --devices,
// by command 105; and the writes that set them.
struct BurstState {
    // -1 in both fields is what Burst returns when the reply is short or carries an error code.
    int mode = -1, command = -1;
    bool operator==(const BurstState&) const = default;
};
std::ostream& operator<<(std::ostream& o, const BurstState& s) { return o << "mode " << s.mode << ", command " << s.command; }

class Meters {
public:
    explicit Meters(const std::string& hartIp) {
        // Splits "host:port" at the last colon; the part after it is parsed as the port.
        const auto colon = hartIp.rfind(':');
        hart::ip::ClientSettings s;
        s.timeout = std::chrono::milliseconds(10000);
        s.retries = 0;
        client_ = std::make_unique<hart::ip::Client>(hartIp.substr(0, colon),
                                                     static_cast<std::uint16_t>(std::stoi(hartIp.substr(colon + 1))), s);
    }
    // Meter i of ddsim --devices has device id 0x000101 + i, matching the ids listed by scan.
    static hart::Address At(int i) { return hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101 + i)); }
    BurstState Burst(int i) {
        const Frame r = client_->Transact(Request(At(i), 105));
        if (r.data.size() < 4 || r.responseCode() != 0) return {};
        return {r.data[2], r.data[3]};
    }
    void Set(int i, BurstState s) {
        // Sets the burst command (108) before the burst mode (109), as in the earlier test of a
        // single line.
        EXPECT_EQ(client_->Transact(Request(At(i), 108, {static_cast<std::uint8_t>(s.command)})).responseCode(), 0);
        EXPECT_EQ(client_->Transact(Request(At(i), 109, {static_cast<std::uint8_t>(s.mode)})).responseCode(), 0);
    }

private:
    std::unique_ptr<hart::ip::Client> client_;
};

// The lines of the burst messages printed, each reduced to "ADDRESS command N".
std::vector<std::string> Heard(const std::string& out) {
    std::vector<std::string> heard;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("  long ");
        const auto end = line.find("  status ");
        // Keeps the text from "long" up to the two spaces before "status". "12:00:00  long
        // 20:65:000102  command 1  status 0x40 ..." becomes "long 20:65:000102  command 1".
        if (at != std::string::npos && end != std::string::npos) heard.push_back(line.substr(at + 2, end - at - 2));
    }
    return heard;
}

TEST_F(DdsimLine, ListenHearsOnlyItsDeviceAndPutsBackTheBurstSetUpItFound) {
    testsupport::Simulator sim({"--devices", "3", "--burst-period", "100"});
    ASSERT_FALSE(sim.hartIp().empty());
    Meters meters(sim.hartIp());
    struct Case {
        const char* what;
        int address;
        BurstState before;
        std::vector<std::string> args;  // after the link and --address
        std::vector<std::string> heard;
        BurstState after;
    };
    const std::string m0 = "long 20:65:000101", m1 = "long 20:65:000102", m2 = "long 20:65:000103";
    // The cases run in order on one simulator, and later ones depend on earlier ones: the
    // --keep-burst case leaves meter 1 at {1, 2}, which is why meter 1 is still bursting in the
    // last two cases.
    const Case cases[] = {
        {"burst mode off: on while listening, off again", 0, {0, 1}, {"--hart-ip", "listen", "--count", "3"},
         {m0 + "  command 1", m0 + "  command 1", m0 + "  command 1"}, {0, 1}},
        {"on with another command: both put back", 1, {1, 2}, {"--hart-ip", "listen", "--command", "3", "--count", "2"},
         {m1 + "  command 3", m1 + "  command 3"}, {1, 2}},
        {"--keep-burst leaves them as listen set them", 1, {0, 1},
         {"--hart-ip", "listen", "--command", "2", "--count", "1", "--keep-burst"}, {m1 + "  command 2"}, {1, 2}},
        // Meter 1 bursts too (as the case before left it): the addressed meter's messages
        // only, on either link.
        {"serial line, others bursting", 2, {1, 1}, {"--serial", "listen", "--count", "3"},
         {m2 + "  command 1", m2 + "  command 1", m2 + "  command 1"}, {1, 1}},
        {"HART-IP, others bursting", 2, {1, 1}, {"--hart-ip", "listen", "--count", "3"},
         {m2 + "  command 1", m2 + "  command 1", m2 + "  command 1"}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        meters.Set(c.address, c.before);
        ASSERT_EQ(meters.Burst(c.address), c.before);
        // The link flag comes first, then the simulator's matching endpoint and --address; the
        // rest of the case's arguments follow.
        std::vector<std::string> args = {c.args[0], c.args[0] == "--serial" ? sim.serial() : sim.hartIp(), "--address",
                                         std::to_string(c.address)};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const RunResult r = Ddhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Heard(r.out), c.heard) << r.out;
        EXPECT_EQ(meters.Burst(c.address), c.after);
    }
    // Meter 1 keeps {1, 2}, as the --keep-burst case left it, after listens addressed to meter 2.
    EXPECT_EQ(meters.Burst(1), (BurstState{1, 2}));  // not touched by listening to another meter
}

TEST_F(DdsimLine, CtrlCEndsListenAndBurstModeGoesBack) {
    testsupport::Simulator sim({"--burst-period", "100"});
    ASSERT_FALSE(sim.hartIp().empty());
    Meters meters(sim.hartIp());
    // Burst mode is off at the start, so the check at the end shows listen put it back after being
    // interrupted.
    ASSERT_EQ(meters.Burst(0), (BurstState{0, 1}));
    // ddhost listening without an end; SIGINT once the first message is printed.
    testsupport::Background listen(
        {DD_BIN_DIR "/ddhost", "online", "--hart-ip", sim.hartIp(), "--timeout", "10000", "listen"});
    ASSERT_TRUE(listen.started());
    const bool heard = listen.ReadUntil([](const std::string& out) { return out.find('\n') != std::string::npos; }, 30000);
    listen.Signal(SIGINT);
    const std::string& out = listen.ReadToEnd(30000);
    // At most 20 s more for it to end by itself; then it is killed (and fails below).
    const int status = listen.Wait(20000);
    ASSERT_TRUE(heard) << out;
    // An interrupted listen still exits 0, unlike the interrupted download, which exits 1.
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("long 20:65:000101  command 1"));
    EXPECT_EQ(meters.Burst(0), (BurstState{0, 1}));
}

TEST_F(DdsimLine, BusyAndDelayedAnswersStillEndInAReadOfEverything) {
    // Busy and delayed answers at 0.3 each, drawn from seed 5, so the same faults come back on
    // every run.
    testsupport::Simulator sim({"--busy", "0.3", "--delayed", "0.3", "--seed", "5"});
    ASSERT_FALSE(sim.hartIp().empty());
    const RunResult all = Ddhost({"--hart-ip", sim.hartIp(), "read", "--all"});
    // read --all must still end with status 0, with every busy or delayed request answered in the
    // end, although --retries 0 is passed.
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_THAT(all.out, HasSubstr("mass_flow "));
}

}  // namespace
