// The host conventions above a link: busy and delayed answers sent again, byte for byte,
// until a final answer or the deadline; a HART-IP session kept open through idle time
// longer than the inactivity timer the server granted, over TCP and UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hart/conventions.h"
#include "hart/hartip.h"
#include "hart/server.h"

using hart::Bytes;
using hart::Frame;
using namespace std::chrono_literals;
using testing::ElementsAreArray;

namespace {

// A device that answers each request with the next response code of a script (the last
// repeating) and keeps the bytes of every request it received.
class ScriptedDevice {
public:
    // Members are built in declaration order, so codes_, mutex_ and requests_ exist before server_
    // is given the handler that uses them, and the thread is started only in the body, after
    // server_ is complete.
    explicit ScriptedDevice(std::vector<std::uint8_t> codes, hart::ServerOptions options = Options())
        : codes_(std::move(codes)), server_(options, [this](const Frame& f) { return Answer(f); }) {
        thread_ = std::thread([this] { server_.Run(); });
    }
    // Stop and join happen in the body, before any member is destroyed, so Answer never runs on a
    // server or vectors that are being torn down.
    ~ScriptedDevice() {
        server_.Stop();
        thread_.join();
    }
    // Port 0 lets the server pick a free port, which the tests read back through port(); serial is
    // off so only HART-IP reaches the device.
    static hart::ServerOptions Options() {
        hart::ServerOptions o;
        o.port = 0;
        o.serial = false;
        return o;
    }
    std::uint16_t port() const { return server_.port(); }
    // Returns a copy taken under the lock, because Answer appends from the server thread while the
    // test reads.
    std::vector<Bytes> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Each request is recorded as its encoded bytes, so the tests can compare them byte for byte.
    // The reply is the request turned into an ACK whose data starts with the scripted response
    // code and a zero byte.
    std::optional<Frame> Answer(const Frame& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(hart::Encode(request, 0));
        // The index stops at the last code, so the script needs at least one code. For example,
        // with {32, 32, 0} requests one to three get 32, 32 and 0, and any later request gets 0
        // again.
        const std::uint8_t code = codes_[std::min(next_++, codes_.size() - 1)];
        Frame reply = request;
        reply.type = hart::FrameType::Ack;
        reply.data = {code, 0x00};
        // Only a zero code carries the two extra data bytes, so every other code gives two-byte
        // data.
        if (code == 0) reply.data.insert(reply.data.end(), {0xAB, 0xCD});
        return reply;
    }
    std::vector<std::uint8_t> codes_;
    std::size_t next_ = 0;
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    hart::Server server_;
    std::thread thread_;
};

// No retries, so every request the device records was sent by the link's convention and not by the
// client's own resending.
hart::ip::ClientSettings Settings(hart::ip::Transport t = hart::ip::Transport::Tcp) {
    hart::ip::ClientSettings s;
    s.transport = t;
    s.timeout = 5000ms;
    s.retries = 0;
    return s;
}

// Built fresh on every call with the same long address, command and data, so its encoding is the
// reference each recorded request must match.
Frame Request() {
    Frame f;
    f.address = hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101));
    f.command = 1;
    f.data = {0x12};
    return f;
}

TEST(Conventions, BusyAndDelayedAnswersAreSentAgainUntilAFinalAnswer) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> codes;
        std::uint8_t final;
        std::size_t requests;
    };
    const Case cases[] = {
        {"busy twice", {32, 32, 0}, 0, 3},
        {"delayed response initiated, running, done", {33, 34, 34, 0}, 0, 4},
        {"delayed response dead, then started again", {35, 33, 0}, 0, 3},
        {"delayed response conflict, then refused", {36, 7}, 7, 2},
        {"a communication error is final", {0x82}, 0x82, 1},
        {"an error is final", {16, 0}, 16, 1},
    };
    // Each case gets its own device and link, so neither the script position nor the reissue count
    // carries over. In "delayed response initiated, running, done", 4 requests must reach the
    // device, which gives 3 reissues.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDevice device(c.codes);
        hart::ConventionSettings settings;
        // A short pause keeps the six cases fast.
        settings.pause = 5ms;
        hart::ConventionalLink link(std::make_unique<hart::ip::Client>("127.0.0.1", device.port(), Settings()), settings);
        const Frame reply = link.Transact(Request());
        ASSERT_FALSE(reply.data.empty());
        EXPECT_EQ(reply.data[0], c.final);
        EXPECT_EQ(link.lastReissues(), static_cast<int>(c.requests) - 1);
        // The same request each time, byte for byte.
        const auto requests = device.requests();
        ASSERT_EQ(requests.size(), c.requests);
        for (const auto& r : requests) EXPECT_THAT(r, ElementsAreArray(hart::Encode(Request(), 0)));
    }
}

// Busy is the only answer here, so only the deadline ends the loop.
TEST(Conventions, ADeviceBusyForeverIsGivenUpAtTheDeadline) {
    ScriptedDevice device({32});
    hart::ConventionSettings settings;
    settings.pause = 20ms;
    settings.deadline = 300ms;
    hart::ConventionalLink link(std::make_unique<hart::ip::Client>("127.0.0.1", device.port(), Settings()), settings);
    const auto start = std::chrono::steady_clock::now();
    const Frame reply = link.Transact(Request());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reply.data.empty());
    EXPECT_EQ(reply.data[0], 32) << "the last answer is returned as it is";
    // The 5 s bound is the client timeout; staying below it shows the link stopped on its own
    // deadline.
    EXPECT_LT(took, 5s);
    EXPECT_GE(link.lastReissues(), 3);
    // 16 is the first request plus 300 / 20 = 15 pauses.
    EXPECT_LE(device.requests().size(), 16u);
}

TEST(Conventions, IdleTimeLongerThanTheGrantedTimerKeepsTheSession) {
    for (auto transport : {hart::ip::Transport::Tcp, hart::ip::Transport::Udp}) {
        SCOPED_TRACE(transport == hart::ip::Transport::Tcp ? "tcp" : "udp");
        hart::ServerOptions options = ScriptedDevice::Options();
        options.maxInactivityMs = 300;  // less than the client asks for
        ScriptedDevice device({0}, options);
        hart::ConventionalLink link(std::make_unique<hart::ip::Client>("127.0.0.1", device.port(), Settings(transport)));
        // The server granted its own 300 ms limit, not the longer timer the client asked for.
        EXPECT_EQ(static_cast<hart::ip::Client&>(link.inner()).grantedInactivityMs(), 300u);
        EXPECT_EQ(link.Transact(Request()).data[0], 0);
        std::this_thread::sleep_for(900ms);  // three timers long
        EXPECT_EQ(link.Transact(Request()).data[0], 0);
        // 900 ms of idle time over a 300 ms timer needs at least 3 keep-alives.
        EXPECT_GE(link.keepAlives(), 3u);
    }
}

TEST(Conventions, WithoutKeepAlivesTheServerEndsAnIdleSession) {
    // The fault the keep-alives mend: the same idle time on the bare client.
    hart::ServerOptions options = ScriptedDevice::Options();
    // 500 ms idle is two and a half of these 200 ms timers, so the server ends the session before
    // the second request.
    options.maxInactivityMs = 200;
    ScriptedDevice device({0}, options);
    hart::ip::Client client("127.0.0.1", device.port(), Settings());
    EXPECT_EQ(client.Transact(Request()).data[0], 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_THROW(client.Transact(Request()), hart::Error);
}

}  // namespace
