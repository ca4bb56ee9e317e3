// HART-IP messages sent to the server side: ddsim's device behind hart::Server, on a
// free port of 127.0.0.1, serving on a thread of its own. The first byte picks the
// transport; the rest is
//   TCP: the byte stream of one connection, sent at once; the client then closes its
//        side and reads until the server closes the connection;
//   UDP: datagrams, each a length byte and that many bytes, from one new socket; then a
//        session initiate from the same socket whose answer shows that the server read
//        everything before it, and a session close.
// The server must answer within a bounded time and keep serving: a hang or a server
// that stopped ends the run as a finding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/common.h"
#include "hart/hartip.h"
#include "hart/server.h"
#include "tools/ddsim/device.h"
#include "tools/online/description.h"

namespace {

// The longest a server may take to answer: far above what an answer takes (about a
// millisecond), so that a machine busy with other work does not pass for a hang, and below
// the 25 s after which libFuzzer reports the input itself as one.
constexpr int kWaitMs = 15000;
constexpr int kResendMs = 200;   // how long a UDP request waits before it is sent again

struct Simulator {
    ddonline::Description description;
    // A still clock: the same answers for the same input.
    ddsim::Device device{description, ddsim::MeterOptions{}, [] { return 0.0; }};
    std::unique_ptr<hart::Server> server;
    std::thread thread;
    std::atomic<bool> ended{false};
    std::string why;

    Simulator() {
        hart::ServerOptions options;
        options.port = 0;
        options.serial = false;
        options.maxInactivityMs = 60000;
        server = std::make_unique<hart::Server>(options, [this](const hart::Frame& f) { return device.Answer(f); });
        thread = std::thread([this] {
            try {
                server->Run();
            } catch (const std::exception& e) {
                why = e.what();
            }
            ended = true;
        });
    }
};

Simulator& Sim() {
    static Simulator* sim = new Simulator;  // serves for the whole run
    return *sim;
}

sockaddr_in Address() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Sim().server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void CheckServing() {
    if (Sim().ended) fuzz::Fail("fuzz_hartip_server", "the server stopped: " + Sim().why);
}

void OverTcp(const std::uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Address();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        CheckServing();
        fuzz::Fail("fuzz_hartip_server", std::string("cannot connect: ") + std::strerror(errno));
    }
    // Sent in one go; the server may close early (a bad header), so errors are fine.
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::uint8_t buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            CheckServing();
            fuzz::Fail("fuzz_hartip_server", "the server neither answered nor closed a TCP connection within 15 s");
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;  // closed (or reset)
    }
    ::close(fd);
    CheckServing();
}

// Sends a request and waits for the response with its sequence number. UDP may lose the
// request (a burst of datagrams fills the server's receive buffer before it reads them),
// so the request is sent again, as a client does, until the answer comes.
void Exchange(int fd, hart::ip::MessageId id, std::uint16_t sequence, const hart::Bytes& body) {
    using Clock = std::chrono::steady_clock;
    const hart::ip::Header h{hart::ip::kVersion, hart::ip::MessageType::Request, id, 0, sequence, hart::ip::kHeaderSize};
    const hart::Bytes message = hart::ip::EncodeMessage(h, body);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    auto resend = Clock::now();
    std::uint8_t buf[4096];
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            CheckServing();
            fuzz::Fail("fuzz_hartip_server", "no UDP answer to a session message within 15 s");
        }
        if (now >= resend) {
            ::send(fd, message.data(), message.size(), 0);
            resend = now + std::chrono::milliseconds(kResendMs);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline, resend) - now);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Answers to the fuzzed datagrams may still be on their way: read up to ours.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n >= static_cast<ssize_t>(hart::ip::kHeaderSize) && ((buf[4] << 8) | buf[5]) == sequence) return;
    }
}

void OverUdp(const std::uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Address();
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        ::send(fd, data + at + 1, length, 0);
        at += 1 + length;
        // Drain what came back so far; answers are not checked.
        std::uint8_t buf[4096];
        while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
    Exchange(fd, hart::ip::MessageId::SessionInitiate, 0xFFF0, hart::ip::EncodeSessionParams({1, 60000}));
    Exchange(fd, hart::ip::MessageId::SessionClose, 0xFFF1, {});
    ::close(fd);
    CheckServing();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Sim();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) OverUdp(data + 1, size - 1);
    else OverTcp(data + 1, size - 1);
    return 0;
}
