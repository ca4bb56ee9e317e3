#pragma once
// The values and the method dialog as the pages receive them: the worker publishes, every
// page's event stream takes the newest of each kind (routes.cpp, /api/events).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ddhost::serve {

// The latest event of each kind, for every page. Nothing queues: a page that is slow
// gets the newest event when it is ready again, so memory stays flat however many pages
// are open and however slowly they read.
class Broadcast {
public:
    enum Kind { kValues, kMethod, kKinds };
    void Publish(Kind kind, std::string data);
    // The events newer than `seen` (one generation per kind), waiting at most `wait` for
    // one; empty after the wait or when closed.
    std::vector<std::pair<Kind, std::shared_ptr<const std::string>>> Next(std::uint64_t (&seen)[kKinds],
                                                                           std::chrono::milliseconds wait);
    void Close();
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::uint64_t generation_[kKinds] = {};
    std::shared_ptr<const std::string> latest_[kKinds];
};

}  // namespace ddhost::serve
