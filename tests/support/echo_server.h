// An echo device behind the device side of hart::link, on a free port and served by its own
// thread, for the tests of the links: HART-IP everywhere, the serial line where the
// platform has pseudo-terminals.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "hart/frame.h"
#include "hart/hartip.h"
#include "hart/net.h"
#include "hart/server.h"

namespace hartecho {

using hart::Frame;
using hart::FrameType;
using namespace std::chrono_literals;

// The echo device's unique identifier.
constexpr std::uint64_t kEchoId = 0x2065000101;

// A device at polling address 0 that echoes the request data after two status bytes. It
// takes whatever the server hands it, the broadcast address included, so that what the
// server keeps from it shows.
inline std::optional<Frame> Echo(const Frame& request) {
    const bool mine = request.address.isLong ? (request.address.uniqueId == kEchoId || request.address.uniqueId == 0)
                                             : request.address.pollingAddress == 0;
    if (!mine) return std::nullopt;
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
    // A free port, and the pseudo-terminal where the platform has one.
    static hart::ServerOptions Options() {
        hart::ServerOptions o;
        o.port = 0;
        o.serial = hart::net::HasPseudoTerminals();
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

inline Frame Request(std::uint8_t command, hart::Bytes data = {}) {
    Frame f;
    f.address = command == 0 ? hart::Address::Short(0) : hart::Address::Long(kEchoId);
    f.command = command;
    f.data = std::move(data);
    return f;
}

inline hart::ip::ClientSettings Settings(hart::ip::Transport t) {
    hart::ip::ClientSettings s;
    s.transport = t;
    s.timeout = 5000ms;
    s.retries = 0;
    return s;
}

}  // namespace hartecho
