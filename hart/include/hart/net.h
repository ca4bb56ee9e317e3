#pragma once
// Small socket helpers for the HART-IP client and server.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include <netinet/in.h>

#include "hart/frame.h"

namespace hart::net {

// Owns a file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& o) noexcept : fd_(o.Release()) {}
    Fd& operator=(Fd&& o) noexcept;
    int get() const { return fd_; }
    int Release();
    void Close();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// IPv4 address of a host name or dotted quad; Error when it does not resolve.
sockaddr_in Resolve(const std::string& host, std::uint16_t port);
std::string ToString(const sockaddr_in& addr);

using Clock = std::chrono::steady_clock;
// Waits until fd is readable or the deadline passes; false on timeout.
bool WaitReadable(int fd, Clock::time_point deadline);
// Writes everything (retrying short writes) until the deadline; false on failure or when
// the deadline passes first (errno ETIMEDOUT; what was written stays written). Sockets are
// written without SIGPIPE: a peer that went away is a failure, not a signal.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline);

}  // namespace hart::net
