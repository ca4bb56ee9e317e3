// The HART links against the device side of this library: HART-IP over TCP and UDP with
// sessions, and the serial line over a pseudo-terminal. Timeouts are generous bounds; no
// test waits for a time to pass except for the server to act.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "hart/hartip.h"
#include "hart/link.h"
#include "hart/net.h"
#include "hart/server.h"
#include "tests/support/raw_peer.h"

using hart::Frame;
using hart::FrameType;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// A device that echoes the request data after two status bytes.
std::optional<Frame> Echo(const Frame& request) {
    if (request.address.isLong || request.address.pollingAddress != 0) return std::nullopt;
    Frame reply = request;
    reply.type = FrameType::Ack;
    reply.data = {0x00, 0x00};
    reply.data.insert(reply.data.end(), request.data.begin(), request.data.end());
    return reply;
}

// The server on a free port, served by a thread for the life of the fixture.
class ServerThread {
public:
    explicit ServerThread(hart::ServerOptions options = Options()) : server_(options, Echo) {
        thread_ = std::thread([this] { server_.Run(); });
    }
    ~ServerThread() {
        server_.Stop();
        thread_.join();
    }
    static hart::ServerOptions Options() {
        hart::ServerOptions o;
        o.port = 0;
        return o;
    }
    hart::Server& server() { return server_; }
    // Waits (at most 10 s) until the server holds `n` sessions.
    bool WaitSessions(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server_.sessions() != n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

private:
    hart::Server server_;
    std::thread thread_;
};

Frame Request(std::uint8_t command, hart::Bytes data = {}) {
    Frame f;
    f.address = hart::Address::Short(0);
    f.command = command;
    f.data = std::move(data);
    return f;
}

hart::ip::ClientSettings Settings(hart::ip::Transport t) {
    hart::ip::ClientSettings s;
    s.transport = t;
    s.timeout = 5000ms;
    s.retries = 0;
    return s;
}

TEST(HartIp, HeaderLayout) {
    const hart::Bytes msg = hart::ip::EncodeMessage(
        {1, hart::ip::MessageType::Request, hart::ip::MessageId::SessionInitiate, 0, 0x1234, 0},
        hart::ip::EncodeSessionParams({1, 30000}));
    EXPECT_EQ(msg, (hart::Bytes{1, 0, 0, 0, 0x12, 0x34, 0x00, 0x0D, 1, 0x00, 0x00, 0x75, 0x30}));
    const auto h = hart::ip::DecodeHeader(msg);
    EXPECT_EQ(h.sequence, 0x1234);
    EXPECT_EQ(h.byteCount, 13);
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{2, 0, 0, 0, 0, 0, 0, 8}), hart::Error);
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{1, 0, 0, 0, 0, 0, 0, 7}), hart::Error);
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{1, 0, 0}), hart::Error);
}

TEST(HartIp, RoundTripsOverTcpAndUdp) {
    ServerThread s;
    for (auto t : {hart::ip::Transport::Tcp, hart::ip::Transport::Udp}) {
        SCOPED_TRACE(t == hart::ip::Transport::Tcp ? "tcp" : "udp");
        hart::ip::Client c("127.0.0.1", s.server().port(), Settings(t));
        const Frame reply = c.Transact(Request(17, {1, 2, 3}));
        EXPECT_EQ(reply.type, FrameType::Ack);
        EXPECT_EQ(reply.command, 17);
        EXPECT_EQ(reply.data, (hart::Bytes{0, 0, 1, 2, 3}));
        c.KeepAlive();
        EXPECT_EQ(c.grantedInactivityMs(), 60000u);
        c.Close();
        EXPECT_THROW(c.Transact(Request(0)), hart::LinkError);
    }
    EXPECT_TRUE(s.WaitSessions(0));
}

TEST(HartIp, TwoClientsAtOnceAndOneThatVanishes) {
    ServerThread s;
    hart::ip::Client a("127.0.0.1", s.server().port(), Settings(hart::ip::Transport::Tcp));
    hart::ip::Client b("127.0.0.1", s.server().port(), Settings(hart::ip::Transport::Udp));
    EXPECT_TRUE(s.WaitSessions(2));
    for (std::uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.Transact(Request(1, {i})).data.back(), i);
        EXPECT_EQ(b.Transact(Request(2, {static_cast<std::uint8_t>(i + 100)})).data.back(), i + 100);
    }
    {
        // A TCP client that initiates a session and disappears without closing it.
        hart::net::Fd raw(::socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in addr = hart::net::Resolve("127.0.0.1", s.server().port());
        ASSERT_EQ(::connect(raw.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        const auto init = hart::ip::EncodeMessage(
            {1, hart::ip::MessageType::Request, hart::ip::MessageId::SessionInitiate, 0, 1, 0},
            hart::ip::EncodeSessionParams({1, 60000}));
        ASSERT_TRUE(hart::net::WriteAll(raw.get(), init, std::chrono::steady_clock::now() + 10s));
        EXPECT_TRUE(s.WaitSessions(3));
    }
    EXPECT_TRUE(s.WaitSessions(2));
    EXPECT_EQ(a.Transact(Request(3, {9})).data.back(), 9);
}

TEST(HartIp, IdleSessionIsClosedByTheServer) {
    ServerThread s;
    auto settings = Settings(hart::ip::Transport::Tcp);
    settings.session.inactivityMs = 50;
    hart::ip::Client c("127.0.0.1", s.server().port(), settings);
    EXPECT_EQ(c.grantedInactivityMs(), 50u);
    EXPECT_TRUE(s.WaitSessions(0));
    try {
        c.Transact(Request(0));
        FAIL() << "a closed session answered";
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("closed the connection"));
    }
}

TEST(HartIp, FramesBeforeTheSessionAndTimersBeyondTheLimit) {
    hart::ServerOptions o = ServerThread::Options();
    o.maxInactivityMs = 1000;
    o.maxSessions = 1;
    ServerThread s(o);
    // A token-passing PDU without a session is an error and ends the connection.
    hart::net::Fd raw(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in addr = hart::net::Resolve("127.0.0.1", s.server().port());
    ASSERT_EQ(::connect(raw.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const hart::Bytes pdu = hart::ip::EncodeMessage(
        {1, hart::ip::MessageType::Request, hart::ip::MessageId::TokenPassingPdu, 0, 7, 0}, hart::Encode(Request(0), 0));
    ASSERT_TRUE(hart::net::WriteAll(raw.get(), pdu, std::chrono::steady_clock::now() + 10s));
    std::uint8_t buf[64];
    ASSERT_TRUE(hart::net::WaitReadable(raw.get(), std::chrono::steady_clock::now() + 10s));
    ASSERT_EQ(::recv(raw.get(), buf, sizeof buf, 0), 8);
    EXPECT_EQ(buf[1], static_cast<std::uint8_t>(hart::ip::MessageType::Error));
    // A timer above the limit is set to the limit; a second session is refused.
    auto settings = Settings(hart::ip::Transport::Tcp);
    settings.session.inactivityMs = 5000000;
    hart::ip::Client c("127.0.0.1", s.server().port(), settings);
    EXPECT_EQ(c.grantedInactivityMs(), 1000u);
    EXPECT_THROW(hart::ip::Client("127.0.0.1", s.server().port(), Settings(hart::ip::Transport::Udp)), hart::LinkError);
}

TEST(HartIp, UnansweredRequestTimesOut) {
    // A UDP port where nobody answers: the session initiate gives up after its retries.
    hart::net::Fd quiet(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr = hart::net::Resolve("127.0.0.1", 0);
    ASSERT_EQ(::bind(quiet.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(quiet.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    auto settings = Settings(hart::ip::Transport::Udp);
    settings.timeout = 20ms;
    settings.retries = 1;
    try {
        hart::ip::Client c("127.0.0.1", ntohs(addr.sin_port), settings);
        FAIL();
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("after 2 attempt(s)"));
    }
}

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

TEST(HartIp, ClientRejectsRepliesThatAreNotTheAnswer) {
    // A server that opens the session properly and then answers the first frame wrongly.
    using testsupport::RawClient;
    auto serve = [](std::function<hart::Bytes(const testsupport::RawMessage& pdu)> reply) {
        return [reply](RawClient& peer) {
            auto init = peer.Receive(5000ms);
            if (!init) return;
            peer.Send(testsupport::Message(hart::ip::MessageType::Response, 0, init->sequence, init->body));
            while (auto m = peer.Receive(2000ms)) {
                if (m->id == 3) peer.Send(reply(*m));
                else peer.Send(testsupport::Message(hart::ip::MessageType::Response, m->id, m->sequence));
            }
        };
    };
    auto pduReply = [](const testsupport::RawMessage& pdu, Frame frame) {
        return testsupport::Message(hart::ip::MessageType::Response, 3, pdu.sequence, hart::Encode(frame, 0));
    };
    Frame good = Request(1);
    good.address = hart::Address::Long(0x2065000101);
    good.type = FrameType::Ack;
    good.data = {0, 0};
    struct Case {
        const char* what;
        std::function<hart::Bytes(const testsupport::RawMessage&)> reply;
        const char* message;
    };
    const Case cases[] = {
        {"a keep-alive response with the request's sequence number",
         [](const testsupport::RawMessage& pdu) {
             return testsupport::Message(hart::ip::MessageType::Response, 2, pdu.sequence);
         },
         "no answer"},
        {"a request instead of a response",
         [&](const testsupport::RawMessage& pdu) {
             return testsupport::Message(hart::ip::MessageType::Request, 3, pdu.sequence, hart::Encode(good, 0));
         },
         "no answer"},
        {"a master-to-device frame",
         [&](const testsupport::RawMessage& pdu) {
             Frame f = good;
             f.type = FrameType::Stx;
             return pduReply(pdu, f);
         },
         "STX frame"},
        {"another device's reply",
         [&](const testsupport::RawMessage& pdu) {
             Frame f = good;
             f.address = hart::Address::Long(0x2065000102);
             return pduReply(pdu, f);
         },
         "comes from long 20:65:000102"},
        {"a short-frame reply to a long-frame request",
         [&](const testsupport::RawMessage& pdu) {
             Frame f = good;
             f.address = hart::Address::Short(0);
             return pduReply(pdu, f);
         },
         "comes from short 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScriptedServer server(serve(c.reply));
        auto settings = Settings(hart::ip::Transport::Tcp);
        settings.timeout = 300ms;
        hart::ip::Client client("127.0.0.1", server.port(), settings);
        Frame req = Request(1);
        req.address = good.address;
        try {
            client.Transact(req);
            ADD_FAILURE() << "accepted";
        } catch (const hart::LinkError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

}  // namespace
