// Raw peers of the HART links for conformance tests: a HART-IP client or server that sends
// exactly the bytes a test gives and shows exactly what comes back, and a host on the
// serial line (a pseudo-terminal) doing the same with frames. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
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

// The socket address of a host and port, for tests that drive sockets themselves.
inline sockaddr_in SocketAddress(const std::string& host, std::uint16_t port) {
    const hart::net::Address a = hart::net::Resolve(host, port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(a.port);
    addr.sin_addr.s_addr = htonl(a.ip);
    return addr;
}

// A HART-IP message of any version, type and id, with its byte count computed.
inline hart::Bytes Message(hart::ip::MessageType type, std::uint8_t id, std::uint16_t sequence, hart::Bytes body = {},
                           std::uint8_t version = 1, std::uint8_t status = 0) {
    const std::size_t total = hart::ip::kHeaderSize + body.size();
    // Built at its full size: GCC 12 at -O3 warns falsely (array-bounds) when the body is
    // inserted after a header of eight bytes.
    hart::Bytes out(total);
    const std::uint8_t header[] = {version,
                                   static_cast<std::uint8_t>(type),
                                   id,
                                   status,
                                   static_cast<std::uint8_t>(sequence >> 8),
                                   static_cast<std::uint8_t>(sequence),
                                   static_cast<std::uint8_t>(total >> 8),
                                   static_cast<std::uint8_t>(total)};
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(sizeof header));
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
        fd_ = hart::net::Fd(::socket(AF_INET, (udp_ ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
        const sockaddr_in addr = SocketAddress("127.0.0.1", port);
        connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    // An accepted connection (TCP).
    explicit RawClient(int fd) : udp_(false), connected_(true), fd_(fd) {}
    bool connected() const { return connected_; }
    int fd() const { return fd_.get(); }
    bool Send(const hart::Bytes& bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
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
            const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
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

// A host on the serial line: the terminal at `path` in raw mode, frames in and out.
class RawSerialHost {
public:
    explicit RawSerialHost(const std::string& path) {
        fd_ = hart::net::Fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd_) return;
        termios t{};
        ::tcgetattr(fd_.get(), &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_.get(), TCSANOW, &t);
    }
    bool open() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    // Writes what the line takes right now; the count written.
    std::size_t Write(const hart::Bytes& bytes) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // The frames (and decoding errors) that arrive within `wait`, stopping at the first
    // frame when `first` is set.
    std::vector<hart::Decoded> Read(std::chrono::milliseconds wait, bool first = true) {
        hart::Decoder decoder;
        std::vector<hart::Decoded> got;
        const auto deadline = hart::net::Clock::now() + wait;
        while (hart::net::WaitReadable(fd_.get(), deadline)) {
            std::uint8_t buf[512];
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n <= 0) continue;
            decoder.Feed(std::span(buf, static_cast<std::size_t>(n)), got);
            if (first && !got.empty()) break;
        }
        return got;
    }
    void Drain() {
        std::uint8_t buf[4096];
        while (::read(fd_.get(), buf, sizeof buf) > 0) {
        }
    }

private:
    hart::net::Fd fd_;
};

// A hostile or scripted HART-IP server on a free TCP port of 127.0.0.1: each connection is
// handed to `script` on the server's thread, one after another, until the server ends.
class ScriptedServer {
public:
    using Script = std::function<void(RawClient& peer)>;
    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listener_ = hart::net::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr = SocketAddress("127.0.0.1", 0);
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        ::listen(listener_.get(), 4);
        socklen_t len = sizeof addr;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (!hart::net::WaitReadable(listener_.get(), hart::net::Clock::now() + 50ms)) continue;
                const int c = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                RawClient peer(c);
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

// Makes the closing of a connection a reset instead of an orderly shutdown.
inline void Reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace testsupport
