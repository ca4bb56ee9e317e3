// Busy and delayed answers reissued; HART-IP sessions kept alive.
#include "hart/conventions.h"

#include <algorithm>

#include "hart/hartip.h"

namespace hart {

using Clock = std::chrono::steady_clock;

// Only called with a reply's first data byte whose top bit is clear, so these five values are
// plain response codes and never communication-error bits.
bool IsReissueCode(std::uint8_t code) { return code >= 32 && code <= 36; }

ConventionalLink::ConventionalLink(std::unique_ptr<Link> inner, ConventionSettings settings)
    : inner_(std::move(inner)), settings_(settings), lastActivity_(Clock::now()) {
    // The keep-alive thread starts only when the wrapped link is a HART-IP client, because only a
    // HART-IP session expires without traffic.
    if (auto* client = dynamic_cast<ip::Client*>(inner_.get())) {
        const auto granted = std::chrono::milliseconds(client->grantedInactivityMs());
        const int divisor = settings_.keepAliveDivisor > 1 ? settings_.keepAliveDivisor : 2;
        // A divisor of 1 or less becomes 2, and the interval is never below 1 ms: a granted 30000
        // ms with divisor 3 gives 10000 ms, and a granted 1 ms with divisor 2 gives 0, which is
        // raised to 1 ms.
        const auto every = std::max(granted / divisor, std::chrono::milliseconds(1));
        keeper_ = std::thread([this, every] { KeepAliveLoop(every); });
    }
}

ConventionalLink::~ConventionalLink() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the loop, which checks it while holding the lock, cannot miss it
        // between its check and its wait.
        stop_ = true;
    }
    wake_.notify_all();
    // Joined before the members go away, because the thread uses `this` and `inner_`.
    if (keeper_.joinable()) keeper_.join();
}

std::uint64_t ConventionalLink::keepAlives() const {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}

void ConventionalLink::KeepAliveLoop(std::chrono::milliseconds every) {
    // The cast is sound because the constructor starts this thread only after the dynamic_cast
    // succeeded.
    auto* client = static_cast<ip::Client*>(inner_.get());
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Recomputed on each pass, since Transact, Subscribe and Burst move lastActivity_ forward
        // while the wait has released the lock; waking early only loops.
        const auto due = lastActivity_ + every;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        try {
            // Sent with the mutex held, so it never overlaps a Transact, Subscribe or Burst slice
            // on the same inner link.
            client->KeepAlive();
            ++keepAlives_;
        } catch (const Error&) {
            // The next exchange reports the lost session; nothing more to keep alive.
            return;
        }
        lastActivity_ = Clock::now();
    }
}

Frame ConventionalLink::Transact(const Frame& request) {
    const auto deadline = Clock::now() + settings_.deadline;
    lastReissues_ = 0;
    for (;;) {
        Frame reply;
        {
            std::lock_guard lock(mutex_);
            try {
                reply = inner_->Transact(request);
            } catch (...) {
                // A failed exchange still counts as traffic, so the keep-alive timer restarts from
                // it as well.
                lastActivity_ = Clock::now();
                throw;
            }
            lastActivity_ = Clock::now();
        }
        // The first data byte is the response code only when bit 7 is clear; with bit 7 set it
        // holds communication-error bits and is never reissued.
        const bool again = !reply.data.empty() && !(reply.data[0] & 0x80) && IsReissueCode(reply.data[0]);
        // Gives up and returns the busy reply when one more pause would reach the deadline: with a
        // 1000 ms deadline and a 300 ms pause, at most three reissues follow the first try.
        if (!again || Clock::now() + settings_.pause >= deadline) return reply;
        std::this_thread::sleep_for(settings_.pause);
        ++lastReissues_;
    }
}

void ConventionalLink::Subscribe(const Address& device, bool on) {
    std::lock_guard lock(mutex_);
    try {
        inner_->Subscribe(device, on);
    } catch (...) {
        lastActivity_ = Clock::now();
        throw;
    }
    lastActivity_ = Clock::now();
}

std::optional<Frame> ConventionalLink::Burst(std::chrono::milliseconds wait) {
    // In slices, so that the keep-alives go out between them while the host only listens.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With a 450 ms wait the slices are 200, 200 and 50 ms; releasing the lock between them
        // lets the keep-alive thread send.
        const auto slice = std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(200));
        {
            std::lock_guard lock(mutex_);
            if (auto f = inner_->Burst(slice)) return f;
        }
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

}  // namespace hart
