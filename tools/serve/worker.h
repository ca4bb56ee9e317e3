#pragma once
// The worker of DeviceHost (device_host.h): on the worker thread only, it owns the
// component's session, the description over it, the link and the HART conversation, and
// answers the jobs the pages' requests hand it. By role:
//
//   worker.cpp          the link (connect, lost, retried), values read from the device,
//                       the poller and the values it publishes
//   worker_pages.cpp    what the pages show (info, device, menus, trend) and the edits
//   worker_config.cpp   the configuration (upload, compare, download) and the history
//   worker_methods.cpp  the methods, run as dialogs with the page
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hart/link.h"
#include "tools/online/bench.h"
#include "tools/online/config.h"
#include "tools/online/description.h"
#include "tools/online/history.h"
#include "tools/online/recorder.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"
#include "tools/serve/device_host.h"
#include "tools/serve/http_error.h"
#include "tools/serve/shared.h"

namespace ddhost::serve {

class Worker {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the session (a UserError when the component cannot be activated, or the
    // offline configuration file cannot be read), then the link: a device the description
    // is not made for is a UserError at the first connection (without --force); a link
    // that does not come up is shown and retried by the poller.
    Worker(DeviceHost& host, const DeviceOptions& options);
    ~Worker();

    // ---- the link (worker.cpp) ----

    // Opens the link and identifies the device; a failure marks the link down.
    void Connect();
    void LinkLost(const std::string& why);
    bool online() const { return options_.offlineFile.empty(); }

    // Throws 502 when the device cannot be reached now.
    void NeedLink();

    // Runs `f` against the device; a lost link marks the link down and becomes 502, a
    // value the variable cannot take 400, a refusal of the device or the description 409.
    template <class F>
    auto Talk(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const hart::LinkError& e) {
            if (online()) {
                LinkLost(e.what());
                throw HttpError(502, std::string("the link to the device is lost: ") + e.what());
            }
            throw HttpError(409, e.what());
        } catch (const hart::Error& e) {
            throw HttpError(502, e.what());
        } catch (const ddonline::ValueError& e) {
            throw HttpError(400, e.what());
        } catch (const ddonline::OnlineError& e) {
            throw HttpError(409, e.what());
        } catch (const ddonline::DescriptionError& e) {
            throw HttpError(409, e.what());
        }
    }

    // ---- values (worker.cpp) ----

    // Reads the variables from the device, each command once. `missingOnly`: only those
    // without a current value. Device refusals are skipped; a lost link throws.
    void ReadFromDevice(const std::vector<std::string>& names, bool missingOnly);

    // The variables a menu shows (display-value entries, in groups too).
    static void CollectShown(const json& menu, std::vector<std::string>& out);
    // Which command carries each variable (the workbench's table), computed once.
    const ddonline::Carriers& CarriersNow();

    // ---- what the pages ask (worker_pages.cpp; DeviceHost says what they answer) ----

    json Info(Language language);
    json Device(Language language);
    json Menu(const std::string& name, Language language);

    // A menu tree under the device's values: the values its conditions and references
    // read and the values it shows come from the device first (those not read yet), and
    // the menu is built again under them.
    json Resolve(const std::string& name, Language language, int depth);
    json Trend(Language language);
    json Write(const std::string& name, const std::string& text, const std::string& accessCode);

    // ---- configuration and history (worker_config.cpp; the workbench's functions) ----

    // One event in the history, with the device's identity and tag (the recorder leaves
    // out the access code's variables); nothing when the history is off or the server is
    // offline. A history that cannot be written is said on stderr.
    void Record(ddhistory::Event event);

    // The page's configuration file, read as the command line reads one (400 when damaged).
    ddonline::Configuration LoadText(const std::string& text);
    ddonline::Configuration UploadNow(std::vector<std::string>& failed);
    json Upload();
    json Compare(const std::string& text);
    json Download(const std::string& text, bool dryRun, const std::string& accessCode);
    json History(const std::string& kind, const std::string& since);

    // ---- the poller (worker.cpp) ----

    // One poll round: the link retried when it is down, the process values, the status
    // bytes and the variables of the menus pages show read once each, and published.
    void Round();
    void PublishValues(const std::vector<std::string>& names);

    // ---- methods (worker_methods.cpp) ----

    json RunMethod(const std::string& name, Language language);

    HostSession& session() { return session_; }
    ddonline::Description& description() { return *d_; }
    ddonline::Session* conversation() { return s_; }

    // The link's state as the pages show it.
    json LinkJson() const;

private:
    // The values of an offline configuration file (read as the command line reads one);
    // a UserError when it cannot be read.
    void LoadConfiguration(const std::string& path);
    std::string MenuLabel(const std::string& name, Language language);

    // The process values: the variables the description's trend menu shows.
    std::vector<std::string> ProcessVariables();

    // The status bytes: device_status and the variables of command 48's reply.
    std::vector<std::string> StatusVariables();
    json StatusJson(const std::string& name, Language language);

    // The access code's variable never shows its value.
    static json Masked(json shown);

    // What the page needs to edit the variables of a menu tree in place.
    void Enrich(json& menu, Language language);
    json EditJson(const std::string& name, Language language);

    // Whether the variable's attributes depend on the service access code.
    bool NeedsAccessCode(const std::string& name);

    DeviceHost& host_;
    DeviceOptions options_;
    std::unique_ptr<HostSession> opened_ = OpenSession();
    HostSession& session_ = *opened_;
    std::unique_ptr<ddonline::Description> d_;
    std::unique_ptr<ddonline::OpenedDevice> device_;  // online: the device opened
    std::unique_ptr<hart::Link> offlineLink_;         // offline: no device behind it
    std::unique_ptr<ddonline::Session> offlineSession_;
    ddonline::Session* s_ = nullptr;  // the conversation in use (the device's or the offline one)
    bool linkUp_ = false;
    std::string linkText_;
    std::string lastError_;
    Clock::time_point lastTry_{};
    std::chrono::milliseconds retryDelay_{1000};
    std::atomic<std::uint64_t>& exchanges_ = host_.exchanges_;
    std::string trendMenu_;
    ddonline::Identity expected_;
    bool everConnected_ = false;
    std::optional<ddonline::Carriers> carriers_;
    ddonline::HistoryRecorder history_{options_.history, options_.noHistory};
    std::vector<std::string> statusVariables_;
    std::map<std::string, std::vector<std::string>> menuVariables_;
    std::map<std::string, bool> needsCode_;
};

}  // namespace ddhost::serve
