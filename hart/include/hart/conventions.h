#pragma once
// The host conventions of HART above any link:
//  - busy (response code 32) and the delayed-response codes (33 initiated, 34 running,
//    35 dead, 36 conflict) are not final answers: the same request is sent again, after a
//    pause, until the device gives another code or the total deadline passes (then the
//    last answer is returned as it is);
//  - a HART-IP session is kept open while the host is idle: Keep Alive messages go out
//    at a fraction of the inactivity timer the server granted (a server may grant less
//    than asked), from a thread of the link's own, between exchanges.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "hart/link.h"

namespace hart {

struct ConventionSettings {
    std::chrono::milliseconds deadline{30000};  // for one request, reissues included
    std::chrono::milliseconds pause{100};       // between a busy answer and the reissue
    int keepAliveDivisor = 3;                   // a keep-alive every granted timer / divisor
};

// True for the codes that ask for the same request again: 32 to 36.
bool IsReissueCode(std::uint8_t code);

class ConventionalLink final : public Link {
public:
    ConventionalLink(std::unique_ptr<Link> inner, ConventionSettings settings = {});
    ~ConventionalLink() override;
    ConventionalLink(const ConventionalLink&) = delete;
    ConventionalLink& operator=(const ConventionalLink&) = delete;

    Frame Transact(const Frame& request) override;
    std::string Describe() const override { return inner_->Describe(); }
    std::optional<Frame> Burst(std::chrono::milliseconds wait) override;
    void Subscribe(const Address& device, bool on) override;

    Link& inner() { return *inner_; }
    // How often the last request was sent again, and the keep-alives sent so far.
    int lastReissues() const { return lastReissues_; }
    std::uint64_t keepAlives() const;

private:
    void KeepAliveLoop(std::chrono::milliseconds every);

    std::unique_ptr<Link> inner_;
    ConventionSettings settings_;
    int lastReissues_ = 0;
    mutable std::mutex mutex_;  // one exchange at a time on the inner link
    std::condition_variable wake_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point lastActivity_;
    std::uint64_t keepAlives_ = 0;
    std::thread keeper_;
};

}  // namespace hart
