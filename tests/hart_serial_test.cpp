// The serial line of the HART links over a pseudo-terminal, against the device side of this
// library: requests through the link, and raw frames from a host on the line. Timeouts are
// generous bounds. (POSIX only: Windows has no pseudo-terminal.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hart/hartip.h"
#include "hart/link.h"
#include "tests/support/echo_server.h"
#include "tests/support/raw_serial_host.h"

using hart::Frame;
using hart::FrameType;
using hart::ip::Transport;
using namespace std::chrono_literals;

namespace {

using hartecho::Request;
using hartecho::ServerThread;
using hartecho::Settings;

TEST(HartSerial, RequestsOverThePseudoTerminal) {
    ServerThread s;
    ASSERT_FALSE(s.server().serialPath().empty());
    hart::LinkSettings settings;
    settings.timeout = 5000ms;
    settings.retries = 0;
    auto link = hart::OpenSerial(s.server().serialPath(), settings);
    const Frame reply = link->Transact(Request(12, {0xFF, 0x02}));
    EXPECT_EQ(reply.type, FrameType::Ack);
    EXPECT_EQ(reply.data, (hart::Bytes{0, 0, 0xFF, 0x02}));
    // A device that does not answer (polling address 5): the link gives up.
    Frame other = Request(0);
    other.address = hart::Address::Short(5);
    settings.timeout = 50ms;
    auto quick = hart::OpenSerial(s.server().serialPath(), settings);
    EXPECT_THROW(quick->Transact(other), hart::LinkError);
    EXPECT_THROW(hart::OpenSerial("/nonexistent/tty", settings), hart::LinkError);
}

TEST(HartSerialServer, OnlyFramesForADeviceAreAnswered) {
    ServerThread s;
    testsupport::RawSerialHost host(s.server().serialPath());
    ASSERT_TRUE(host.open());
    Frame broadcast = Request(11, {4});
    broadcast.address = hart::Address::Long(0);
    Frame shortOther = Request(1);
    shortOther.address = hart::Address::Short(0);
    Frame nobody = Request(1);
    nobody.address = hart::Address::Long(0x2065000999);
    hart::Bytes damaged = hart::Encode(Request(1, {1}));
    damaged.back() ^= 0x01;
    struct Case {
        const char* what;
        hart::Bytes bytes;
        bool answered;
    };
    const Case cases[] = {
        {"command 0 to a polling address", hart::Encode(Request(0)), true},
        {"another command to a polling address", hart::Encode(shortOther), false},
        {"command 11 to the broadcast address", hart::Encode(broadcast), true},
        {"a device nobody is", hart::Encode(nobody), false},
        {"a checksum error", damaged, false},
        {"a long frame to the device", hart::Encode(Request(1)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(host.Write(c.bytes), c.bytes.size());
        const auto got = host.Read(c.answered ? 5000ms : 200ms);
        ASSERT_EQ(got.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(got[0].frame.type, FrameType::Ack);
        }
    }
}

TEST(HartSerialServer, ASilenceInsideAFrameEndsIt) {
    hart::ServerOptions o = ServerThread::Options();
    o.serialGapMs = 20;
    ServerThread s(o);
    testsupport::RawSerialHost host(s.server().serialPath());
    ASSERT_TRUE(host.open());
    // The start of a frame, then silence: the next whole request is answered. A server
    // thread that a busy machine holds back for the whole silence reads both at once and
    // hears no silence; that attempt is lost and the next one shows it. Without the gap the
    // broken frame swallows what follows, every attempt's bytes together still fewer than
    // the 255 data bytes it may take.
    const hart::Bytes whole = hart::Encode(Request(0, {5}));
    std::vector<hart::Decoded> got;
    for (int attempt = 0; attempt < 3 && got.empty(); ++attempt) {
        ASSERT_EQ(host.Write({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), 6u);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(host.Write(whole), whole.size());
        got = host.Read(3000ms);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.data, (hart::Bytes{0, 0, 5}));
}

TEST(HartSerialServer, UnreadRepliesDoNotStopTheServer) {
    ServerThread s;
    testsupport::RawSerialHost host(s.server().serialPath());
    ASSERT_TRUE(host.open());
    // Requests by the thousand whose replies nobody reads, each taken by the line within
    // a bounded wait: a server that waits for its replies to be read stops reading.
    const hart::Bytes request = hart::Encode(Request(0, hart::Bytes(24, 0x55)));
    for (int sent = 0; sent < 3000; ++sent) {
        ASSERT_TRUE(hart::net::WriteAll(host.fd(), request, hart::net::Clock::now() + 10s))
            << "the server stopped reading the line after " << sent << " requests";
    }
    // HART-IP is still served, and the line answers once it is read again.
    hart::ip::Client c("127.0.0.1", s.server().port(), Settings(Transport::Tcp));
    EXPECT_EQ(c.Transact(Request(1, {1})).data.back(), 1);
    host.Drain();
    std::this_thread::sleep_for(100ms);
    host.Drain();
    const hart::Bytes last = hart::Encode(Request(0, {6}));
    ASSERT_EQ(host.Write(last), last.size());
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        for (const auto& d : host.Read(500ms)) answered = answered || (d.ok() && d.frame.data == hart::Bytes{0, 0, 6});
    }
    EXPECT_TRUE(answered);
}

}  // namespace
