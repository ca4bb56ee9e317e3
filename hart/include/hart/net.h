#pragma once
// Small socket helpers for the HART-IP client and server. The operating system's calls live
// in one back end per platform (net_posix.cpp, net_win.cpp); this interface is the same on
// every platform.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"

namespace hart::net {

// A socket, or on POSIX any descriptor (a pseudo-terminal).
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Closes a handle.
void CloseHandle(Handle h);

// Owns a handle.
class Fd {
public:
    Fd() = default;
    explicit Fd(Handle fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& o) noexcept : fd_(o.Release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Handle get() const { return fd_; }
    Handle Release();
    void Close();
    explicit operator bool() const { return fd_ != kNoHandle; }

private:
    Handle fd_ = kNoHandle;
};

// An IPv4 address and port, both in host byte order.
struct Address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    auto operator<=>(const Address&) const = default;
};

// IPv4 address of a host name or dotted quad; Error when it does not resolve.
Address Resolve(const std::string& host, std::uint16_t port);
std::string ToString(const Address& addr);

// The last socket error of this thread, and its text.
int LastError();
std::string ErrorText(int error);
// Whether an error only means "try again" (would block, interrupted).
bool Transient(int error);

using Clock = std::chrono::steady_clock;
// Waits until fd is readable or the deadline passes; false on timeout.
bool WaitReadable(Handle fd, Clock::time_point deadline);
// Writes everything (retrying short writes) until the deadline; false on failure or when
// the deadline passes first (LastError() then tells a timeout; what was written stays
// written). Sockets are written without SIGPIPE: a peer that went away is a failure, not a
// signal.
bool WriteAll(Handle fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline);

// A non-blocking client socket (TCP or UDP) connected to `addr` within `timeout`; throws
// LinkError naming `where` otherwise. TCP sockets send without delay (no Nagle).
Fd Connect(const Address& addr, bool tcp, std::chrono::milliseconds timeout, const std::string& where);
// Bytes received: > 0 the count, 0 a closed connection (or an empty datagram), < 0 an error
// (LastError()).
long Receive(Handle fd, std::uint8_t* buf, std::size_t size);
long ReceiveFrom(Handle fd, std::uint8_t* buf, std::size_t size, Address& from);
// One datagram, best effort.
void SendTo(Handle fd, std::span<const std::uint8_t> bytes, const Address& to);

// A non-blocking TCP listener (address reused) and a non-blocking UDP socket bound to
// `addr`; Error on failure.
Fd Listen(const Address& addr, int backlog);
Fd BindUdp(const Address& addr);
Address LocalAddress(Handle fd);
// An accepted connection, non-blocking and without delay; an empty Fd with `error` set when
// none was accepted.
Fd Accept(Handle listener, int& error);
// Whether an accept error is passing (nothing queued any more, interrupted, aborted) rather
// than a shortage of descriptors or memory.
bool AcceptTransient(int error);

// Waits for any of `handles` (kNoHandle ones are ignored) to become readable or to fail,
// for at most `timeoutMs`; `ready[i]` tells which. False on a lasting failure of the wait.
bool Poll(const std::vector<Handle>& handles, std::vector<bool>& ready, long long timeoutMs);

// Wakes a thread waiting in Poll from another thread.
class Waker {
public:
    Waker();  // Error when it cannot be made
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    Handle handle() const;  // readable after Wake
    void Wake();
    void Drain();

private:
    Handle read_ = kNoHandle, write_ = kNoHandle;
};

// A pseudo-terminal for a simulated serial line: the master end (non-blocking) and the
// other end held open in raw mode; returns its path. Error where the platform has none.
std::string OpenPseudoTerminal(Fd& master, Fd& other);
// Reads what a descriptor (the pseudo-terminal's master) holds; <= 0 when nothing.
long ReadSome(Handle fd, std::uint8_t* buf, std::size_t size);
// Discards what waits unread on a terminal.
void FlushInput(Handle fd);
// Whether this platform has pseudo-terminals (a simulated serial line).
bool HasPseudoTerminals();
// A peer that went away fails a write instead of ending the process (SIGPIPE ignored).
void IgnoreBrokenPipes();

}  // namespace hart::net
