// The device behind `ddhost serve` (device_host.h): the worker thread's start and end,
// its loop of jobs and poll rounds, and the requests of the pages handed to it as jobs.
#include "tools/serve/device_host.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <utility>

#include "hart/link.h"
#include "tools/online/config.h"
#include "tools/online/description.h"
#include "tools/serve/worker.h"

namespace ddhost::serve {

using Clock = std::chrono::steady_clock;

DeviceHost::DeviceHost(DeviceOptions options) : options_(std::move(options)) {
    // The worker thread starts first, and the constructor then blocks until Run reports through
    // startDone_ whether the Worker could be built.
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(startMutex_);
    started_.wait(lock, [&] { return startDone_; });
    // A failed start has already left Run, so the thread is joined before the throw; a joinable
    // std::thread member destroyed while the constructor unwinds would end the program.
    if (!startError_.empty()) {
        lock.unlock();
        thread_.join();
        throw UserError(startError_);
    }
}

DeviceHost::~DeviceHost() {
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so Run cannot check the predicate, miss the flag and then sleep until
        // the next poll.
        stopping_ = true;
    }
    wake_.notify_all();
    // Close wakes every page stream waiting in Broadcast::Next with an empty answer; the worker
    // sees stopping_ only between jobs and rounds, so a job already running has to end before the
    // join returns.
    dialog_.Stop();
    broadcast_.Close();
    if (thread_.joinable()) thread_.join();
}

void DeviceHost::Run() {
    std::unique_ptr<Worker> worker;
    try {
        // The Worker, and with it the session, is built on this thread, so only this thread ever
        // uses it.
        worker = std::make_unique<Worker>(*this, options_);
    } catch (const std::exception& e) {
        std::lock_guard lock(startMutex_);
        startError_ = e.what();
        startDone_ = true;
        started_.notify_all();
        return;
    }
    {
        std::lock_guard lock(startMutex_);
        startDone_ = true;
    }
    started_.notify_all();
    // The double number of seconds becomes steady_clock ticks, for example 0.5 to 500 ms.
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.interval));
    // The first round is due at once, right after the start is reported.
    auto nextPoll = Clock::now();
    while (true) {
        std::function<void(Worker&)> job;
        {
            std::unique_lock lock(mutex_);
            // Jobs come before the poll: after each job the loop returns here, and a waiting job
            // makes the wait return at once, so queued requests all run before a due round.
            wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            job(*worker);
            continue;
        }
        // Reached only when the wait returned without a job; a round runs only once it is due.
        if (Clock::now() < nextPoll) continue;
        const auto start = Clock::now();
        // A failed round is printed and the loop goes on; the next round tries again.
        try {
            worker->Round();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ddhost serve: poll: %s\n", e.what());
        }
        // Rounds start `interval` apart; a round longer than that (a slow link) is
        // followed by the next at once: the rate the link allows.
        nextPoll = std::max(start + interval, Clock::now());
        // With no device, rounds come every 5 seconds whatever the interval: with interval 1, a
        // round at t=0 is followed by one at t=5.
        if (offline()) nextPoll = Clock::now() + std::chrono::seconds(5);
    }
    // The Worker is destroyed on the thread that used it, before Run returns.
    worker.reset();
}

json DeviceHost::Call(std::function<json(Worker&)> job, std::chrono::milliseconds wait) {
    // The promise sits behind a shared_ptr because the job is stored in a std::function, which
    // must be copyable, and a promise can only be moved.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    {
        std::lock_guard lock(mutex_);
        // While a method runs, its job holds the worker until it ends, so any new job would only
        // wait behind it; such requests are refused with 503 at once.
        if (methodRunning_) throw HttpError(503, "a method is running on the device; try again when it has ended");
        // The queue holds at most 32 jobs; the 33rd waiting request gets 503.
        if (jobs_.size() >= 32) throw HttpError(503, "too many requests are waiting for the device");
        jobs_.push_back([promise, job = std::move(job)](Worker& w) {
            try {
                // An exception of any type from the job reaches the waiting request through the
                // promise.
                promise->set_value(job(w));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    // On a timeout the job stays queued; the worker still runs it later, and its answer goes into
    // a promise that no one reads.
    if (future.wait_for(wait) != std::future_status::ready) {
        throw HttpError(503, "the device did not answer in time");
    }
    // Turns the job's failures into HTTP statuses: refusals by the description or device 409, bad
    // input or configuration 400, link failures 502; an HttpError passes unchanged, and any other
    // type propagates as it is.
    try {
        return future.get();
    } catch (const HttpError&) {
        throw;
    } catch (const ddonline::OnlineError& e) {
        throw HttpError(409, e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw HttpError(409, e.what());
    } catch (const UserError& e) {
        throw HttpError(400, e.what());
    } catch (const ddonline::ConfigError& e) {
        throw HttpError(400, e.what());
    } catch (const hart::Error& e) {
        throw HttpError(502, e.what());
    }
}

json DeviceHost::Info(Language language) {
    // Arguments are captured by copy because a request that timed out returns while its job may
    // still run later.
    return Call([=](Worker& w) { return w.Info(language); });
}
json DeviceHost::Device(Language language) {
    return Call([=](Worker& w) { return w.Device(language); });
}
json DeviceHost::Menu(const std::string& name, Language language) {
    return Call([=](Worker& w) { return w.Menu(name, language); });
}
json DeviceHost::Trend(Language language) {
    return Call([=](Worker& w) { return w.Trend(language); });
}
json DeviceHost::Write(const std::string& name, const std::string& text, const std::string& accessCode) {
    return Call([=](Worker& w) { return w.Write(name, text, accessCode); });
}

json DeviceHost::Upload() {
    // The configuration jobs wait up to five minutes instead of Call's default 30 seconds.
    return Call([](Worker& w) { return w.Upload(); }, std::chrono::minutes(5));
}
json DeviceHost::Compare(const std::string& fileText) {
    return Call([=](Worker& w) { return w.Compare(fileText); }, std::chrono::minutes(5));
}
json DeviceHost::Download(const std::string& fileText, bool dryRun, const std::string& accessCode) {
    return Call([=](Worker& w) { return w.Download(fileText, dryRun, accessCode); }, std::chrono::minutes(5));
}
json DeviceHost::History(const std::string& kind, const std::string& since) {
    return Call([=](Worker& w) { return w.History(kind, since); });
}

void DeviceHost::StartMethod(const std::string& method, Language language) {
    // The method must exist; its label in the language, asked on the worker.
    const json label = Call([=](Worker& w) -> json {
        auto& session = w.session();
        if (!session.host().IsRegistered(method, kKindMethod)) return nullptr;
        auto [obj, outcome] = session.Compute(&IDDDataModel::ComputeMethodAttrs, session.Fresh<IDDMethod>(), method);
        auto* own = hostkit::Impl<hostkit::Method>(obj);
        session.host().ClearDiagnostics();
        // Without a label in the description, the method's own name is shown.
        return own && own->label() ? SelectLanguage(*own->label(), language) : method;
    });
    if (label.is_null()) throw HttpError(404, "the description has no method \"" + method + "\"");
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock because another StartMethod may have begun while the label
        // job ran.
        if (methodRunning_) throw HttpError(409, "a method is running already");
        methodRunning_ = true;
        dialog_.Begin(method, label.get<std::string>());
        // The method job is queued directly, so it skips Call's 32-job limit and no request waits
        // for it; its result or failure goes only to the dialog.
        jobs_.push_back([this, method, language](Worker& w) {
            json result;
            try {
                result = w.RunMethod(method, language);
            } catch (const std::exception& e) {
                // A failure still becomes a result, so the dialog always ends and methodRunning_
                // is always cleared.
                result = json{{"outcome", "failed"}, {"failure", e.what()}};
            }
            {
                std::lock_guard lock(mutex_);
                // Cleared before the dialog ends, so a request a page sends after it sees the end
                // is not refused as busy.
                methodRunning_ = false;
            }
            dialog_.End(std::move(result));
        });
    }
    wake_.notify_all();
}

void DeviceHost::Watch(const std::string& menu) {
    std::lock_guard lock(mutex_);
    // Counts the pages per menu; once 256 different menus are watched, new names are ignored while
    // menus already watched still count up.
    if (watched_.size() < 256 || watched_.count(menu)) ++watched_[menu];
}

void DeviceHost::Unwatch(const std::string& menu) {
    std::lock_guard lock(mutex_);
    // At zero the menu leaves the poll; an Unwatch for a menu that is not watched does nothing.
    if (auto it = watched_.find(menu); it != watched_.end() && --it->second <= 0) watched_.erase(it);
}

}  // namespace ddhost::serve
