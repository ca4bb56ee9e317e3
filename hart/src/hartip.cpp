// HART-IP header and client.
#include "hart/hartip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hart/net.h"

namespace hart::ip {

Bytes EncodeMessage(Header h, std::span<const std::uint8_t> body) {
    const std::size_t total = kHeaderSize + body.size();
    if (total > 0xFFFF) throw Error("HART-IP message of " + std::to_string(total) + " bytes is too long");
    Bytes out{h.version, static_cast<std::uint8_t>(h.type), static_cast<std::uint8_t>(h.id), h.status,
              static_cast<std::uint8_t>(h.sequence >> 8), static_cast<std::uint8_t>(h.sequence),
              static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Header DecodeHeader(std::span<const std::uint8_t> b) {
    if (b.size() < kHeaderSize) throw Error("HART-IP header needs 8 bytes, got " + std::to_string(b.size()));
    Header h;
    h.version = b[0];
    h.type = static_cast<MessageType>(b[1]);
    h.id = static_cast<MessageId>(b[2]);
    h.status = b[3];
    h.sequence = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    h.byteCount = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    if (h.version != kVersion) throw Error("HART-IP version " + std::to_string(h.version) + " is not supported");
    if (h.byteCount < kHeaderSize) throw Error("HART-IP byte count " + std::to_string(h.byteCount) + " is below 8");
    return h;
}

Bytes EncodeSessionParams(const SessionParams& p) {
    return {p.masterType, static_cast<std::uint8_t>(p.inactivityMs >> 24), static_cast<std::uint8_t>(p.inactivityMs >> 16),
            static_cast<std::uint8_t>(p.inactivityMs >> 8), static_cast<std::uint8_t>(p.inactivityMs)};
}

SessionParams DecodeSessionParams(std::span<const std::uint8_t> b) {
    if (b.size() < 5) throw Error("session parameters need 5 bytes, got " + std::to_string(b.size()));
    return {b[0], (static_cast<std::uint32_t>(b[1]) << 24) | (static_cast<std::uint32_t>(b[2]) << 16) |
                      (static_cast<std::uint32_t>(b[3]) << 8) | b[4]};
}

namespace {
// What an Error or NAK message says: an Error message's body holds an error code.
std::string ErrorText(const Header& h, const Bytes& body) {
    if (h.type == MessageType::Error && !body.empty()) {
        switch (body[0]) {
            case 0: return "session closed";
            case 1: return "primary session unavailable";
            case 2: return "service unavailable";
            default: return "error code " + std::to_string(body[0]);
        }
    }
    return "status " + std::to_string(h.status);
}
}  // namespace

Client::Client(const std::string& host, std::uint16_t port, ClientSettings settings) : settings_(settings) {
    const sockaddr_in addr = net::Resolve(host, port);
    where_ = std::string(settings.transport == Transport::Tcp ? "hart-ip tcp " : "hart-ip udp ") + net::ToString(addr);
    net::Fd fd(::socket(AF_INET, (settings.transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd) throw LinkError("cannot create a socket: " + std::string(std::strerror(errno)));
    // Connect without blocking longer than the timeout.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) throw LinkError("cannot connect to " + where_ + ": " + std::strerror(errno));
        pollfd p{fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(settings.timeout.count())) <= 0) {
            throw LinkError("no connection to " + where_ + " within " + std::to_string(settings.timeout.count()) + " ms");
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) throw LinkError("cannot connect to " + where_ + ": " + std::strerror(err));
    }
    if (settings.transport == Transport::Tcp) {
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    fd_ = fd.Release();
    try {
        const Bytes body = EncodeSessionParams(settings.session);
        auto [h, reply] = Request(MessageId::SessionInitiate, body);
        if (h.status != status::kSuccess && h.status != status::kSetToNearest) {
            throw LinkError(where_ + " refused the session (status " + std::to_string(h.status) + ")");
        }
        granted_ = reply.size() >= 5 ? DecodeSessionParams(reply) : settings.session;
        open_ = true;
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

Client::~Client() {
    try {
        Close();
    } catch (...) {
    }
}

void Client::Close() {
    if (fd_ < 0) return;
    if (open_) {
        open_ = false;
        // Best effort: the server may already have closed the session or the connection.
        const Header h{kVersion, MessageType::Request, MessageId::SessionClose, 0, ++sequence_, kHeaderSize};
        const auto deadline = net::Clock::now() + std::min(settings_.timeout, std::chrono::milliseconds(1000));
        if (net::WriteAll(fd_, EncodeMessage(h), deadline)) {
            try {
                Receive(h.id, h.sequence, deadline);
            } catch (const Error&) {
            }
        }
    }
    ::close(fd_);
    fd_ = -1;
}

std::string Client::Describe() const { return where_; }

void Client::Send(const Bytes& message) {
    if (!net::WriteAll(fd_, message, net::Clock::now() + settings_.timeout)) {
        throw LinkError("send to " + where_ + " failed: " + std::strerror(errno));
    }
}

std::optional<std::pair<Header, Bytes>> Client::Receive(MessageId id, std::uint16_t sequence,
                                                       net::Clock::time_point deadline) {
    for (;;) {
        // A whole message already buffered?
        while (pending_.size() >= kHeaderSize) {
            const Header h = DecodeHeader(pending_);
            if (pending_.size() < h.byteCount) break;
            Bytes body(pending_.begin() + kHeaderSize, pending_.begin() + h.byteCount);
            pending_.erase(pending_.begin(), pending_.begin() + h.byteCount);
            // The answer carries our sequence number and message id and is a response, an
            // error or a NAK; anything else (a publish message, a stale or stray reply, a
            // request) is not the answer and is passed over.
            const bool answer = h.type == MessageType::Response || h.type == MessageType::Error ||
                                h.type == MessageType::Nak;
            if (answer && h.sequence == sequence && h.id == id) return std::pair{h, std::move(body)};
            if (h.type == MessageType::Publish && h.id == MessageId::TokenPassingPdu) {
                const Decoded d = DecodeOne(body, DecoderOptions{0, 255, true});
                if (d.ok()) {
                    if (published_.size() >= 64) published_.pop_front();
                    published_.push_back(d.frame);
                }
                if (waitingForPublished_) return std::nullopt;
            }
        }
        if (!net::WaitReadable(fd_, deadline)) return std::nullopt;
        std::uint8_t buf[2048];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) throw LinkError("receive from " + where_ + " failed: " + std::strerror(errno));
        if (n == 0) {
            if (settings_.transport == Transport::Udp) continue;
            open_ = false;
            throw LinkError(where_ + " closed the connection");
        }
        if (settings_.transport == Transport::Udp) pending_.clear();  // one datagram, one message
        pending_.insert(pending_.end(), buf, buf + n);
        if (settings_.transport == Transport::Udp && pending_.size() >= kHeaderSize) {
            // A datagram shorter than its byte count is dropped rather than waited for.
            try {
                if (DecodeHeader(pending_).byteCount > pending_.size()) pending_.clear();
            } catch (const Error&) {
                pending_.clear();
            }
        }
    }
}

std::pair<Header, Bytes> Client::Request(MessageId id, std::span<const std::uint8_t> body) {
    auto got = Exchange(id, body);
    if (got.first.type == MessageType::Error || got.first.type == MessageType::Nak) {
        throw LinkError(where_ + " answered with an error (" + ErrorText(got.first, got.second) + ")");
    }
    return got;
}

std::pair<Header, Bytes> Client::Exchange(MessageId id, std::span<const std::uint8_t> body) {
    if (fd_ < 0) throw LinkError("the session with " + where_ + " is closed");
    for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
        const Header h{kVersion, MessageType::Request, id, 0, ++sequence_, kHeaderSize};
        Send(EncodeMessage(h, body));
        if (auto got = Receive(id, h.sequence, net::Clock::now() + settings_.timeout)) return std::move(*got);
        // A TCP message is not lost: a retry there only helps a slow server; resend anyway.
    }
    throw LinkError("no answer from " + where_ + " after " + std::to_string(settings_.retries + 1) + " attempt(s) of " +
                    std::to_string(settings_.timeout.count()) + " ms");
}

void Client::KeepAlive() { Request(MessageId::KeepAlive, {}); }

std::optional<Frame> Client::Published(std::chrono::milliseconds wait) {
    if (published_.empty() && fd_ >= 0) {
        waitingForPublished_ = true;
        try {
            Receive(MessageId::TokenPassingPdu, 0, net::Clock::now() + wait);
        } catch (...) {
            waitingForPublished_ = false;
            throw;
        }
        waitingForPublished_ = false;
    }
    if (published_.empty()) return std::nullopt;
    Frame f = std::move(published_.front());
    published_.pop_front();
    return f;
}

Frame Client::Transact(const Frame& request) {
    const Bytes frame = Encode(request, 0);
    auto [h, body] = Exchange(MessageId::TokenPassingPdu, frame);
    if (h.type == MessageType::Nak) {
        // The server's word that no device answers the frame's address.
        throw LinkError("no device answers command " + std::to_string(request.command) + " at " +
                        request.address.ToString() + " on " + where_ + " (status " + std::to_string(h.status) + ")");
    }
    if (h.type == MessageType::Error) {
        throw LinkError(where_ + " answered with an error (" + ErrorText(h, body) + ")");
    }
    if (h.status != status::kSuccess) {
        throw LinkError(where_ + " could not pass the frame on (status " + std::to_string(h.status) + ")");
    }
    const Decoded d = DecodeOne(body, DecoderOptions{0, 255, true});
    if (!d.ok()) throw LinkError("reply from " + where_ + ": " + d.message);
    if (d.frame.type != FrameType::Ack) {
        throw LinkError("reply from " + where_ + " is a " + FrameTypeName(d.frame.type) +
                        " frame, not a device's reply (ACK)");
    }
    if (d.frame.command != request.command) {
        throw LinkError("reply from " + where_ + " is for command " + std::to_string(d.frame.command) + ", not " +
                        std::to_string(request.command));
    }
    if (!d.frame.address.SameDevice(request.address)) {
        throw LinkError("reply from " + where_ + " comes from " + d.frame.address.ToString() + ", not " +
                        request.address.ToString());
    }
    return d.frame;
}

}  // namespace hart::ip
