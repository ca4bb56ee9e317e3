// Socket helpers: the POSIX back end.
#include "hart/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "hart/link.h"

namespace hart::net {
namespace {
int ToFd(Handle h) { return static_cast<int>(h); }

// Address keeps the IP and port in host byte order. They are converted to network order here and
// back in FromSockaddr.
sockaddr_in ToSockaddr(const Address& a) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(a.port);
    addr.sin_addr.s_addr = htonl(a.ip);
    return addr;
}

Address FromSockaddr(const sockaddr_in& addr) { return Address{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)}; }

// Adds O_NONBLOCK and keeps the descriptor's other status flags.
void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

// Negative handles are skipped.
void CloseHandle(Handle h) {
    if (h >= 0) ::close(ToFd(h));
}

// Dotted-quad text is parsed directly, without a lookup. Anything else goes to getaddrinfo,
// limited to IPv4, and the first result is used.
Address Resolve(const std::string& host, std::uint16_t port) {
    in_addr in{};
    if (::inet_pton(AF_INET, host.c_str(), &in) == 1) return Address{ntohl(in.s_addr), port};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) throw Error("cannot resolve host \"" + host + "\": " + ::gai_strerror(rc));
    const Address a{ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr), port};
    ::freeaddrinfo(res);
    return a;
}

int LastError() { return errno; }
std::string ErrorText(int error) { return std::strerror(error); }
// These errors mean "try again" rather than a failure.
bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Returns false only when the deadline passes. After each EINTR the remaining time is recomputed,
// so interrupts never stretch the wait past the deadline.
bool WaitReadable(Handle fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ToFd(fd), POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return true;  // let the read report the error
    }
}

bool WriteAll(Handle h, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    const int fd = ToFd(h);
    std::size_t done = 0;
    // send with MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The first ENOTSOCK switches
    // to plain write for a handle that is not a socket, and that choice holds for the rest of the
    // call.
    bool socket = true;
    while (done < bytes.size()) {
        ssize_t n = socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL) : -1;
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // EINTR retries at once. EAGAIN waits for writability until the deadline and then retries.
        // Any other error returns false with errno set, and a timeout sets errno to ETIMEDOUT.
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left));
            continue;
        }
        // A partial write advances done, so the next pass sends only the remainder.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a TCP or UDP socket and connects it within the timeout; for UDP, connect only fixes the
// peer. Failures throw LinkError naming where.
Fd Connect(const Address& a, bool tcp, std::chrono::milliseconds timeout, const std::string& where) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd(::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd) throw LinkError("cannot create a socket: " + std::string(std::strerror(errno)));
    // Connect without blocking longer than the timeout.
    NonBlocking(ToFd(fd.get()));
    // A non-blocking connect normally fails with EINPROGRESS. Writability then means the attempt
    // finished, and SO_ERROR tells whether it succeeded. A poll result of zero or less is reported
    // as a timeout.
    if (::connect(ToFd(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) throw LinkError("cannot connect to " + where + ": " + std::strerror(errno));
        pollfd p{ToFd(fd.get()), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            throw LinkError("no connection to " + where + " within " + std::to_string(timeout.count()) + " ms");
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(ToFd(fd.get()), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) throw LinkError("cannot connect to " + where + ": " + std::strerror(err));
    }
    // TCP_NODELAY sends small frames at once instead of holding them back to coalesce.
    if (tcp) {
        int one = 1;
        ::setsockopt(ToFd(fd.get()), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

long Receive(Handle fd, std::uint8_t* buf, std::size_t size) { return ::recv(ToFd(fd), buf, size, 0); }

long ReceiveFrom(Handle fd, std::uint8_t* buf, std::size_t size, Address& from) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const ssize_t n = ::recvfrom(ToFd(fd), buf, size, 0, reinterpret_cast<sockaddr*>(&peer), &len);
    from = FromSockaddr(peer);
    return n;
}

void SendTo(Handle fd, std::span<const std::uint8_t> bytes, const Address& to) {
    const sockaddr_in peer = ToSockaddr(to);
    ::sendto(ToFd(fd), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

// The listener is non-blocking, so Accept returns at once. SO_REUSEADDR lets the port be bound
// again while earlier connections linger in TIME_WAIT.
Fd Listen(const Address& a, int backlog) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int one = 1;
    ::setsockopt(ToFd(fd.get()), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(ToFd(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw Error(Errno("cannot bind TCP " + ToString(a)));
    }
    if (::listen(ToFd(fd.get()), backlog) != 0) throw Error(Errno("listen"));
    return fd;
}

Fd BindUdp(const Address& a) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::bind(ToFd(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw Error(Errno("cannot bind UDP " + ToString(a)));
    }
    return fd;
}

// Reports the bound address, such as the port the system chose for a bind to port 0.
Address LocalAddress(Handle fd) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(ToFd(fd), reinterpret_cast<sockaddr*>(&bound), &len);
    return FromSockaddr(bound);
}

// On failure this returns an empty Fd and puts errno in error. Accepted sockets are close-on-exec
// and non-blocking, with TCP_NODELAY set.
Fd Accept(Handle listener, int& error) {
    const int c = ::accept4(ToFd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
        error = errno;
        return Fd();
    }
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Fd(c);
}

// ECONNABORTED means a client left before it was accepted, which is no reason to stop listening.
bool AcceptTransient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

// ready[i] is true for any reported event, including error and hangup, so the caller's read sees
// the cause. Negative timeouts become 0. The call returns false only for a poll error other than
// EINTR.
bool Poll(const std::vector<Handle>& handles, std::vector<bool>& ready, long long timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(handles.size());
    for (Handle h : handles) fds.push_back({ToFd(h), POLLIN, 0});
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(timeoutMs, 0)));
    ready.assign(handles.size(), false);
    if (rc < 0) return errno == EINTR;
    for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
    return true;
}

// A self-pipe. Wake writes a byte so a Poll that includes handle() returns, and Drain empties the
// pipe before the next wait. Both ends are non-blocking, so neither call blocks on a full or empty
// pipe.
Waker::Waker() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw Error(Errno("pipe"));
    read_ = p[0];
    write_ = p[1];
}

Waker::~Waker() {
    CloseHandle(read_);
    CloseHandle(write_);
}

Handle Waker::handle() const { return read_; }

void Waker::Wake() {
    const char c = 1;
    // A failed write to a full pipe is ignored, because the unread bytes already wake the poll.
    [[maybe_unused]] ssize_t n = ::write(ToFd(write_), &c, 1);
}

void Waker::Drain() {
    char buf[16];
    while (::read(ToFd(read_), buf, sizeof buf) > 0) {
    }
}

// Opens a pseudo-terminal pair and returns the name of the other end. master ends up non-blocking.
std::string OpenPseudoTerminal(Fd& master, Fd& other) {
    master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(ToFd(master.get())) != 0 || ::unlockpt(ToFd(master.get())) != 0) {
        throw Error(Errno("cannot open a pseudo-terminal"));
    }
    char name[256] = {};
    if (::ptsname_r(ToFd(master.get()), name, sizeof name) != 0) throw Error(Errno("ptsname"));
    // Holding the other end open keeps the terminal alive between hosts; raw mode from the
    // start so that nothing is echoed or edited.
    other = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!other) throw Error(Errno(std::string("cannot open ") + name));
    termios t{};
    ::tcgetattr(ToFd(other.get()), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(ToFd(other.get()), TCSANOW, &t);
    NonBlocking(ToFd(master.get()));
    return name;
}

long ReadSome(Handle fd, std::uint8_t* buf, std::size_t size) { return ::read(ToFd(fd), buf, size); }

// Discards input that has been received but not yet read.
void FlushInput(Handle fd) { ::tcflush(ToFd(fd), TCIFLUSH); }

bool HasPseudoTerminals() { return true; }

// With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace hart::net
