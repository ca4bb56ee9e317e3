// The method dialog between the worker and the pages (method_dialog.h).
#include "tools/serve/method_dialog.h"

#include <algorithm>
#include <utility>

namespace ddhost::serve {

// Copies the whole state under the lock, so a request thread never reads it while the worker is
// changing it.
json MethodDialog::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool MethodDialog::running() const {
    std::lock_guard lock(mutex_);
    return state_.value("state", "") == "running";
}

void MethodDialog::PublishLocked() {
    json notes = json::array();
    for (const auto& n : notes_) notes.push_back(n);
    state_["notes"] = std::move(notes);
    state_["version"] = ++version_;  // the page keeps the newest state it has seen
    // Every change goes to the pages as one method event. Invalid UTF-8 in a label or note is
    // replaced rather than thrown.
    broadcast_.Publish(Broadcast::kMethod, state_.dump(-1, ' ', false, json::error_handler_t::replace));
}

void MethodDialog::Answer(std::uint64_t seq, const json& answer) {
    {
        std::lock_guard lock(mutex_);
        // The answer is taken only while a run is live, its shown prompt carries this `seq` and no
        // answer is pending. If prompt 3 is shown, an answer to 2, or a second answer to 3, gets
        // 409.
        const bool waiting = state_.value("state", "") == "running" && state_.contains("prompt") &&
                             state_["prompt"].value("seq", std::uint64_t{0}) == seq && !answer_;
        if (!waiting) throw HttpError(409, "no prompt " + std::to_string(seq) + " is waiting for an answer");
        answer_ = answer;
    }
    answered_.notify_all();
}

void MethodDialog::Abort() {
    {
        std::lock_guard lock(mutex_);
        if (state_.value("state", "") != "running") throw HttpError(409, "no method is running");
        abort_ = true;
    }
    answered_.notify_all();
}

void MethodDialog::Begin(const std::string& method, const std::string& label) {
    std::lock_guard lock(mutex_);
    abort_ = false;
    answer_.reset();
    notes_.clear();
    // Replaces the whole state, dropping the last run's result and prompt. `seq_` and `version_`
    // carry on from earlier runs, so a page's newest-version rule and stale answers still work.
    state_ = json{{"state", "running"}, {"method", method}, {"label", label}};
    PublishLocked();
}

std::optional<json> MethodDialog::Ask(json prompt, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (abort_ || stopped_) return std::nullopt;
    prompt["seq"] = ++seq_;
    state_["prompt"] = std::move(prompt);
    answer_.reset();
    PublishLocked();
    // `done` is false only when the wait timed out with no answer, abort or stop.
    const bool done = answered_.wait_for(lock, wait, [&] { return answer_ || abort_ || stopped_; });
    state_.erase("prompt");
    // An abort or a stop wins over an answer that arrived in the same wake-up.
    if (!done || abort_ || stopped_) {
        if (!done) notes_.push_back("no answer in time: the run is aborted");
        PublishLocked();
        return std::nullopt;
    }
    json a = std::move(*answer_);
    answer_.reset();
    PublishLocked();
    return a;
}

bool MethodDialog::Wait(json prompt, int seconds) {
    std::unique_lock lock(mutex_);
    if (abort_ || stopped_) return false;
    prompt["seq"] = ++seq_;
    // Wall-clock start in milliseconds, which the page needs to show the delay's progress.
    prompt["started"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    state_["prompt"] = std::move(prompt);
    PublishLocked();
    // True only when an abort or stop ends the wait early. Running out the full delay returns
    // false here, so `Wait` returns true. A negative `seconds` becomes 0, a zero-length wait.
    const bool aborted =
        answered_.wait_for(lock, std::chrono::seconds(std::max(seconds, 0)), [&] { return abort_ || stopped_; });
    state_.erase("prompt");
    PublishLocked();
    return !aborted;
}

void MethodDialog::Note(std::string text) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(text));
    while (notes_.size() > 40) notes_.pop_front();  // a long run keeps its last lines only
    PublishLocked();
}

void MethodDialog::End(json result) {
    std::lock_guard lock(mutex_);
    // Keeps only method and label. `PublishLocked` then adds the notes again from `notes_`, which
    // `End` does not clear.
    state_ = json{{"state", "ended"}, {"method", state_.value("method", "")}, {"label", state_.value("label", "")}};
    state_["result"] = std::move(result);
    PublishLocked();
}

void MethodDialog::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Never reset, not even by `Begin`: after `Stop`, every `Ask` and `Wait` returns at once.
        stopped_ = true;
    }
    answered_.notify_all();
}

}  // namespace ddhost::serve
