// HART-IP replies the client side receives: hart::ip::Client against a server of this
// target that answers with the fuzzed bytes. The first byte picks the transport; the
// rest is
//   TCP: the byte stream the server sends once the client's first request arrives; then
//        the server closes its side;
//   UDP: datagrams, each a length byte and that many bytes; the server answers each
//        request the client sends with the next datagram.
// The client initiates its session, sends command 0 and a keep-alive, and closes. It may
// only succeed or fail with hart::Error (a link error) - within its bounded wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz/common.h"
#include "hart/hartip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FakeServer {
public:
    FakeServer() {
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(tcp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(tcp_, 8) != 0) {
            fuzz::Fail("fuzz_hartip_client", "cannot listen");
        }
        socklen_t len = sizeof addr;
        ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (::bind(udp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            fuzz::Fail("fuzz_hartip_client", "cannot bind UDP");
        }
        std::thread([this] { Serve(); }).detach();
    }

    std::uint16_t port() const { return port_; }

    void Script(Bytes stream, std::vector<Bytes> datagrams) {
        std::lock_guard lock(mutex_);
        stream_ = std::move(stream);
        datagrams_ = std::move(datagrams);
        next_ = 0;
    }

private:
    void Serve() {
        for (;;) {
            pollfd p[2] = {{tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0) continue;
            if (p[0].revents & POLLIN) ServeTcp();
            if (p[1].revents & POLLIN) ServeUdp();
        }
    }

    void ServeTcp() {
        const int c = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        Bytes stream;
        {
            std::lock_guard lock(mutex_);
            stream = stream_;
        }
        std::uint8_t buf[4096];
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) > 0) (void)::recv(c, buf, sizeof buf, 0);  // the first request
        std::size_t sent = 0;
        while (sent < stream.size()) {
            const ssize_t n = ::send(c, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(c, SHUT_WR);
        while (::poll(&p, 1, 2000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }

    void ServeUdp() {
        std::uint8_t buf[4096];
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len) < 0) return;
        Bytes datagram;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= datagrams_.size()) return;
            datagram = datagrams_[next_++];
        }
        ::sendto(udp_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    }

    int tcp_ = -1, udp_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    Bytes stream_;
    std::vector<Bytes> datagrams_;
    std::size_t next_ = 0;
};

FakeServer& Server() {
    static FakeServer* server = new FakeServer;  // serves for the whole run
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool udp = data[0] & 1;
    if (udp) {
        std::vector<Bytes> datagrams;
        for (std::size_t at = 1; at < size;) {
            const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
            datagrams.emplace_back(data + at + 1, data + at + 1 + length);
            at += 1 + length;
        }
        Server().Script({}, std::move(datagrams));
    } else {
        Server().Script(Bytes(data + 1, data + size), {});
    }
    hart::ip::ClientSettings settings;
    settings.transport = udp ? hart::ip::Transport::Udp : hart::ip::Transport::Tcp;
    settings.timeout = std::chrono::milliseconds(udp ? 20 : 2000);
    settings.retries = 0;
    try {
        hart::ip::Client client("127.0.0.1", Server().port(), settings);
        hart::Frame request;
        request.address = hart::Address::Short(0);
        request.command = 0;
        (void)client.Transact(request);
        client.KeepAlive();
    } catch (const hart::Error&) {
        // refused, unanswered, closed or malformed: a link error, as ddhost reports it
    }
    return 0;
}
