// The latest event of each kind for every page (broadcast.h).
#include "tools/serve/broadcast.h"

namespace ddhost::serve {

// Each kind keeps only its newest payload; a second Publish of a kind before a page reads it
// replaces the first, so that page never sees the first one.
void Broadcast::Publish(Kind kind, std::string data) {
    // The payload goes into one immutable shared string, so every page's stream can hold the same
    // text after the lock is released, without a copy per page.
    auto shared = std::make_shared<const std::string>(std::move(data));
    {
        std::lock_guard lock(mutex_);
        latest_[kind] = std::move(shared);
        // The generation marks what is new, not the text: publishing identical data twice still
        // counts as a new event for every page.
        ++generation_[kind];
    }
    changed_.notify_all();
}

std::vector<std::pair<Broadcast::Kind, std::shared_ptr<const std::string>>> Broadcast::Next(
    std::uint64_t (&seen)[kKinds], std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    auto fresh = [&] {
        for (int k = 0; k < kKinds; ++k) {
            if (generation_[k] != seen[k] && latest_[k]) return true;
        }
        return false;
    };
    // Wakes on Close or on any kind whose generation differs from `seen`; a kind never published
    // (null latest) never counts, so a new page with all-zero `seen` waits rather than waking at
    // once.
    changed_.wait_for(lock, wait, [&] { return closed_ || fresh(); });
    std::vector<std::pair<Kind, std::shared_ptr<const std::string>>> out;
    if (closed_) return out;
    for (int k = 0; k < kKinds; ++k) {
        if (generation_[k] != seen[k] && latest_[k]) {
            seen[k] = generation_[k];
            out.emplace_back(static_cast<Kind>(k), latest_[k]);
        }
    }
    return out;
}

void Broadcast::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool Broadcast::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace ddhost::serve
