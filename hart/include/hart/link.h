#pragma once
// A link to one device: sends a request frame and waits for the reply, with a timeout
// and a number of retries. No link waits forever.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "hart/frame.h"

namespace hart {

struct LinkSettings {
    std::chrono::milliseconds timeout{3000};  // per attempt
    int retries = 2;                           // further attempts after a timeout
    int preambles = 5;                         // preambles of a request on a serial line
};

// A link failure: no reply within the timeouts, a closed connection, a refused session.
struct LinkError : Error {
    using Error::Error;
};

class Link {
public:
    virtual ~Link() = default;
    // Sends `request` (an STX frame) and returns the device's ACK for the same command and
    // address. Throws LinkError when no reply comes after the retries.
    virtual Frame Transact(const Frame& request) = 0;
    virtual std::string Describe() const = 0;
    // The next burst message a device sent by itself (a BACK frame on a serial line, a
    // publish message of a HART-IP session); nullopt when none comes within `wait`.
    virtual std::optional<Frame> Burst(std::chrono::milliseconds wait) = 0;
    // Asks for the burst messages of the device at `device` (on) or gives them up (off).
    // A HART-IP session hears a device's publish messages only while it subscribes to
    // them; on a serial line every host hears the burst frames, so by default this does
    // nothing. LinkError when the link refuses.
    virtual void Subscribe(const Address& device, bool on) {
        (void)device;
        (void)on;
    }
};

// A serial line: the tty at `path` in raw mode, 1200 baud, 8 data bits, odd parity and one
// stop bit where the device accepts these settings (a pseudo-terminal ignores the speed).
std::unique_ptr<Link> OpenSerial(const std::string& path, LinkSettings settings = {});

}  // namespace hart
