// HART-IP client.
#include "hart/hartip.h"


#include "hart/net.h"

namespace hart::ip {

namespace {
// What an Error or NAK message says: an Error message's body holds an error code.
std::string ErrorText(const Header& h, const Bytes& body) {
    // An Error message with a body explains itself with its first byte; any other message, or an
    // empty body, falls back to the header status.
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
    const net::Address addr = net::Resolve(host, port);
    where_ = std::string(settings.transport == Transport::Tcp ? "hart-ip tcp " : "hart-ip udp ") + net::ToString(addr);
    net::Fd fd = net::Connect(addr, settings.transport == Transport::Tcp, settings.timeout, where_);
    // Released from the owning handle into the raw member, so the catch below must close it itself
    // if the session is refused.
    fd_ = fd.Release();
    try {
        const Bytes body = EncodeSessionParams(settings.session);
        auto [h, reply] = Request(MessageId::SessionInitiate, body);
        if (h.status != status::kSuccess && h.status != status::kSetToNearest) {
            throw LinkError(where_ + " refused the session (status " + std::to_string(h.status) + ")");
        }
        // A reply under 5 bytes carries no parameters, so the requested ones are taken as granted.
        granted_ = reply.size() >= 5 ? DecodeSessionParams(reply) : settings.session;
        // Set only once the session is accepted, so Close sends SessionClose only for a session
        // that is open.
        open_ = true;
    } catch (...) {
        net::CloseHandle(fd_);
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
    // Returns at once once the handle is closed, so repeated calls and the destructor do nothing
    // more.
    if (fd_ < 0) return;
    if (open_) {
        // Cleared before sending, so a failure along the way cannot lead to a second close
        // attempt.
        open_ = false;
        // Best effort: the server may already have closed the session or the connection.
        const Header h{kVersion, MessageType::Request, MessageId::SessionClose, 0, ++sequence_, kHeaderSize};
        // The wait for the close is capped at 1 s even when the timeout is longer.
        const auto deadline = net::Clock::now() + std::min(settings_.timeout, std::chrono::milliseconds(1000));
        if (net::WriteAll(fd_, EncodeMessage(h), deadline)) {
            try {
                Receive(h.id, h.sequence, deadline);
            } catch (const Error&) {
            }
        }
    }
    net::CloseHandle(fd_);
    fd_ = -1;
}

std::string Client::Describe() const { return where_; }

void Client::Send(const Bytes& message) {
    if (!net::WriteAll(fd_, message, net::Clock::now() + settings_.timeout)) {
        throw LinkError("send to " + where_ + " failed: " + net::ErrorText(net::LastError()));
    }
}

std::optional<std::pair<Header, Bytes>> Client::Receive(MessageId id, std::uint16_t sequence,
                                                       net::Clock::time_point deadline) {
    // Buffered bytes persist in pending_ across calls; returns the matching answer, or nullopt at
    // the deadline or, while Published waits, after a publish message.
    for (;;) {
        // A whole message already buffered?
        while (pending_.size() >= kHeaderSize) {
            const Header h = DecodeHeader(pending_);
            // A message is taken only once all its byte count is buffered; on TCP the rest arrives
            // in later reads.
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
                // A publish body is one frame with no preambles; frames that fail to decode are
                // dropped.
                const Decoded d = DecodeOne(body, DecoderOptions{0, 255, true});
                if (d.ok()) {
                    // The queue holds at most 64 frames; the oldest gives way.
                    if (published_.size() >= 64) published_.pop_front();
                    published_.push_back(d.frame);
                }
                if (waitingForPublished_) return std::nullopt;
            }
        }
        if (!net::WaitReadable(fd_, deadline)) return std::nullopt;
        std::uint8_t buf[2048];
        const long n = net::Receive(fd_, buf, sizeof buf);
        const int error = n < 0 ? net::LastError() : 0;
        // Transient receive errors retry until the deadline.
        if (n < 0 && net::Transient(error)) continue;
        if (n < 0) throw LinkError("receive from " + where_ + " failed: " + net::ErrorText(error));
        if (n == 0) {
            // An empty UDP datagram is ignored; a zero-length TCP read means the peer closed.
            if (settings_.transport == Transport::Udp) continue;
            open_ = false;
            throw LinkError(where_ + " closed the connection");
        }
        // Each datagram replaces the buffer, so a partial message is never joined with the next
        // datagram.
        if (settings_.transport == Transport::Udp) pending_.clear();  // one datagram, one message
        pending_.insert(pending_.end(), buf, buf + n);
        if (settings_.transport == Transport::Udp && pending_.size() >= kHeaderSize) {
            // A datagram shorter than its byte count is dropped rather than waited for.
            try {
                if (DecodeHeader(pending_).byteCount > pending_.size()) pending_.clear();
            } catch (const Error&) {
                // A header that fails to decode throws the datagram away.
                pending_.clear();
            }
        }
    }
}

std::pair<Header, Bytes> Client::Request(MessageId id, std::span<const std::uint8_t> body) {
    auto got = Exchange(id, body);
    // Request turns Error and NAK into exceptions; Exchange returns them so Transact can tell them
    // apart.
    if (got.first.type == MessageType::Error || got.first.type == MessageType::Nak) {
        throw LinkError(where_ + " answered with an error (" + ErrorText(got.first, got.second) + ")");
    }
    return got;
}

std::pair<Header, Bytes> Client::Exchange(MessageId id, std::span<const std::uint8_t> body) {
    if (fd_ < 0) throw LinkError("the session with " + where_ + " is closed");
    // There are retries + 1 attempts, each with a new sequence number, so a late answer to an
    // earlier attempt is passed over as stale.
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
    // The socket is read only when nothing is queued; waitingForPublished_ makes Receive return on
    // the first publish message instead of waiting for a matching answer.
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

Subscription Client::AskSubscription(const Address& server, std::uint16_t command, const Subscription& s) {
    // The request goes through Transact, so NAK, error status, bad frames and mismatched replies
    // are already LinkErrors here.
    const Frame reply = Transact(SubscriptionRequest(server, command, s));
    SubscriptionAnswer a;
    try {
        a = DecodeSubscriptionReply(reply, command);
    } catch (const Error& e) {
        // Decode failures are rethrown with the session's location.
        throw LinkError(where_ + ": " + e.what());
    }
    // No subscription in the answer means a refusal; a code with bit 7 set is spelled out as
    // communication errors.
    if (!a.subscription) {
        const std::string what = command == kWriteSubscription ? "write" : "read";
        throw LinkError(where_ + " refused the " + what + " subscription (command " + std::to_string(command) +
                        ") with response code " + std::to_string(a.code) +
                        (a.code & 0x80 ? " (" + CommunicationErrorText(a.code) + ")" : std::string()));
    }
    return *a.subscription;
}

Subscription Client::WriteSubscription(const Address& server, const Subscription& s) {
    return AskSubscription(server, kWriteSubscription, s);
}

Subscription Client::ReadSubscription(const Address& server, std::uint64_t uniqueId) {
    // The flags are 0 since a read request carries none.
    return AskSubscription(server, kReadSubscription, {uniqueId, 0});
}

void Client::Subscribe(const Address& device, bool on) {
    const std::uint16_t wanted = on ? subscription::kProcessData : 0;
    // The unique id comes from the device's own address, which also serves as the frame's
    // destination.
    const Subscription granted = WriteSubscription(device, {device.uniqueId, wanted});
    // Only the process-data bit is compared: subscribing with a granted 0, answered with code 8,
    // reports "does not publish".
    if ((granted.flags & subscription::kProcessData) != wanted) {
        throw LinkError(where_ + (on ? " does not publish" : " keeps publishing") + " the burst messages of " +
                        device.ToString() + " to this session");
    }
}

Frame Client::Transact(const Frame& request) {
    // Zero preambles, since the frame travels inside a HART-IP message.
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
    // Any nonzero status, set-to-nearest included, is treated as a failure to forward the frame.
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
    // The reply must come from the same short polling address or the same long unique id; the
    // master and burst flags are not compared.
    if (!d.frame.address.SameDevice(request.address)) {
        throw LinkError("reply from " + where_ + " comes from " + d.frame.address.ToString() + ", not " +
                        request.address.ToString());
    }
    return d.frame;
}

}  // namespace hart::ip
