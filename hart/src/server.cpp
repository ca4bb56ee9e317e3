// The HART-IP server and the pseudo-terminal of the device side.
#include "hart/server.h"

#include <map>
#include <thread>
#include <vector>

#include "hart/hartip.h"
#include "hart/net.h"
#include "hart/subscription.h"

namespace hart {

using net::Clock;
using namespace std::chrono;

namespace {
constexpr std::uint8_t kDeviceSpecificError = 6;
// The first reply byte of a frame received with a bad checksum: a communication error
// (bit 7) reporting a longitudinal parity error (bit 3).
constexpr std::uint8_t kChecksumError = 0x80 | 0x08;
// The error code of an Error message answering a message outside any session.
constexpr std::uint8_t kSessionClosed = 0;
// Connections that have not initiated a session yet, beyond which the oldest is dropped.
constexpr std::size_t kPendingConnections = 8;
// How long the listener rests after accepting failed (out of descriptors or memory).
constexpr auto kAcceptBackoff = milliseconds(100);

// Whether any device is to hear this frame: a short (polling) address is for command 0
// only, the broadcast address (a long address of zeros) for command 11 only.
bool Routable(const Frame& f) {
    if (f.type != FrameType::Stx) return false;
    if (!f.address.isLong) return f.command == 0;
    if (f.address.uniqueId == 0) return f.command == 11;
    return true;
}
}  // namespace

struct Server::Impl {
    std::atomic<std::size_t>* published = nullptr;  // the count sessions() reads
    ServerOptions options;
    FrameHandler handler;
    net::Fd listener, udp, ptyMaster, ptySlave;
    Decoder ptyDecoder{DecoderOptions{}};
    Clock::time_point ptyLastByte;
    Clock::time_point acceptResumes;  // the listener rests until then after accept failed

    struct Session {
        bool initiated = false;
        // The flags this session subscribed to, by unique identifier (0: every device).
        std::map<std::uint64_t, std::uint16_t> subscriptions;
        std::uint16_t publishSequence = 0;
        std::uint32_t inactivityMs = 0;
        Clock::time_point last;  // of the last message; of the connection before the session
    };
    struct TcpSession : Session {
        net::Fd fd;
        Bytes pending;
        bool broken = false;  // a message could not be written whole: the stream is lost
    };
    std::vector<std::unique_ptr<TcpSession>> tcp;
    std::map<net::Address, Session> udpSessions;
    net::Waker wake;

    // Whether a session hears the burst messages of the device with this unique identifier.
    static bool Hears(const Session& s, std::uint64_t uniqueId) {
        std::uint16_t flags = 0;
        for (const std::uint64_t id : {ip::subscription::kEveryDevice, uniqueId}) {
            if (auto it = s.subscriptions.find(id); it != s.subscriptions.end()) flags |= it->second;
        }
        return (flags & ip::subscription::kProcessData) != 0;
    }

    // The reply to a command of the server itself (532 or 533 to the long address of a
    // device it serves); nullopt for a frame that is not one.
    std::optional<Frame> ServerCommand(Session& s, const Frame& request) {
        if (!options.serves || request.type != FrameType::Stx || !request.address.isLong) return std::nullopt;
        const auto number = ip::ExpandedCommand(request);
        if (!number || (*number != ip::kReadSubscription && *number != ip::kWriteSubscription)) return std::nullopt;
        if (!options.serves(request.address.uniqueId)) return std::nullopt;
        namespace sub = ip::subscription;
        const auto asked = ip::DecodeSubscriptionRequest(*number, std::span(request.data).subspan(2));
        if (!asked) return ip::SubscriptionReply(request, *number, sub::kTooFewDataBytes, {});
        // A unique identifier has 38 bits: the two high bits of its five bytes are clear.
        if (asked->uniqueId != sub::kEveryDevice && (asked->uniqueId >> 38 != 0 || !options.serves(asked->uniqueId))) {
            return ip::SubscriptionReply(request, *number, sub::kUnknownUniqueId, {});
        }
        ip::Subscription now{asked->uniqueId, 0};
        std::uint8_t code = sub::kSuccess;
        if (*number == ip::kWriteSubscription) {
            // Only the process data (burst messages) is published here: other flags are
            // cleared, and the reply says so.
            now.flags = asked->flags & sub::kProcessData;
            if (now.flags != asked->flags) code = sub::kSetToNearest;
            if (now.flags) s.subscriptions[now.uniqueId] = now.flags;
            else s.subscriptions.erase(now.uniqueId);
        } else if (auto it = s.subscriptions.find(now.uniqueId); it != s.subscriptions.end()) {
            now.flags = it->second;
        }
        return ip::SubscriptionReply(request, *number, code, now);
    }

    std::size_t SessionCount() const {
        std::size_t n = udpSessions.size();
        for (const auto& s : tcp) n += s->initiated ? 1 : 0;
        return n;
    }

    // The bytes of the handler's reply to one frame; nullopt when nothing answers. No request
    // ends the server: a handler that fails, or a reply that no frame can hold, is answered
    // with response code 6 (device-specific command error) and the reply's device status.
    std::optional<Bytes> Reply(const Frame& request, int preambles) {
        if (!Routable(request)) return std::nullopt;
        std::optional<Frame> reply;
        try {
            reply = handler(request);
            if (!reply) return std::nullopt;
            Bytes bytes = Encode(*reply, preambles);
            if (options.tamper) options.tamper(bytes);
            return bytes;
        } catch (const std::exception&) {
            Frame fallback;
            fallback.type = FrameType::Ack;
            fallback.address = request.address;
            fallback.address.burst = false;
            fallback.command = request.command;
            fallback.data = {kDeviceSpecificError, reply ? reply->deviceStatus() : std::uint8_t{0}};
            return Encode(fallback, preambles);
        }
    }

    // Writes a reply to the line without waiting: what the line cannot take now is lost, as
    // a modem loses what nobody hears. A full line holds replies nobody read; they are
    // discarded first.
    void WriteLine(const Bytes& bytes) {
        if (net::WriteAll(ptyMaster.get(), bytes, Clock::now())) return;
        net::FlushInput(ptySlave.get());
        net::WriteAll(ptyMaster.get(), bytes, Clock::now());
    }

    // When the sessions are full, the UDP session silent the longest makes room if it has
    // been silent for longer than a handshake may take (a client that sent one datagram and
    // left holds no place for long).
    bool ReclaimIdleUdp(Clock::time_point now) {
        auto idlest = udpSessions.end();
        for (auto it = udpSessions.begin(); it != udpSessions.end(); ++it) {
            if (idlest == udpSessions.end() || it->second.last < idlest->second.last) idlest = it;
        }
        if (idlest == udpSessions.end() || now - idlest->second.last <= milliseconds(options.handshakeMs)) return false;
        udpSessions.erase(idlest);
        return true;
    }

    // Answers one message; nullopt when nothing is to be sent. `close` asks to end the
    // session (and a TCP connection).
    std::optional<Bytes> Answer(Session& s, const ip::Header& h, std::span<const std::uint8_t> body, bool& close) {
        ip::Header r = h;
        r.version = ip::kVersion;
        r.type = ip::MessageType::Response;
        r.status = ip::status::kSuccess;
        if (h.type != ip::MessageType::Request) return std::nullopt;
        if (h.version != ip::kVersion) {
            // A later version's session initiate is answered as this version answers it, so
            // that the client can fall back; other messages of that version are not ours.
            if (h.id != ip::MessageId::SessionInitiate) {
                close = true;
                return std::nullopt;
            }
            r.status = ip::status::kVersionNotSupported;
            const ip::SessionParams p = body.size() >= 5 ? ip::DecodeSessionParams(body) : ip::SessionParams{};
            return ip::EncodeMessage(r, ip::EncodeSessionParams({p.masterType, p.inactivityMs}));
        }
        if (!s.initiated && h.id != ip::MessageId::SessionInitiate) {
            // Outside a session (before it, or after it expired) only an initiate is taken.
            r.type = ip::MessageType::Error;
            close = true;
            return ip::EncodeMessage(r, Bytes{kSessionClosed});
        }
        switch (h.id) {
            case ip::MessageId::SessionInitiate: {
                if (s.initiated) {
                    r.status = ip::status::kSessionAlreadyOpen;
                    return ip::EncodeMessage(r, ip::EncodeSessionParams({1, s.inactivityMs}));
                }
                if (body.size() < 5) {
                    r.status = ip::status::kTooFewDataBytes;
                    close = true;
                    return ip::EncodeMessage(r);
                }
                ip::SessionParams p = ip::DecodeSessionParams(body);
                if (p.masterType > 1) {
                    // Only a primary (1) or secondary (0) master opens a session.
                    r.status = ip::status::kInvalidSelection;
                    close = true;
                    return ip::EncodeMessage(r, ip::EncodeSessionParams(p));
                }
                if (SessionCount() >= options.maxSessions && !ReclaimIdleUdp(Clock::now())) {
                    r.status = ip::status::kAllSessionsInUse;
                    close = true;
                    return ip::EncodeMessage(r);
                }
                if (p.inactivityMs == 0 || p.inactivityMs > options.maxInactivityMs) {
                    p.inactivityMs = options.maxInactivityMs;
                    r.status = ip::status::kSetToNearest;
                }
                s.initiated = true;
                s.inactivityMs = p.inactivityMs;
                s.last = Clock::now();
                return ip::EncodeMessage(r, ip::EncodeSessionParams(p));
            }
            case ip::MessageId::SessionClose:
                close = true;
                return ip::EncodeMessage(r);
            case ip::MessageId::KeepAlive: return ip::EncodeMessage(r);
            case ip::MessageId::TokenPassingPdu: {
                const Decoded d = DecodeOne(body, DecoderOptions{0, 255, true});
                if (d.error == DecodeError::BadChecksum) {
                    // The frame arrived damaged: a communication error in the reply's first
                    // byte, for the address and command as received.
                    Frame reply;
                    reply.type = FrameType::Ack;
                    reply.address = d.frame.address;
                    reply.address.burst = false;
                    reply.command = d.frame.command;
                    reply.data = {kChecksumError, 0};
                    return ip::EncodeMessage(r, Encode(reply, 0));
                }
                if (!d.ok() || d.frame.type != FrameType::Stx) {
                    r.status = ip::status::kTooFewDataBytes;
                    return ip::EncodeMessage(r);
                }
                if (auto own = ServerCommand(s, d.frame)) return ip::EncodeMessage(r, Encode(*own, 0));
                if (options.drop && Routable(d.frame) && options.drop(d.frame)) return std::nullopt;  // lost
                std::optional<Bytes> reply = Reply(d.frame, 0);
                if (!reply) {
                    // No device answers this address: said at once rather than left to the
                    // client's timeout.
                    r.type = ip::MessageType::Nak;
                    r.status = ip::status::kInvalidSelection;
                    return ip::EncodeMessage(r);
                }
                return ip::EncodeMessage(r, *reply);
            }
        }
        r.type = ip::MessageType::Nak;
        r.status = ip::status::kInvalidSelection;
        return ip::EncodeMessage(r);
    }

    bool Expired(const Session& s, Clock::time_point now) const {
        const auto limit = milliseconds(s.initiated ? s.inactivityMs : options.handshakeMs);
        return now - s.last > limit;
    }

    Clock::time_point NextExpiry() const {
        auto next = Clock::now() + seconds(1);
        auto consider = [&](const Session& s) {
            const auto at = s.last + milliseconds(s.initiated ? s.inactivityMs : options.handshakeMs) + milliseconds(1);
            if (at < next) next = at;
        };
        for (const auto& t : tcp) consider(*t);
        for (const auto& [k, s] : udpSessions) consider(s);
        if (acceptResumes > Clock::now() && acceptResumes < next) next = acceptResumes;
        return next;
    }

    bool DropOldestPending() {
        for (auto it = tcp.begin(); it != tcp.end(); ++it) {
            if (!(*it)->initiated) {
                tcp.erase(it);
                return true;
            }
        }
        return false;
    }

    void Accept() {
        int error = 0;
        net::Fd c = net::Accept(listener.get(), error);
        if (!c) {
            if (net::AcceptTransient(error)) return;
            // Out of descriptors or memory: the connection stays queued and the listener
            // readable. A connection without a session gives its descriptor up; without
            // one, the listener rests rather than spin.
            if (!DropOldestPending()) acceptResumes = Clock::now() + kAcceptBackoff;
            return;
        }
        // Connections that never initiate a session are few: the oldest makes room.
        std::size_t pending = 0;
        for (const auto& t : tcp) pending += t->initiated ? 0 : 1;
        if (pending >= kPendingConnections) DropOldestPending();
        auto s = std::make_unique<TcpSession>();
        s->fd = std::move(c);
        s->last = Clock::now();
        tcp.push_back(std::move(s));
    }

    void ServeTcp(TcpSession& s, bool& drop) {
        std::uint8_t buf[4096];
        const long n = net::Receive(s.fd.get(), buf, sizeof buf);
        if (n < 0 && net::Transient(net::LastError())) return;
        if (n <= 0) {
            drop = true;  // the client went away
            return;
        }
        // Traffic holds a session open; before the session only the handshake time counts.
        if (s.initiated) s.last = Clock::now();
        s.pending.insert(s.pending.end(), buf, buf + n);
        while (s.pending.size() >= ip::kHeaderSize && !drop) {
            const std::size_t count = (static_cast<std::size_t>(s.pending[6]) << 8) | s.pending[7];
            if (count < ip::kHeaderSize) {
                drop = true;  // not HART-IP: no way to find the next message
                return;
            }
            if (s.pending.size() < count) return;
            const ip::Header h = RawHeader(s.pending);
            const Bytes body(s.pending.begin() + ip::kHeaderSize, s.pending.begin() + static_cast<std::ptrdiff_t>(count));
            s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(count));
            bool close = false;
            auto out = Answer(s, h, body, close);
            // The count is current before the client hears the answer.
            *published = SessionCount() - (close && s.initiated ? 1 : 0);
            // A client that leaves its replies unread until the socket's buffer is full is
            // dropped rather than waited for.
            if (out && !net::WriteAll(s.fd.get(), *out, Clock::now())) close = true;
            if (close) drop = true;
        }
    }

    // The header as received, whatever its version (the layout is the same in every version).
    static ip::Header RawHeader(std::span<const std::uint8_t> b) {
        ip::Header h;
        h.version = b[0];
        h.type = static_cast<ip::MessageType>(b[1]);
        h.id = static_cast<ip::MessageId>(b[2]);
        h.status = b[3];
        h.sequence = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
        h.byteCount = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
        return h;
    }

    void ServeUdp() {
        std::uint8_t buf[4096];
        net::Address peer;
        const long n = net::ReceiveFrom(udp.get(), buf, sizeof buf, peer);
        if (n < static_cast<long>(ip::kHeaderSize)) return;
        const ip::Header h = RawHeader(std::span(buf, static_cast<std::size_t>(n)));
        if (h.byteCount < ip::kHeaderSize || h.byteCount > n) return;
        const auto key = peer;
        auto it = udpSessions.find(key);
        Session fresh;
        Session& s = it != udpSessions.end() ? it->second : fresh;
        s.last = Clock::now();
        bool close = false;
        auto out = Answer(s, h, std::span(buf + ip::kHeaderSize, h.byteCount - ip::kHeaderSize), close);
        if (it == udpSessions.end() && s.initiated && !close) udpSessions.emplace(key, s);
        if (close && it != udpSessions.end()) udpSessions.erase(key);
        *published = SessionCount();
        if (out) {
            net::SendTo(udp.get(), *out, peer);
        }
    }

    // The burst messages of this period: on the line, and to the sessions subscribed to
    // their device.
    void Burst() {
        for (const Frame& f : options.bursts()) {
            if (ptyMaster) WriteLine(Encode(f, options.responsePreambles));
            const Bytes pdu = Encode(f, 0);
            auto publish = [&](Session& s) {
                ip::Header h;
                h.type = ip::MessageType::Publish;
                h.id = ip::MessageId::TokenPassingPdu;
                h.sequence = s.publishSequence++;
                return ip::EncodeMessage(h, pdu);
            };
            for (auto& t : tcp) {
                if (t->initiated && Hears(*t, f.address.uniqueId) && !net::WriteAll(t->fd.get(), publish(*t), Clock::now())) {
                    t->broken = true;  // a subscriber that does not read is dropped
                }
            }
            for (auto& [key, s] : udpSessions) {
                if (!Hears(s, f.address.uniqueId)) continue;
                const Bytes message = publish(s);
                net::SendTo(udp.get(), message, key);
            }
        }
    }

    void ServePty() {
        std::uint8_t buf[512];
        const long n = net::ReadSome(ptyMaster.get(), buf, sizeof buf);
        if (n <= 0) return;
        // A frame broken off by a silence longer than a line allows is abandoned: the
        // bytes after the silence start afresh.
        const auto now = Clock::now();
        if (ptyDecoder.inFrame() && now - ptyLastByte > milliseconds(options.serialGapMs)) ptyDecoder.Finish();
        ptyLastByte = now;
        std::vector<Decoded> got;
        ptyDecoder.Feed(std::span(buf, static_cast<std::size_t>(n)), got);
        for (const auto& d : got) {
            if (!d.ok()) continue;  // a damaged frame is heard by nobody for sure
            if (options.drop && Routable(d.frame) && options.drop(d.frame)) continue;  // lost
            if (auto reply = Reply(d.frame, options.responsePreambles)) {
                if (options.lineRate > 0) {
                    // The request (with as many preambles as the reply) and the reply on the line.
                    const std::size_t bytes = Encode(d.frame, options.responsePreambles).size() + reply->size();
                    std::this_thread::sleep_for(microseconds(bytes * 11 * 1000000 / static_cast<unsigned>(options.lineRate)));
                }
                WriteLine(*reply);
            }
        }
    }
};

Server::Server(ServerOptions options, FrameHandler handler) : impl_(new Impl{}) {
    impl_->options = options;
    impl_->published = &sessions_;
    impl_->handler = std::move(handler);
    try {
        const net::Address addr = net::Resolve(options.bindAddress, options.port);
        impl_->listener = net::Listen(addr, 16);
        net::Address bound = net::LocalAddress(impl_->listener.get());
        port_ = bound.port;
        // UDP on the same port number.
        bound.ip = addr.ip;
        impl_->udp = net::BindUdp(bound);
        if (options.serial) serialPath_ = net::OpenPseudoTerminal(impl_->ptyMaster, impl_->ptySlave);
    } catch (...) {
        delete impl_;
        throw;
    }
}

Server::~Server() {
    delete impl_;
}

void Server::Stop() {
    impl_->wake.Wake();
}

void Server::Run() {
    Impl& im = *impl_;
    auto nextBurst = Clock::now() + milliseconds(im.options.burstPeriodMs);
    for (;;) {
        std::vector<net::Handle> fds;
        fds.push_back(im.wake.handle());
        fds.push_back(Clock::now() >= im.acceptResumes ? im.listener.get() : net::kNoHandle);
        fds.push_back(im.udp.get());
        fds.push_back(im.ptyMaster ? im.ptyMaster.get() : net::kNoHandle);
        const std::size_t first = fds.size();
        for (const auto& s : im.tcp) fds.push_back(s->fd.get());
        const auto until = im.options.bursts ? std::min(im.NextExpiry(), nextBurst) : im.NextExpiry();
        // Rounded up: a wait rounded down to 0 ms would spin until the moment comes.
        const auto wait = ceil<milliseconds>(until - Clock::now()).count();
        std::vector<bool> ready;
        if (!net::Poll(fds, ready, wait)) break;
        if (ready[0]) break;
        if (ready[2]) im.ServeUdp();
        if (ready[3]) im.ServePty();
        std::vector<bool> drop(im.tcp.size(), false);
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (ready[i]) {
                bool d = false;
                im.ServeTcp(*im.tcp[i - first], d);
                drop[i - first] = d;
            }
        }
        const auto now = Clock::now();
        if (im.options.bursts && now >= nextBurst) {
            im.Burst();
            nextBurst = now + milliseconds(std::max<std::uint32_t>(im.options.burstPeriodMs, 1));
        }
        for (std::size_t i = im.tcp.size(); i-- > 0;) {
            if (drop[i] || im.tcp[i]->broken || im.Expired(*im.tcp[i], now)) im.tcp.erase(im.tcp.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (auto it = im.udpSessions.begin(); it != im.udpSessions.end();) {
            it = im.Expired(it->second, now) ? im.udpSessions.erase(it) : std::next(it);
        }
        // Last, as accepting may drop a connection that the steps above index.
        if (ready[1]) im.Accept();
        sessions_ = im.SessionCount();
    }
    im.tcp.clear();
    im.udpSessions.clear();
    sessions_ = 0;
    im.wake.Drain();
}

}  // namespace hart
