// Raw peers of the HART-IP links for conformance tests: a HART-IP client or server that
// sends exactly the bytes a test gives and shows exactly what comes back (sockets through
// hart/net.h only, so that they work on Windows too; the host on a serial line is in
// raw_serial_host.h). Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hart/frame.h"
#include "hart/hartip.h"
#include "hart/net.h"

namespace testsupport {

using namespace std::chrono_literals;

// A HART-IP message of any version, type and id, with its byte count computed.
inline hart::Bytes Message(hart::ip::MessageType type, std::uint8_t id, std::uint16_t sequence, hart::Bytes body = {},
                           std::uint8_t version = 1, std::uint8_t status = 0) {
    const std::size_t total = hart::ip::kHeaderSize + body.size();
    // Byte by byte: GCC 12 warns falsely (array-bounds) when the body is copied or inserted
    // after a header of eight bytes, at -O3 and with MinGW at -O1.
    const std::uint8_t header[] = {version,
                                   static_cast<std::uint8_t>(type),
                                   id,
                                   status,
                                   static_cast<std::uint8_t>(sequence >> 8),
                                   static_cast<std::uint8_t>(sequence),
                                   static_cast<std::uint8_t>(total >> 8),
                                   static_cast<std::uint8_t>(total)};
    hart::Bytes out;
    out.reserve(total);
    for (std::uint8_t b : header) out.push_back(b);
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

inline hart::Bytes Request(hart::ip::MessageId id, std::uint16_t sequence, hart::Bytes body = {}) {
    return Message(hart::ip::MessageType::Request, static_cast<std::uint8_t>(id), sequence, std::move(body));
}

inline hart::Bytes Initiate(std::uint16_t sequence, std::uint8_t masterType = 1, std::uint32_t timerMs = 60000) {
    return Request(hart::ip::MessageId::SessionInitiate, sequence, hart::ip::EncodeSessionParams({masterType, timerMs}));
}

// A message as received: the header's bytes as they are (any version) and the body.
struct RawMessage {
    std::uint8_t version = 0;
    hart::ip::MessageType type{};
    std::uint8_t id = 0;
    std::uint8_t status = 0;
    std::uint16_t sequence = 0;
    hart::Bytes body;
};

// A HART-IP client socket that speaks raw bytes.
class RawClient {
public:
    RawClient(hart::ip::Transport t, std::uint16_t port) : udp_(t == hart::ip::Transport::Udp) {
        try {
            fd_ = hart::net::Connect(hart::net::Resolve("127.0.0.1", port), !udp_, 5000ms, "127.0.0.1");
            connected_ = true;
        } catch (const std::exception&) {
            connected_ = false;
        }
    }
    // An accepted connection (TCP).
    explicit RawClient(hart::net::Fd fd) : udp_(false), connected_(true), fd_(std::move(fd)) {}
    bool connected() const { return connected_; }
    hart::net::Handle fd() const { return fd_.get(); }
    // The whole message within `wait`.
    bool Send(const hart::Bytes& bytes, std::chrono::milliseconds wait = 5000ms) {
        return hart::net::WriteAll(fd_.get(), bytes, hart::net::Clock::now() + wait);
    }
    // The next whole message within `wait`; nullopt on silence or a closed connection.
    std::optional<RawMessage> Receive(std::chrono::milliseconds wait = 5000ms) {
        const auto deadline = hart::net::Clock::now() + wait;
        for (;;) {
            if (pending_.size() >= hart::ip::kHeaderSize) {
                const std::size_t count = (pending_[6] << 8) | pending_[7];
                if (count >= hart::ip::kHeaderSize && pending_.size() >= count) {
                    RawMessage m{pending_[0], static_cast<hart::ip::MessageType>(pending_[1]), pending_[2], pending_[3],
                                 static_cast<std::uint16_t>((pending_[4] << 8) | pending_[5]),
                                 hart::Bytes(pending_.begin() + hart::ip::kHeaderSize, pending_.begin() + count)};
                    pending_.erase(pending_.begin(), pending_.begin() + count);
                    return m;
                }
            }
            if (!hart::net::WaitReadable(fd_.get(), deadline)) return std::nullopt;
            std::uint8_t buf[2048];
            const long n = hart::net::Receive(fd_.get(), buf, sizeof buf);
            if (n < 0 && hart::net::Transient(hart::net::LastError())) continue;
            if (n <= 0) {
                closed_ = true;
                return std::nullopt;
            }
            if (udp_) pending_.clear();
            pending_.insert(pending_.end(), buf, buf + n);
        }
    }
    // A request and its reply.
    std::optional<RawMessage> Ask(const hart::Bytes& message, std::chrono::milliseconds wait = 5000ms) {
        if (!Send(message)) return std::nullopt;
        return Receive(wait);
    }
    // True when the server closed the connection within `wait` (TCP).
    bool ClosedWithin(std::chrono::milliseconds wait) {
        const auto deadline = hart::net::Clock::now() + wait;
        while (!closed_ && hart::net::Clock::now() < deadline) {
            if (!Receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - hart::net::Clock::now()))) {
                if (closed_) break;
            }
        }
        return closed_;
    }

private:
    bool udp_;
    bool connected_ = false;
    bool closed_ = false;
    hart::net::Fd fd_;
    hart::Bytes pending_;
};

// A hostile or scripted HART-IP server on a free TCP port of 127.0.0.1: each connection is
// handed to `script` on the server's thread, one after another, until the server ends.
class ScriptedServer {
public:
    using Script = std::function<void(RawClient& peer)>;
    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listener_ = hart::net::Listen(hart::net::Resolve("127.0.0.1", 0), 4);
        port_ = hart::net::LocalAddress(listener_.get()).port;
        thread_ = std::thread([this] {
            while (!stop_) {
                if (!hart::net::WaitReadable(listener_.get(), hart::net::Clock::now() + 50ms)) continue;
                int error = 0;
                hart::net::Fd c = hart::net::Accept(listener_.get(), error);
                if (!c) continue;
                RawClient peer(std::move(c));
                script_(peer);
            }
        });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    Script script_;
    hart::net::Fd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
