#pragma once
// The device side of the links: a HART-IP server (TCP and UDP on one port) and a
// pseudo-terminal, both answering frames through one handler on one thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hart/frame.h"

namespace hart {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 5094;          // 0: a free port
    bool serial = true;                 // open a pseudo-terminal
    std::uint32_t maxInactivityMs = 600000;  // the longest inactivity timer granted
    std::uint32_t handshakeMs = 10000;  // a TCP connection must initiate its session within this
    std::size_t maxSessions = 16;
    int responsePreambles = 5;          // on the serial line
    // The longest silence inside a frame on the serial line before the frame is abandoned.
    // A line allows one character time (9.2 ms at 1200 bit/s); a pseudo-terminal has no line
    // timing and a busy machine delays bytes, so a few character times are allowed.
    std::uint32_t serialGapMs = 50;

    // For testing hosts: sees the bytes of every reply before they are sent, and may
    // change them (a flipped bit makes a checksum error).
    std::function<void(Bytes& reply)> tamper;
    // For testing hosts: a request for which this says true gets no answer at all (over
    // HART-IP neither; unlike a frame no device answers, which is refused at once).
    std::function<bool(const Frame& request)> drop;
    // Bits per second of the pseudo-terminal (0: as fast as it goes): a reply leaves when
    // the request and the reply would have crossed a line of this rate, 11 bits a byte.
    int lineRate = 0;
    // Burst messages, asked for every burstPeriodMs: each is written to the serial line
    // and published to the HART-IP sessions subscribed to its device's process data.
    std::function<std::vector<Frame>()> bursts;
    std::uint32_t burstPeriodMs = 500;
    // Whether a device of this unique identifier (38 bits) is behind the server. The
    // server has no identity of its own: it is the HART-IP port of these devices and
    // answers its own commands, 532 and 533 (the subscription, hart/subscription.h), at
    // the long address of any of them; a subscription names one of them or every device
    // (0). Without it those frames go to the handler like any other, and no session is
    // ever subscribed.
    std::function<bool(std::uint64_t uniqueId)> serves;
};

// Answers one request frame; nullopt when the frame is not for this device. The server
// hands over only frames some device may answer: STX frames, with a short (polling)
// address for command 0 only and the broadcast address (long, all zeros) for command 11
// only. Over HART-IP a frame nobody answers is answered with a NAK (status 2), a frame
// with a bad checksum with a communication error; on the serial line neither is answered.
// The server's own commands (ServerOptions::serves) never reach the handler.
using FrameHandler = std::function<std::optional<Frame>(const Frame& request)>;

class Server {
public:
    // Binds the port and opens the pseudo-terminal; Error when either fails.
    Server(ServerOptions options, FrameHandler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // The pseudo-terminal a host opens ("" without one).
    const std::string& serialPath() const { return serialPath_; }

    // Serves until Stop(); returns after closing every session.
    void Run();
    // Safe from any thread and from a signal handler.
    void Stop();
    // Open HART-IP sessions (TCP and UDP) right now.
    std::size_t sessions() const { return sessions_.load(); }

private:
    struct Impl;
    Impl* impl_;
    std::uint16_t port_ = 0;
    std::string serialPath_;
    std::atomic<std::size_t> sessions_{0};
};

}  // namespace hart
