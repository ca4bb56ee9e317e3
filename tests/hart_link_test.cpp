// The HART-IP links against the device side of this library: the client over TCP and UDP
// with sessions, and the server's conformance to raw messages. Sockets only through
// hart/net.h, so that the same tests run on Windows (component_tests.exe); the serial line
// is in hart_serial_test.cpp. Timeouts are generous bounds; no test waits for a time to
// pass except for the server to act.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "hart/hartip.h"
#include "hart/link.h"
#include "hart/net.h"
#include "hart/server.h"
#include "tests/support/echo_server.h"
#include "tests/support/raw_peer.h"

using hart::Frame;
using hart::FrameType;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

using hartecho::Echo;
using hartecho::kEchoId;
using hartecho::Request;
using hartecho::ServerThread;
using hartecho::Settings;

// The encoded header holds version 1, then zero bytes for a request, session initiate and status,
// then the big-endian sequence 0x1234 and a byte count of 0x000D = 13. That is 8 header bytes plus
// 5 body bytes: the master type 1 and 30000 = 0x00007530.
TEST(HartIp, HeaderLayout) {
    const hart::Bytes msg = hart::ip::EncodeMessage(
        {1, hart::ip::MessageType::Request, hart::ip::MessageId::SessionInitiate, 0, 0x1234, 0},
        hart::ip::EncodeSessionParams({1, 30000}));
    EXPECT_EQ(msg, (hart::Bytes{1, 0, 0, 0, 0x12, 0x34, 0x00, 0x0D, 1, 0x00, 0x00, 0x75, 0x30}));
    const auto h = hart::ip::DecodeHeader(msg);
    EXPECT_EQ(h.sequence, 0x1234);
    EXPECT_EQ(h.byteCount, 13);
    // Refused in order: version 2, a byte count of 7 (smaller than the 8-byte header itself), and
    // a header only 3 bytes long.
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{2, 0, 0, 0, 0, 0, 0, 8}), hart::Error);
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{1, 0, 0, 0, 0, 0, 0, 7}), hart::Error);
    EXPECT_THROW(hart::ip::DecodeHeader(hart::Bytes{1, 0, 0}), hart::Error);
}

// One server serves both transports; each pass opens a fresh session.
TEST(HartIp, RoundTripsOverTcpAndUdp) {
    ServerThread s;
    for (auto t : {hart::ip::Transport::Tcp, hart::ip::Transport::Udp}) {
        SCOPED_TRACE(t == hart::ip::Transport::Tcp ? "tcp" : "udp");
        hart::ip::Client c("127.0.0.1", s.server().port(), Settings(t));
        const Frame reply = c.Transact(Request(17, {1, 2, 3}));
        EXPECT_EQ(reply.type, FrameType::Ack);
        EXPECT_EQ(reply.command, 17);
        // The reply data is two zero bytes followed by the request's data.
        EXPECT_EQ(reply.data, (hart::Bytes{0, 0, 1, 2, 3}));
        c.KeepAlive();
        EXPECT_EQ(c.grantedInactivityMs(), 60000u);
        c.Close();
        // After Close the client refuses to send, with a LinkError.
        EXPECT_THROW(c.Transact(Request(0)), hart::LinkError);
    }
    // Both clients closed their sessions, so the server must count none.
    EXPECT_TRUE(s.WaitSessions(0));
}

// One TCP client and one UDP client hold sessions at the same time. Each reply's last byte must
// equal the byte its own client sent, so answers never cross between sessions.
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
        hart::net::Fd raw = hart::net::Connect(hart::net::Resolve("127.0.0.1", s.server().port()), true, 10s, "the server");
        const auto init = hart::ip::EncodeMessage(
            {1, hart::ip::MessageType::Request, hart::ip::MessageId::SessionInitiate, 0, 1, 0},
            hart::ip::EncodeSessionParams({1, 60000}));
        ASSERT_TRUE(hart::net::WriteAll(raw.get(), init, std::chrono::steady_clock::now() + 10s));
        // The raw session counts as a third one while raw is in scope.
        EXPECT_TRUE(s.WaitSessions(3));
    }
    // Once the block has dropped raw, the server must be back to two sessions, and a must still be
    // answered.
    EXPECT_TRUE(s.WaitSessions(2));
    EXPECT_EQ(a.Transact(Request(3, {9})).data.back(), 9);
}

// A 50 ms timer is asked for and granted as is. The server then ends the idle session on its own,
// and the next request must fail with a closed connection.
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

// One session at most, and no timer above 1000 ms.
TEST(HartIp, FramesBeforeTheSessionAndTimersBeyondTheLimit) {
    hart::ServerOptions o = ServerThread::Options();
    o.maxInactivityMs = 1000;
    o.maxSessions = 1;
    ServerThread s(o);
    // A token-passing PDU without a session is an error and ends the connection.
    hart::net::Fd raw = hart::net::Connect(hart::net::Resolve("127.0.0.1", s.server().port()), true, 10s, "the server");
    const hart::Bytes pdu = hart::ip::EncodeMessage(
        {1, hart::ip::MessageType::Request, hart::ip::MessageId::TokenPassingPdu, 0, 7, 0}, hart::Encode(Request(0), 0));
    ASSERT_TRUE(hart::net::WriteAll(raw.get(), pdu, std::chrono::steady_clock::now() + 10s));
    std::uint8_t buf[64];
    ASSERT_TRUE(hart::net::WaitReadable(raw.get(), std::chrono::steady_clock::now() + 10s));
    // The error answer is 9 bytes: the 8-byte header and one status byte at buf[8].
    ASSERT_EQ(hart::net::Receive(raw.get(), buf, sizeof buf), 9);
    EXPECT_EQ(buf[1], static_cast<std::uint8_t>(hart::ip::MessageType::Error));
    EXPECT_EQ(buf[8], 0);  // error code: session closed
    // A timer above the limit is set to the limit; a second session is refused.
    auto settings = Settings(hart::ip::Transport::Tcp);
    // A timer far above the server's limit is granted only as the 1000 ms limit.
    settings.session.inactivityMs = 5000000;
    hart::ip::Client c("127.0.0.1", s.server().port(), settings);
    EXPECT_EQ(c.grantedInactivityMs(), 1000u);
    // The UDP client is refused because c already holds the only allowed session; the raw
    // connection above never opened one.
    EXPECT_THROW(hart::ip::Client("127.0.0.1", s.server().port(), Settings(hart::ip::Transport::Udp)), hart::LinkError);
}

// The bound socket is never read, so nothing ever answers.
TEST(HartIp, UnansweredRequestTimesOut) {
    // A UDP port where nobody answers: the session initiate gives up after its retries.
    hart::net::Fd quiet = hart::net::BindUdp(hart::net::Resolve("127.0.0.1", 0));
    const std::uint16_t port = hart::net::LocalAddress(quiet.get()).port;
    auto settings = Settings(hart::ip::Transport::Udp);
    settings.timeout = 20ms;
    // One retry means two attempts of 20 ms each, which the error message counts.
    settings.retries = 1;
    try {
        hart::ip::Client c("127.0.0.1", port, settings);
        FAIL();
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("after 2 attempt(s)"));
    }
}

TEST(HartIp, ClientRejectsRepliesThatAreNotTheAnswer) {
    // A server that opens the session properly and then answers the first frame wrongly.
    using testsupport::RawClient;
    // Builds a raw server handler. It answers the first message with a Response at that message's
    // sequence carrying its body back, answers each id 3 message with the case's reply and every
    // other message with an empty Response. It stops after 2 s without a message.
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
    // The correct reply: an ACK from the requested long address. Each case changes one thing about
    // it.
    Frame good = Request(1);
    good.address = hart::Address::Long(0x2065000101);
    good.type = FrameType::Ack;
    good.data = {0, 0};
    struct Case {
        const char* what;
        std::function<hart::Bytes(const testsupport::RawMessage&)> reply;
        const char* message;
    };
    // The first two cases never give the client a reply it can take, so they end in "no answer"
    // after the 300 ms timeout. The others name what is wrong with the frame.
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
        // The request goes to good's address, so only the changed field makes each reply wrong.
        req.address = good.address;
        try {
            client.Transact(req);
            ADD_FAILURE() << "accepted";
        } catch (const hart::LinkError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

using testsupport::RawClient;
using testsupport::RawMessage;
using hart::ip::MessageType;
using hart::ip::Transport;

// A raw client with an open session.
std::unique_ptr<RawClient> Session(Transport t, std::uint16_t port, std::uint32_t timerMs = 60000) {
    auto c = std::make_unique<RawClient>(t, port);
    auto r = c->Ask(testsupport::Initiate(1, 1, timerMs));
    EXPECT_TRUE(r && r->status == 0) << "session refused";
    return c;
}

// Wraps a frame's bytes in a token-passing request with the given sequence.
hart::Bytes Pdu(std::uint16_t sequence, const hart::Bytes& frame) {
    return testsupport::Request(hart::ip::MessageId::TokenPassingPdu, sequence, frame);
}

// Each message gets a fresh raw client with no session. The answer is an Error at the request's
// sequence with the single status byte 0, and over TCP the server also closes the connection.
TEST(HartIpServer, MessagesOutsideASessionAreErrors) {
    hart::ServerOptions o = ServerThread::Options();
    ServerThread s(o);
    for (auto t : {Transport::Tcp, Transport::Udp}) {
        SCOPED_TRACE(t == Transport::Tcp ? "tcp" : "udp");
        // A keep-alive or a frame before any session initiate.
        for (auto id : {hart::ip::MessageId::KeepAlive, hart::ip::MessageId::TokenPassingPdu}) {
            RawClient c(t, s.server().port());
            const hart::Bytes body = id == hart::ip::MessageId::KeepAlive ? hart::Bytes{} : hart::Encode(Request(0), 0);
            auto r = c.Ask(testsupport::Request(id, 5, body));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->type, MessageType::Error);
            EXPECT_EQ(r->sequence, 5);
            EXPECT_EQ(r->body, hart::Bytes{0});  // session closed
            if (t == Transport::Tcp) {
                EXPECT_TRUE(c.ClosedWithin(5000ms));
            }
        }
    }
    // A UDP keep-alive after the session expired.
    auto udp = Session(Transport::Udp, s.server().port(), 50);
    ASSERT_TRUE(s.WaitSessions(0));
    auto r = udp->Ask(testsupport::Request(hart::ip::MessageId::KeepAlive, 2));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, MessageType::Error);
    EXPECT_EQ(s.server().sessions(), 0u);
    // The client names it.
    auto settings = Settings(Transport::Udp);
    settings.session.inactivityMs = 50;
    hart::ip::Client client("127.0.0.1", s.server().port(), settings);
    ASSERT_TRUE(s.WaitSessions(0));
    try {
        client.KeepAlive();
        ADD_FAILURE() << "a keep-alive after the session expired succeeded";
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("answered with an error (session closed)"));
    }
}

// Both refusals leave the session count at zero. The first raw client is then still used for a
// version 1 initiate on the same connection, which is accepted and closed again.
TEST(HartIpServer, SessionInitiateOfALaterVersionOrAnotherMasterType) {
    ServerThread s;
    for (auto t : {Transport::Tcp, Transport::Udp}) {
        SCOPED_TRACE(t == Transport::Tcp ? "tcp" : "udp");
        RawClient c(t, s.server().port());
        // Version 2: answered in version 1 with "version not supported", no session opened;
        // the client falls back to version 1 on the same connection.
        hart::Bytes v2 = testsupport::Initiate(1);
        v2[0] = 2;
        auto r = c.Ask(v2);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->version, 1);
        EXPECT_EQ(r->type, MessageType::Response);
        EXPECT_EQ(r->status, hart::ip::status::kVersionNotSupported);
        EXPECT_EQ(r->sequence, 1);
        EXPECT_EQ(s.server().sessions(), 0u);
        // A master type other than primary (1) or secondary (0) is refused.
        RawClient other(t, s.server().port());
        r = other.Ask(testsupport::Initiate(1, 2));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, hart::ip::status::kInvalidSelection);
        EXPECT_EQ(s.server().sessions(), 0u);
        // Version 1 after the fallback.
        r = c.Ask(testsupport::Initiate(2, 0));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 0);
        EXPECT_TRUE(s.WaitSessions(1));
        r = c.Ask(testsupport::Request(hart::ip::MessageId::SessionClose, 3));
        EXPECT_TRUE(s.WaitSessions(0));
    }
}

TEST(HartIpServer, ConnectionsThatNeverInitiateAreNotHeld) {
    hart::ServerOptions o = ServerThread::Options();
    // Connections that do not initiate a session in time are held for at most 300 ms.
    o.handshakeMs = 300;
    ServerThread s(o);
    // Bytes that never make a message do not hold the connection past the handshake time.
    RawClient trickle(Transport::Tcp, s.server().port());
    bool closed = false;
    // One byte every 50 ms for at most 100 rounds bounds the wait near 5 s, far above the 300 ms
    // handshake time.
    for (int i = 0; i < 100 && !closed; ++i) {
        trickle.Send({0x01});
        closed = trickle.ClosedWithin(50ms);
    }
    EXPECT_TRUE(closed);
    // Many connections without a session: the oldest make room, and a client still opens
    // its session.
    hart::ServerOptions o2 = ServerThread::Options();
    // Default options; the 40 raw connections never initiate a session.
    ServerThread many(o2);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawClient>(Transport::Tcp, many.server().port()));
    hart::ip::Client client("127.0.0.1", many.server().port(), Settings(Transport::Tcp));
    EXPECT_EQ(client.Transact(Request(1, {7})).data.back(), 7);
    // The oldest idle connection was closed to make room.
    EXPECT_TRUE(idle.front()->ClosedWithin(5000ms));
}

// Room for two sessions, and a handshake time of 100 ms.
TEST(HartIpServer, IdleUdpSessionsMakeRoomWhenAllAreInUse) {
    hart::ServerOptions o = ServerThread::Options();
    o.maxSessions = 2;
    o.handshakeMs = 100;
    ServerThread s(o);
    // Two clients that initiate a session with one datagram and are never heard again.
    auto a = Session(Transport::Udp, s.server().port());
    auto b = Session(Transport::Udp, s.server().port());
    ASSERT_TRUE(s.WaitSessions(2));
    // A third while the two are fresh is refused; once they have been idle, it gets a place.
    RawClient early(Transport::Udp, s.server().port());
    // Both sessions are fresh, so the third initiate is refused with kAllSessionsInUse.
    auto r = early.Ask(testsupport::Initiate(1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, hart::ip::status::kAllSessionsInUse);
    // 300 ms is three handshake times. The two silent sessions, whose 60000 ms timers have not run
    // out, now give way to the new client.
    std::this_thread::sleep_for(300ms);
    hart::ip::Client c("127.0.0.1", s.server().port(), Settings(Transport::Udp));
    EXPECT_EQ(c.Transact(Request(1, {3})).data.back(), 3);
}

TEST(HartIpServer, FramesAnsweredAsTheStandardSays) {
    ServerThread s;
    Frame badChecksum = Request(1, {1, 2});
    hart::Bytes damaged = hart::Encode(badChecksum, 0);
    // Flipping the lowest bit of the last byte spoils only the checksum.
    damaged.back() ^= 0x01;
    Frame shortOther = Request(1);
    shortOther.address = hart::Address::Short(0);
    Frame broadcast = Request(11, {1, 2, 3});
    broadcast.address = hart::Address::Long(0);
    Frame broadcastOther = broadcast;
    broadcastOther.command = 1;
    Frame nobody = Request(1);
    nobody.address = hart::Address::Long(0x2065000999);
    struct Case {
        const char* what;
        hart::Bytes frame;
        MessageType type;
        std::uint8_t status;
        hart::Bytes data;  // of the reply frame
    };
    const Case cases[] = {
        {"checksum error: a communication error", damaged, MessageType::Response, 0, {0x88, 0x00}},
        {"command 0 to a polling address", hart::Encode(Request(0, {9}), 0), MessageType::Response, 0, {0, 0, 9}},
        {"another command to a polling address", hart::Encode(shortOther, 0), MessageType::Nak, 2, {}},
        {"command 11 to the broadcast address", hart::Encode(broadcast, 0), MessageType::Response, 0, {0, 0, 1, 2, 3}},
        {"another command to the broadcast address", hart::Encode(broadcastOther, 0), MessageType::Nak, 2, {}},
        {"a device nobody is", hart::Encode(nobody, 0), MessageType::Nak, 2, {}},
    };
    for (auto t : {Transport::Tcp, Transport::Udp}) {
        auto c = Session(t, s.server().port());
        // Sequences start at 11 on each transport, because of the pre-increment, and every reply
        // must carry the request's sequence.
        std::uint16_t sequence = 10;
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << (t == Transport::Tcp ? "tcp: " : "udp: ") << k.what);
            auto r = c->Ask(Pdu(++sequence, k.frame), 2000ms);
            ASSERT_TRUE(r) << "no answer";
            EXPECT_EQ(r->sequence, sequence);
            EXPECT_EQ(r->type, k.type);
            EXPECT_EQ(r->status, k.status);
            // Only Response cases carry a frame to decode; NAK cases end after the type and status
            // checks.
            if (k.type != MessageType::Response) continue;
            const hart::Decoded d = hart::DecodeOne(r->body, {0, 255, true});
            ASSERT_TRUE(d.ok()) << d.message;
            EXPECT_EQ(d.frame.type, FrameType::Ack);
            EXPECT_EQ(d.frame.data, k.data);
        }
    }
}

}  // namespace
