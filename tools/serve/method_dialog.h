#pragma once
// The method dialog: a method runs on the worker (worker_methods.cpp) and shows its
// prompts, delays and notes to the pages through the broadcast; the pages answer or abort
// through the routes. Each state carries a version, so that a page keeps the newest.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "tools/serve/broadcast.h"
#include "tools/serve/http_error.h"

namespace ddhost::serve {

// The state of the method dialog, shared between the worker (which runs the body) and
// the web requests (which answer its prompts).
class MethodDialog {
public:
    explicit MethodDialog(Broadcast& broadcast) : broadcast_(broadcast) {}
    json State() const;
    // An answer to prompt `seq`; HttpError 409 when no prompt with that number waits.
    void Answer(std::uint64_t seq, const json& answer);
    void Abort();
    bool running() const;

    // Worker side.
    void Begin(const std::string& method, const std::string& label);
    // Shows a prompt and waits for its answer; nullopt when the user aborts (or the wait
    // ends, or the server stops).
    std::optional<json> Ask(json prompt, std::chrono::milliseconds wait);
    // A delay: shown with its progress; false when the user aborted during it.
    bool Wait(json prompt, int seconds);
    void Note(std::string text);
    void End(json result);
    void Stop();

private:
    void PublishLocked();
    Broadcast& broadcast_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    json state_ = json{{"state", "idle"}};
    std::uint64_t seq_ = 0;
    std::uint64_t version_ = 0;
    std::optional<json> answer_;
    bool abort_ = false;
    bool stopped_ = false;
    std::deque<std::string> notes_;
};

}  // namespace ddhost::serve
