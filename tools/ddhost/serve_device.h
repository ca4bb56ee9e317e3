#pragma once
// The device behind `ddhost serve`: one worker thread owns the component's session, the
// link and the HART conversation (the host kit and the component are used by one thread
// at a time); web requests hand it jobs and wait, bounded, for their answers. Between
// jobs the same thread polls the values every open page shows, once for all pages, and
// publishes each round to the pages (Broadcast). A method runs on the worker too; its
// prompts wait for the page's answers (MethodDialog).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/online/session.h"
#include "tools/session/language.h"
#include "tools/session/session.h"
#include "tools/views/command_line.h"
#include "tools/views/error.h"
#include "tools/views/menu_tree.h"
#include "tools/views/method_run.h"
#include "tools/views/open_session.h"
#include "tools/views/values.h"

namespace ddhost {

// What the web host takes from the views below it (tools/views) and from the session.
using ddsession::FormatCode;
using ddsession::HostSession;
using ddviews::BuildMenuTree;
using ddviews::CheckEntry;
using ddviews::EntryUnit;
using ddviews::ExecutableDir;
using ddviews::ExecuteMethod;
using ddviews::ExpandPrompt;
using ddviews::Identity;
using ddviews::kServeDescription;
using ddviews::kServeSummary;
using ddviews::Language;
using ddviews::MethodDevice;
using ddviews::MethodRun;
using ddviews::OpenSession;
using ddviews::ParseLanguage;
using ddviews::SelectLanguage;
using ddviews::ShowVariables;
using ddviews::UserError;
using ddviews::ValueFromJson;
using ddviews::VariantJson;

}  // namespace ddhost

namespace ddhost::serve {

using json = nlohmann::ordered_json;

// A request the server refuses: the HTTP status and a message for the page.
struct HttpError : std::runtime_error {
    HttpError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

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

class Worker;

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
