// The serial link: requests, replies and bursts over a serial port.
#include "hart/link.h"
#include "hart/net.h"
#include "serial_port.h"

namespace hart {
namespace {

// Wraps one serial port for a single HART device line: Transact does request and reply with
// retries, and Burst collects unsolicited burst frames; both read from the same port_.
class SerialLink final : public Link {
public:
    SerialLink(const std::string& path, LinkSettings settings) : path_(path), settings_(settings), port_(path) {}

    // Encodes the request once, then makes retries + 1 attempts (retries 2 gives 3 attempts). Each
    // attempt writes the request and reads until its own deadline. It returns the first Ack for
    // the same command and device. Otherwise it throws with the last decode error, or "no reply".
    Frame Transact(const Frame& request) override {
        const Bytes out = Encode(request, settings_.preambles);
        std::string lastError = "no reply";
        for (int attempt = 0; attempt <= settings_.retries; ++attempt) {
            port_.Write(out, net::Clock::now() + settings_.timeout);
            // A fresh decoder for each attempt, so a partial frame left by an earlier attempt is
            // never joined to new bytes.
            Decoder decoder;
            std::vector<Decoded> got;
            // Taken after the write, so the timeout counts only the wait for the reply.
            const auto deadline = net::Clock::now() + settings_.timeout;
            for (;;) {
                std::uint8_t buf[512];
                const std::size_t n = port_.Read(buf, sizeof buf, deadline);
                // Read returns 0 only once the deadline has passed with nothing received.
                if (n == 0) break;
                // Cleared for each read, so frames already checked are not scanned again.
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
                        // Burst frames read here are skipped and never reach bursts_.
                        continue;
                    }
                    return std::move(d.frame);
                }
            }
            // A frame still cut off at the deadline supplies the error text.
            if (auto f = decoder.Finish()) lastError = f->message;
        }
        throw LinkError("no reply to command " + std::to_string(request.command) + " on " + path_ + " after " +
                        std::to_string(settings_.retries + 1) + " attempt(s) of " +
                        std::to_string(settings_.timeout.count()) + " ms (" + lastError + ")");
    }

    std::string Describe() const override { return "serial " + path_; }

    // Returns the first decoded Back frame, taking queued frames first. Damaged or other frames
    // are dropped. Returns nullopt when wait expires without one.
    std::optional<Frame> Burst(std::chrono::milliseconds wait) override {
        const auto deadline = net::Clock::now() + wait;
        for (;;) {
            while (!bursts_.empty()) {
                Decoded d = std::move(bursts_.front());
                bursts_.erase(bursts_.begin());
                if (d.ok() && d.frame.type == FrameType::Back) return std::move(d.frame);
            }
            std::uint8_t buf[512];
            const std::size_t n = port_.Read(buf, sizeof buf, deadline);
            if (n == 0) return std::nullopt;
            burstDecoder_.Feed(std::span(buf, static_cast<std::size_t>(n)), bursts_);
        }
    }

private:
    Decoder burstDecoder_;          // frames across calls of Burst
    // Frames decoded but not yet returned by Burst, oldest first.
    std::vector<Decoded> bursts_;
    std::string path_;
    LinkSettings settings_;
    detail::SerialPort port_;
};

}  // namespace

std::unique_ptr<Link> OpenSerial(const std::string& path, LinkSettings settings) {
    return std::make_unique<SerialLink>(path, settings);
}

}  // namespace hart
