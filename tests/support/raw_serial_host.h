// A host on a serial line for conformance tests: a terminal (the simulated line's
// pseudo-terminal) in raw mode, frames in and out. POSIX only. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hart/net.h"

namespace testsupport {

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

}  // namespace testsupport
