// The serial link: a tty in raw mode.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "hart/link.h"
#include "hart/net.h"

namespace hart {
namespace {

class SerialLink final : public Link {
public:
    SerialLink(const std::string& path, LinkSettings settings) : path_(path), settings_(settings) {
        fd_ = net::Fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd_) throw LinkError("cannot open serial line " + path + ": " + std::strerror(errno));
        termios t{};
        if (::tcgetattr(fd_.get(), &t) != 0) throw LinkError(path + " is not a terminal: " + std::strerror(errno));
        ::cfmakeraw(&t);
        // 8 data bits, odd parity, one stop bit, receiver on, no modem control.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, B1200);
        ::cfsetospeed(&t, B1200);
        if (::tcsetattr(fd_.get(), TCSANOW, &t) != 0) {
            // A device that refuses the line settings still gets raw mode.
            termios raw{};
            ::tcgetattr(fd_.get(), &raw);
            ::cfmakeraw(&raw);
            if (::tcsetattr(fd_.get(), TCSANOW, &raw) != 0) {
                throw LinkError("cannot set raw mode on " + path + ": " + std::strerror(errno));
            }
        }
        ::tcflush(fd_.get(), TCIOFLUSH);
    }

    Frame Transact(const Frame& request) override {
        const Bytes out = Encode(request, settings_.preambles);
        std::string lastError = "no reply";
        for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
            if (!net::WriteAll(fd_.get(), out, net::Clock::now() + settings_.timeout)) {
                throw LinkError("write to " + path_ + " failed: " + std::strerror(errno));
            }
            Decoder decoder;
            std::vector<Decoded> got;
            const auto deadline = net::Clock::now() + settings_.timeout;
            while (net::WaitReadable(fd_.get(), deadline)) {
                std::uint8_t buf[512];
                const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) throw LinkError("serial line " + path_ + " closed");
                got.clear();
                decoder.Feed(std::span(buf, static_cast<std::size_t>(n)), got);
                for (auto& d : got) {
                    if (!d.ok()) {
                        lastError = d.message;
                        continue;
                    }
                    // Our own request echoed by the line, or another device's traffic.
                    if (d.frame.type != FrameType::Ack || d.frame.command != request.command ||
                        !d.frame.address.SameDevice(request.address)) {
                        continue;
                    }
                    return std::move(d.frame);
                }
            }
            if (auto f = decoder.Finish()) lastError = f->message;
        }
        throw LinkError("no reply to command " + std::to_string(request.command) + " on " + path_ + " after " +
                        std::to_string(settings_.retries + 1) + " attempt(s) of " +
                        std::to_string(settings_.timeout.count()) + " ms (" + lastError + ")");
    }

    std::string Describe() const override { return "serial " + path_; }

    std::optional<Frame> Burst(std::chrono::milliseconds wait) override {
        const auto deadline = net::Clock::now() + wait;
        for (;;) {
            while (!bursts_.empty()) {
                Decoded d = std::move(bursts_.front());
                bursts_.erase(bursts_.begin());
                if (d.ok() && d.frame.type == FrameType::Back) return std::move(d.frame);
            }
            if (!net::WaitReadable(fd_.get(), deadline)) return std::nullopt;
            std::uint8_t buf[512];
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) throw LinkError("serial line " + path_ + " closed");
            burstDecoder_.Feed(std::span(buf, static_cast<std::size_t>(n)), bursts_);
        }
    }

private:
    Decoder burstDecoder_;          // frames across calls of Burst
    std::vector<Decoded> bursts_;
    std::string path_;
    LinkSettings settings_;
    net::Fd fd_;
};

}  // namespace

std::unique_ptr<Link> OpenSerial(const std::string& path, LinkSettings settings) {
    return std::make_unique<SerialLink>(path, settings);
}

}  // namespace hart
