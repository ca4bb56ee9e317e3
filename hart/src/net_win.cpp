// Socket helpers: the Windows back end (Winsock).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "hart/link.h"
#include "hart/net.h"

namespace hart::net {
namespace {
SOCKET ToSocket(Handle h) { return static_cast<SOCKET>(h); }
// INVALID_SOCKET maps to kNoHandle, so the resulting Fd tests as empty.
Handle FromSocket(SOCKET s) { return s == INVALID_SOCKET ? kNoHandle : static_cast<Handle>(s); }

// Winsock starts once per process, before the first socket.
void Startup() {
    // call_once runs WSAStartup once across threads. If the lambda throws, the flag stays unset
    // and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw Error("cannot start Winsock");
    });
}

sockaddr_in ToSockaddr(const Address& a) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(a.port);
    addr.sin_addr.s_addr = htonl(a.ip);
    return addr;
}

Address FromSockaddr(const sockaddr_in& addr) { return Address{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)}; }

// FIONBIO with a nonzero value makes the socket non-blocking.
void NonBlocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

void NoDelay(SOCKET s) {
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes, as SOCK_CLOEXEC does on
// POSIX. A failed socket call yields an empty Fd.
Fd NewSocket(int type) {
    Startup();
    const SOCKET s = ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return Fd(FromSocket(s));
}

// Reads the last error first, so it must be called before any other Winsock call can change that
// error.
std::string Failed(const std::string& what) { return what + ": " + ErrorText(LastError()); }
}  // namespace

void CloseHandle(Handle h) {
    if (h != kNoHandle) ::closesocket(ToSocket(h));
}

// Winsock must be started before inet_pton or getaddrinfo is used.
Address Resolve(const std::string& host, std::uint16_t port) {
    Startup();
    in_addr in{};
    if (::inet_pton(AF_INET, host.c_str(), &in) == 1) return Address{ntohl(in.s_addr), port};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) throw Error("cannot resolve host \"" + host + "\": " + ErrorText(rc));
    const Address a{ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr), port};
    ::freeaddrinfo(res);
    return a;
}

int LastError() { return ::WSAGetLastError(); }

// Asks the system for the message text in UTF-16 and converts it to UTF-8. It strips trailing line
// breaks, spaces and a final period. A code with no text gives "error N".
std::string ErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
    }
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) out = "error " + std::to_string(error);
    return out;
}

// Only these two codes mean "try again"; anything else is a real failure.
bool Transient(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

// Returns false only at the deadline. The remaining time is recomputed after each WSAEINTR.
bool WaitReadable(Handle fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        WSAPOLLFD p{ToSocket(fd), POLLRDNORM, 0};
        const int rc = ::WSAPoll(&p, 1, static_cast<INT>(left));
        if (rc > 0) return true;
        if (rc < 0 && ::WSAGetLastError() != WSAEINTR) return true;  // let the read report the error
    }
}

// A non-blocking send may take only part of the data, so the loop continues with the rest. On
// WSAEWOULDBLOCK it waits for writability until the deadline; once the deadline passes, the last
// error is set to WSAETIMEDOUT.
bool WriteAll(Handle fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = ::send(ToSocket(fd), reinterpret_cast<const char*>(bytes.data() + done),
                             static_cast<int>(bytes.size() - done), 0);
        if (n == SOCKET_ERROR) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR) continue;
            if (error != WSAEWOULDBLOCK) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::WSASetLastError(WSAETIMEDOUT);
                return false;
            }
            WSAPOLLFD p{ToSocket(fd), POLLWRNORM, 0};
            ::WSAPoll(&p, 1, static_cast<INT>(left));
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Fd Connect(const Address& a, bool tcp, std::chrono::milliseconds timeout, const std::string& where) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd = NewSocket(tcp ? SOCK_STREAM : SOCK_DGRAM);
    if (!fd) throw LinkError(Failed("cannot create a socket"));
    // Connect without blocking longer than the timeout.
    NonBlocking(ToSocket(fd.get()));
    if (::connect(ToSocket(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A non-blocking connect that is still in progress reports WSAEWOULDBLOCK.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) throw LinkError(Failed("cannot connect to " + where));
        // A refused connection shows as an error event, not as writable.
        WSAPOLLFD p{ToSocket(fd.get()), POLLWRNORM, 0};
        if (::WSAPoll(&p, 1, static_cast<INT>(timeout.count())) <= 0) {
            throw LinkError("no connection to " + where + " within " + std::to_string(timeout.count()) + " ms");
        }
        int err = 0;
        int len = sizeof err;
        ::getsockopt(ToSocket(fd.get()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        // SO_ERROR can read 0 even then, so an error or hangup event alone counts as
        // WSAECONNREFUSED.
        if (err == 0 && (p.revents & (POLLERR | POLLHUP))) err = WSAECONNREFUSED;
        if (err != 0) throw LinkError("cannot connect to " + where + ": " + ErrorText(err));
    }
    if (tcp) NoDelay(ToSocket(fd.get()));
    return fd;
}

long Receive(Handle fd, std::uint8_t* buf, std::size_t size) {
    const int n = ::recv(ToSocket(fd), reinterpret_cast<char*>(buf), static_cast<int>(size), 0);
    // A datagram answered by "port unreachable" reports a reset: the UDP client waits on
    // as it does where the system stays silent.
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAECONNRESET) {
        // Only a datagram socket gets the rewritten error; on a TCP socket WSAECONNRESET stays as
        // it is.
        int type = 0;
        int len = sizeof type;
        ::getsockopt(ToSocket(fd), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len);
        // WSAEWOULDBLOCK is a code Transient treats as "try again".
        if (type == SOCK_DGRAM) ::WSASetLastError(WSAEWOULDBLOCK);
    }
    return n;
}

// from is filled even when recvfrom fails; in that case it holds the zeroed peer.
long ReceiveFrom(Handle fd, std::uint8_t* buf, std::size_t size, Address& from) {
    sockaddr_in peer{};
    int len = sizeof peer;
    const int n = ::recvfrom(ToSocket(fd), reinterpret_cast<char*>(buf), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(&peer), &len);
    from = FromSockaddr(peer);
    return n;
}

void SendTo(Handle fd, std::span<const std::uint8_t> bytes, const Address& to) {
    const sockaddr_in peer = ToSockaddr(to);
    ::sendto(ToSocket(fd), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
             reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

// The listener is non-blocking, so Accept returns at once.
Fd Listen(const Address& a, int backlog) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd = NewSocket(SOCK_STREAM);
    if (!fd) throw Error(Failed("cannot create a socket"));
    NonBlocking(ToSocket(fd.get()));
    // Windows lets SO_REUSEADDR take a port another program holds: one listener per port.
    BOOL one = TRUE;
    ::setsockopt(ToSocket(fd.get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    if (::bind(ToSocket(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw Error(Failed("cannot bind TCP " + ToString(a)));
    }
    if (::listen(ToSocket(fd.get()), backlog) != 0) throw Error(Failed("listen"));
    return fd;
}

Fd BindUdp(const Address& a) {
    const sockaddr_in addr = ToSockaddr(a);
    Fd fd = NewSocket(SOCK_DGRAM);
    if (!fd) throw Error(Failed("cannot create a socket"));
    NonBlocking(ToSocket(fd.get()));
    if (::bind(ToSocket(fd.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw Error(Failed("cannot bind UDP " + ToString(a)));
    }
    // A client gone away makes its port unreachable; that must not fail the next receive.
    BOOL off = FALSE;
    // SIO_UDP_CONNRESET set to FALSE stops this bound socket from reporting an ICMP
    // port-unreachable as WSAECONNRESET. Receive handles the same case for other datagram sockets.
    DWORD returned = 0;
    ::WSAIoctl(ToSocket(fd.get()), SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &returned, nullptr, nullptr);
    return fd;
}

Address LocalAddress(Handle fd) {
    sockaddr_in bound{};
    int len = sizeof bound;
    ::getsockname(ToSocket(fd), reinterpret_cast<sockaddr*>(&bound), &len);
    return FromSockaddr(bound);
}

// Unlike accept4, accept takes no flags. Inheritance, non-blocking mode and TCP_NODELAY are
// therefore set on the new socket afterwards.
Fd Accept(Handle listener, int& error) {
    const SOCKET c = ::accept(ToSocket(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return Fd();
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    NonBlocking(c);
    NoDelay(c);
    return Fd(FromSocket(c));
}

// WSAECONNRESET here means a client reset the connection before it was accepted.
bool AcceptTransient(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET; }

bool Poll(const std::vector<Handle>& handles, std::vector<bool>& ready, long long timeoutMs) {
    // WSAPoll takes no placeholder entries: the ignored handles are left out.
    std::vector<WSAPOLLFD> fds;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] == kNoHandle) continue;
        fds.push_back({ToSocket(handles[i]), POLLRDNORM, 0});
        index.push_back(i);
    }
    ready.assign(handles.size(), false);
    // The timeout is clamped to 0..0x7FFFFFFF ms, so a negative timeout means no wait and a huge
    // one does not wrap.
    const INT wait = static_cast<INT>(std::clamp<long long>(timeoutMs, 0, 0x7FFFFFFF));
    // With no handle to watch, the call only sleeps for the timeout and reports nothing ready.
    if (fds.empty()) {
        ::Sleep(static_cast<DWORD>(wait));
        return true;
    }
    const int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
    if (rc == SOCKET_ERROR) return ::WSAGetLastError() == WSAEINTR;
    // index maps each polled entry back to its position in handles: for handles {A, none, B}, the
    // results for A and B set ready[0] and ready[2].
    for (std::size_t k = 0; k < fds.size(); ++k) ready[index[k]] = fds[k].revents != 0;
    return true;
}

// A datagram socket on the loopback interface that sends to itself.
Waker::Waker() {
    Fd r = BindUdp(Address{0x7F000001u, 0});
    Fd w = NewSocket(SOCK_DGRAM);
    if (!w) throw Error(Failed("cannot create a socket"));
    const sockaddr_in to = ToSockaddr(LocalAddress(r.get()));
    if (::connect(ToSocket(w.get()), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        throw Error(Failed("cannot connect the wake-up socket"));
    }
    read_ = r.Release();
    write_ = w.Release();
}

Waker::~Waker() {
    CloseHandle(read_);
    CloseHandle(write_);
}

Handle Waker::handle() const { return read_; }

// A failed send is ignored, because datagrams already queued still wake the poll.
void Waker::Wake() {
    const char c = 1;
    ::send(ToSocket(write_), &c, 1, 0);
}

// Reads until recv fails, which on this non-blocking socket happens once no datagram is left.
void Waker::Drain() {
    char buf[16];
    while (::recv(ToSocket(read_), buf, sizeof buf, 0) > 0) {
    }
}

std::string OpenPseudoTerminal(Fd&, Fd&) {
    throw Error("a simulated serial line needs a pseudo-terminal, which Windows does not have "
                "(serve HART-IP only, or connect a COM port pair)");
}

// Always fails, since there is no pseudo-terminal to read from.
long ReadSome(Handle, std::uint8_t*, std::size_t) { return -1; }

void FlushInput(Handle) {}

bool HasPseudoTerminals() { return false; }

void IgnoreBrokenPipes() {}  // Winsock raises no signal

}  // namespace hart::net
