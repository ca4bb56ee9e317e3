#pragma once
// The device behind `ddhost serve`: one worker thread owns the component's session, the
// link and the HART conversation (the host kit and the component are used by one thread
// at a time); web requests hand it jobs and wait, bounded, for their answers. Between
// jobs the same thread polls the values every open page shows, once for all pages, and
// publishes each round to the pages (Broadcast). A method runs on the worker too; its
// prompts wait for the page's answers (MethodDialog).
//
// The worker (worker.h) is split by role: worker.cpp the link, the values and the poller,
// worker_pages.cpp what the pages show and the edits, worker_config.cpp the configuration
// and the history, worker_methods.cpp the methods as dialogs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/online/session.h"
#include "tools/serve/broadcast.h"
#include "tools/serve/http_error.h"
#include "tools/serve/method_dialog.h"
#include "tools/serve/shared.h"

namespace ddhost::serve {

struct DeviceOptions {
    ddonline::LinkOptions link;
    int address = 0;
    std::string offlineFile;  // a configuration file: no device, values from the file
    double interval = 1.0;    // seconds between the starts of two poll rounds, at least
    std::chrono::minutes promptWait{30};  // how long a method prompt waits for its answer
    bool force = false;       // go on with a device the description is not made for
    std::string history;      // the history store; "" for the default
    bool noHistory = false;
};

class Worker;  // worker.h

class DeviceHost {
public:
    // Starts the worker; it brings up the session (a UserError from here when the
    // component cannot be activated) and then the link (a dead link is shown and retried).
    explicit DeviceHost(DeviceOptions options);
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // What the pages ask, answered by the worker under the device's current values, texts
    // in `language`. HttpError for an unknown name (404), a bad value (400), a refusal of
    // the device (409), a lost link (502), a busy worker (503).
    json Info(Language language);              // identities, top-level menus, methods, trend menu
    json Device(Language language);            // identity values, status bits, process values
    json Menu(const std::string& name, Language language);  // one level of submenus opened
    json Trend(Language language);             // the trend menu's variables
    // Writes `text` to `name` through the description's write command (after writing the
    // service access code, when given, to its variable) and re-reads what the refresh
    // relations name.
    json Write(const std::string& name, const std::string& text, const std::string& accessCode);
    // The configuration (the workbench's upload, compare and download; the file's text
    // travels in the JSON) and the device's history.
    json Upload();
    json Compare(const std::string& fileText);
    json Download(const std::string& fileText, bool dryRun, const std::string& accessCode);
    json History(const std::string& kind, const std::string& since);
    // Starts a method on the worker; its prompts go through dialog(). 409 when one runs.
    void StartMethod(const std::string& method, Language language);

    // A page shows `menu` live: its variables join the poll while any page shows it.
    void Watch(const std::string& menu);
    void Unwatch(const std::string& menu);

    Broadcast& broadcast() { return broadcast_; }
    MethodDialog& dialog() { return dialog_; }
    bool offline() const { return !options_.offlineFile.empty(); }
    // Poll rounds and exchanges with the device so far (the page shows them; the
    // benchmark compares them with the number of pages).
    std::uint64_t rounds() const { return rounds_; }
    std::uint64_t exchanges() const { return exchanges_; }

private:
    friend class Worker;
    json Call(std::function<json(Worker&)> job, std::chrono::milliseconds wait = std::chrono::seconds(30));
    void Run();

    DeviceOptions options_;
    Broadcast broadcast_;
    MethodDialog dialog_{broadcast_};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(Worker&)>> jobs_;
    std::map<std::string, int> watched_;  // menu -> pages that show it
    bool stopping_ = false;
    bool methodRunning_ = false;
    std::atomic<std::uint64_t> rounds_{0};
    std::atomic<std::uint64_t> exchanges_{0};
    // Start-up: the worker reports whether the session came up.
    std::mutex startMutex_;
    std::condition_variable started_;
    bool startDone_ = false;
    std::string startError_;
    std::thread thread_;
};

}  // namespace ddhost::serve
