// Publish messages and the HART-IP subscription (hart/subscription.h): the bytes of commands
// 532 and 533, the server answering them in raw frames over TCP and UDP and publishing only
// to the sessions subscribed to a device, and the client's side of it. Sockets only through
// hart/net.h (component_tests.exe runs these on Windows too); every wait is bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "hart/hartip.h"
#include "hart/server.h"
#include "hart/subscription.h"
#include "tests/support/raw_peer.h"

using hart::Bytes;
using hart::Frame;
using hart::FrameType;
using hart::ip::MessageId;
using hart::ip::MessageType;
using hart::ip::Transport;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testsupport::RawClient;
using testsupport::RawMessage;

namespace {

// Two devices behind the server: A (unique id bytes 20 65 00 01 01) and B (20 65 00 01 02).
constexpr std::uint64_t kA = 0x2065000101, kB = 0x2065000102;
constexpr std::uint32_t kPeriodMs = 20;
// Longer than several burst periods: a session that hears nothing for this long hears none.
constexpr auto kQuiet = 300ms;

// The frame's bytes with their longitudinal parity appended.
Bytes WithParity(Bytes frame) {
    frame.push_back(hart::Parity(frame));
    return frame;
}

// A frame from the primary master to A with command byte 31 and these data bytes.
Bytes ToA(const Bytes& data) {
    Bytes f = {0x82, 0xA0, 0x65, 0x00, 0x01, 0x01, 0x1F, static_cast<std::uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    return WithParity(f);
}
// A's reply to it: ACK, command byte 31 and these data bytes.
Bytes FromA(const Bytes& data) {
    Bytes f = {0x86, 0xA0, 0x65, 0x00, 0x01, 0x01, 0x1F, static_cast<std::uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    return WithParity(f);
}

// The burst message of a device: BACK, long address with the burst bit, command 1.
Frame BurstOf(std::uint64_t id) {
    Frame f;
    f.type = FrameType::Back;
    f.address = hart::Address::Long(id, false);
    f.address.burst = true;
    f.command = 1;
    f.data = {0x00, 0x00, static_cast<std::uint8_t>(id & 0xFF)};
    return f;
}

// The server with A and B behind it, each bursting every period; the handler counts what
// reaches it and answers requests to A and B with code 64 for command 31 (no expanded
// commands of its own), else with success.
class Publishing {
public:
    explicit Publishing(bool withServes = true) : server_(Options(withServes), [this](const Frame& f) { return Answer(f); }) {
        thread_ = std::thread([this] { server_.Run(); });
    }
    ~Publishing() {
        server_.Stop();
        thread_.join();
    }
    std::uint16_t port() const { return server_.port(); }
    int expandedSeen() const { return expandedSeen_; }

private:
    static hart::ServerOptions Options(bool withServes) {
        hart::ServerOptions o;
        o.port = 0;
        o.serial = false;
        o.bursts = [] { return std::vector<Frame>{BurstOf(kA), BurstOf(kB)}; };
        o.burstPeriodMs = kPeriodMs;
        if (withServes) o.serves = [](std::uint64_t id) { return id == kA || id == kB; };
        return o;
    }
    std::optional<Frame> Answer(const Frame& f) {
        if (!f.address.isLong || (f.address.uniqueId != kA && f.address.uniqueId != kB)) return std::nullopt;
        if (f.command == hart::ip::kExpandedCommand) ++expandedSeen_;
        Frame r = f;
        r.type = FrameType::Ack;
        r.data = {static_cast<std::uint8_t>(f.command == hart::ip::kExpandedCommand ? 64 : 0), 0x00};
        return r;
    }
    std::atomic<int> expandedSeen_{0};
    hart::Server server_;
    std::thread thread_;
};

// A raw session: connected and initiated.
struct RawSession {
    RawSession(Transport t, std::uint16_t port) : peer(t, port) {
        EXPECT_TRUE(peer.connected());
        const auto reply = peer.Ask(testsupport::Initiate(1));
        EXPECT_TRUE(reply && reply->type == MessageType::Response && reply->status == 0);
    }
    // A token-passing PDU and its response (publish messages meanwhile are kept).
    std::optional<RawMessage> Ask(const Bytes& frame) {
        const std::uint16_t seq = ++sequence;
        if (!peer.Send(testsupport::Request(MessageId::TokenPassingPdu, seq, frame))) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto m = peer.Receive(5s);
            if (!m) return std::nullopt;
            if (m->type == MessageType::Publish) {
                published.push_back(*m);
                continue;
            }
            if (m->sequence == seq) return m;
        }
        return std::nullopt;
    }
    // The next publish message within `wait` (kept ones first).
    std::optional<RawMessage> NextPublished(std::chrono::milliseconds wait) {
        if (!published.empty()) {
            RawMessage m = published.front();
            published.erase(published.begin());
            return m;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return std::nullopt;
            auto m = peer.Receive(left);
            if (!m) return std::nullopt;
            if (m->type == MessageType::Publish) return m;
        }
    }
    RawClient peer;
    std::uint16_t sequence = 1;
    std::vector<RawMessage> published;
};

// The unique id of the device a publish message's frame comes from (its address bytes with
// master and burst bits cleared); 0 when the body is no long frame.
std::uint64_t PublisherOf(const RawMessage& m) {
    if (m.body.size() < 6 || m.body[0] != 0x81) return 0;
    std::uint64_t id = m.body[1] & 0x3F;
    for (int i = 2; i <= 5; ++i) id = (id << 8) | m.body[i];
    return id;
}

const char* Name(Transport t) { return t == Transport::Tcp ? "tcp" : "udp"; }

TEST(HartPublish, SubscriptionCommandsLayOutTheirBytesInOnePlace) {
    const hart::Address server = hart::Address::Long(kA);
    const Frame write = hart::ip::SubscriptionRequest(server, hart::ip::kWriteSubscription, {kA, 0x0001});
    EXPECT_EQ(hart::Encode(write, 0), ToA({0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}));
    const Frame read = hart::ip::SubscriptionRequest(server, hart::ip::kReadSubscription, {kA, 0xFFFF});
    EXPECT_EQ(hart::Encode(read, 0), ToA({0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x01}));  // no flags in a read
    EXPECT_EQ(hart::ip::ExpandedCommand(write), hart::ip::kWriteSubscription);
    EXPECT_FALSE(hart::ip::ExpandedCommand(Frame{FrameType::Stx, server, 31, {0x02}}));
    EXPECT_FALSE(hart::ip::ExpandedCommand(Frame{FrameType::Stx, server, 1, {0x02, 0x15}}));

    struct Case {
        const char* what;
        Bytes data;  // of the reply frame to 533
        std::optional<std::uint8_t> code;  // nullopt: the reply is refused as malformed
        std::optional<hart::ip::Subscription> subscription;
    };
    const Case cases[] = {
        {"granted", {0, 0, 0x02, 0x15, 0x20, 0x65, 0, 1, 1, 0x00, 0x01}, 0, hart::ip::Subscription{kA, 1}},
        {"set to nearest", {8, 0, 0x02, 0x15, 0, 0, 0, 0, 0, 0x00, 0x01}, 8, hart::ip::Subscription{0, 1}},
        {"not implemented, code and status alone", {64, 0}, 64, std::nullopt},
        {"unknown unique id", {65, 0, 0x02, 0x15}, 65, std::nullopt},
        {"another command's number", {0, 0, 0x02, 0x14, 0x20, 0x65, 0, 1, 1, 0x00, 0x01}, std::nullopt, std::nullopt},
        {"granted without its flags", {0, 0, 0x02, 0x15, 0x20, 0x65, 0, 1, 1}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame reply{FrameType::Ack, server, hart::ip::kExpandedCommand, c.data};
        if (!c.code) {
            EXPECT_THROW(hart::ip::DecodeSubscriptionReply(reply, hart::ip::kWriteSubscription), hart::Error);
            continue;
        }
        const auto a = hart::ip::DecodeSubscriptionReply(reply, hart::ip::kWriteSubscription);
        EXPECT_EQ(a.code, *c.code);
        EXPECT_EQ(a.subscription, c.subscription);
    }
    EXPECT_THROW(hart::ip::DecodeSubscriptionReply(Frame{FrameType::Ack, server, 1, {0, 0}}, hart::ip::kWriteSubscription),
                 hart::Error);
}

TEST(HartPublish, ASessionHearsOnlyTheDevicesItSubscribedTo) {
    Publishing server;
    for (Transport t : {Transport::Tcp, Transport::Udp}) {
        SCOPED_TRACE(Name(t));
        RawSession s(t, server.port());
        RawSession other(t, server.port());
        // Without a subscription no publish message comes.
        EXPECT_FALSE(s.NextPublished(kQuiet));

        // 533 to A for A's process data: granted as asked.
        auto r = s.Ask(ToA({0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, MessageType::Response);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}));
        // Then A's burst messages come, and only A's, with the frame as the device sent it.
        std::optional<std::uint16_t> lastSequence;
        for (int i = 0; i < 4; ++i) {
            const auto p = s.NextPublished(5s);
            ASSERT_TRUE(p) << i;
            EXPECT_EQ(p->type, MessageType::Publish);
            EXPECT_EQ(p->id, static_cast<std::uint8_t>(MessageId::TokenPassingPdu));
            EXPECT_EQ(p->body, hart::Encode(BurstOf(kA), 0));
            if (lastSequence) {
                EXPECT_EQ(p->sequence, static_cast<std::uint16_t>(*lastSequence + 1));
            }
            lastSequence = p->sequence;
        }
        // A session that did not subscribe still hears nothing.
        EXPECT_FALSE(other.NextPublished(kQuiet));

        // 532 reads the subscription back, for A and for B.
        r = s.Ask(ToA({0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x01}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}));
        r = s.Ask(ToA({0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x02}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x02, 0x00, 0x00}));

        // Unsubscribing: no flags. After its answer no publish message comes.
        r = s.Ask(ToA({0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x00}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x00}));
        s.published.clear();  // sent before the answer
        EXPECT_FALSE(s.NextPublished(kQuiet));
        r = s.Ask(ToA({0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x01}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x14, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x00}));

        // The unique id of zeros stands for every device: A and B both come.
        r = other.Ask(ToA({0x02, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, FromA({0x00, 0x00, 0x02, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
        std::set<std::uint64_t> from;
        for (int i = 0; i < 20 && from.size() < 2; ++i) {
            const auto p = other.NextPublished(5s);
            ASSERT_TRUE(p) << i;
            from.insert(PublisherOf(*p));
        }
        EXPECT_EQ(from, (std::set<std::uint64_t>{kA, kB}));
        EXPECT_FALSE(s.NextPublished(kQuiet));  // the first session's end is its own
    }
    // The server's own commands never reached the devices' handler.
    EXPECT_EQ(server.expandedSeen(), 0);
}

TEST(HartPublish, TheServerRefusesWhatItCannotSubscribe) {
    Publishing server;
    struct Case {
        const char* what;
        Bytes request;  // data of the frame to A after command byte 31
        Bytes reply;    // data of the reply frame
    };
    const Case cases[] = {
        {"533 one flag byte short", {0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00}, {0x05, 0x00, 0x02, 0x15}},
        {"532 one id byte short", {0x02, 0x14, 0x20, 0x65, 0x00, 0x01}, {0x05, 0x00, 0x02, 0x14}},
        {"a device nobody serves", {0x02, 0x15, 0x20, 0x65, 0x00, 0x09, 0x09, 0x00, 0x01}, {0x41, 0x00, 0x02, 0x15}},
        {"high bits of the id set", {0x02, 0x15, 0xE0, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}, {0x41, 0x00, 0x02, 0x15}},
        {"532 of a device nobody serves", {0x02, 0x14, 0x20, 0x65, 0x00, 0x09, 0x09}, {0x41, 0x00, 0x02, 0x14}},
        {"flags it does not publish are cleared",
         {0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x80, 0x03},
         {0x08, 0x00, 0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01}},
    };
    for (Transport t : {Transport::Tcp, Transport::Udp}) {
        RawSession s(t, server.port());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(Name(t)) + ": " + c.what);
            const auto r = s.Ask(ToA(c.request));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->type, MessageType::Response);
            EXPECT_EQ(r->body, FromA(c.reply));
        }
        // Only the last case subscribed: the process data, so A's messages come.
        const auto p = s.NextPublished(5s);
        ASSERT_TRUE(p);
        EXPECT_EQ(PublisherOf(*p), kA);
        // The server's commands at an address it does not serve: nobody answers.
        Bytes nobody = {0x82, 0xA0, 0x65, 0x00, 0x09, 0x09, 0x1F, 9, 0x02, 0x15, 0x20, 0x65, 0x00, 0x01, 0x01, 0x00, 0x01};
        const auto nak = s.Ask(WithParity(nobody));
        ASSERT_TRUE(nak);
        EXPECT_EQ(nak->type, MessageType::Nak);
        EXPECT_EQ(nak->status, 2);
    }
    EXPECT_EQ(server.expandedSeen(), 0);
}

TEST(HartPublish, TheClientSubscribesReadsBackAndUnsubscribes) {
    Publishing server;
    hart::ip::ClientSettings settings;
    settings.timeout = 5000ms;
    settings.retries = 0;
    for (Transport t : {Transport::Tcp, Transport::Udp}) {
        SCOPED_TRACE(Name(t));
        settings.transport = t;
        hart::ip::Client c("127.0.0.1", server.port(), settings);
        const hart::Address a = hart::Address::Long(kA);
        EXPECT_FALSE(c.Burst(kQuiet));
        c.Subscribe(a, true);
        EXPECT_EQ(c.ReadSubscription(a, kA), (hart::ip::Subscription{kA, 1}));
        for (int i = 0; i < 3; ++i) {
            const auto f = c.Burst(5000ms);
            ASSERT_TRUE(f) << i;
            EXPECT_EQ(*f, BurstOf(kA));
        }
        // The flags it does not publish, cleared: what was granted comes back.
        EXPECT_EQ(c.WriteSubscription(a, {kB, 0x0003}), (hart::ip::Subscription{kB, 1}));
        c.WriteSubscription(a, {kB, 0});
        c.Subscribe(a, false);
        EXPECT_EQ(c.ReadSubscription(a, kA), (hart::ip::Subscription{kA, 0}));
        while (c.Burst(0ms)) {
        }  // those published before the answer
        EXPECT_FALSE(c.Burst(kQuiet));
        // A refusal is the server's response code.
        try {
            c.WriteSubscription(a, {0x2065000909, 1});
            ADD_FAILURE() << "no refusal";
        } catch (const hart::LinkError& e) {
            EXPECT_THAT(e.what(), HasSubstr("refused the write subscription (command 533) with response code 65"));
        }
    }
    // A server that leaves the command to its device, which knows no expanded commands.
    Publishing plain(false);
    settings.transport = Transport::Tcp;
    hart::ip::Client c("127.0.0.1", plain.port(), settings);
    try {
        c.Subscribe(hart::Address::Long(kA), true);
        ADD_FAILURE() << "no refusal";
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("with response code 64"));
    }
    EXPECT_EQ(plain.expandedSeen(), 1);
    EXPECT_FALSE(c.Burst(kQuiet));  // without serves nobody is ever subscribed
}

}  // namespace
