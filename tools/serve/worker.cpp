// The worker's link, values and poller (worker.h): the session and the link brought up,
// a lost link marked down and retried, variables read from the device each command
// once, and the poll rounds published to the pages.
#include "tools/serve/worker.h"

#include <algorithm>
#include <utility>

#include "hart/conventions.h"
#include "tools/serve/broadcast.h"

namespace ddhost::serve {

using namespace std::chrono_literals;

namespace {

// The link of a server without a device.
class OfflineLink final : public hart::Link {
public:
    // Every exchange fails as a lost link would, so reads in offline mode report failure rather
    // than values.
    hart::Frame Transact(const hart::Frame&) override { throw hart::LinkError("offline: there is no device"); }
    std::string Describe() const override { return "offline"; }
    // There are never burst frames.
    std::optional<hart::Frame> Burst(std::chrono::milliseconds) override { return std::nullopt; }
};

// Counts the exchanges of a link (the poller's rate, for the benchmark and the page).
class CountingLink final : public hart::Link {
public:
    CountingLink(std::unique_ptr<hart::Link> inner, std::atomic<std::uint64_t>& count)
        : inner_(std::move(inner)), count_(count) {}
    hart::Frame Transact(const hart::Frame& request) override {
        // Counted before the exchange, so failed ones count too.
        ++count_;
        return inner_->Transact(request);
    }
    std::string Describe() const override { return inner_->Describe(); }
    std::optional<hart::Frame> Burst(std::chrono::milliseconds wait) override { return inner_->Burst(wait); }
    // Passed on, so wrapping the link does not change its subscriptions.
    void Subscribe(const hart::Address& device, bool on) override { inner_->Subscribe(device, on); }

private:
    std::unique_ptr<hart::Link> inner_;
    std::atomic<std::uint64_t>& count_;
};

std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- the session and the link ----

Worker::Worker(DeviceHost& host, const DeviceOptions& options) : host_(host), options_(options) {
    // Lookups are published before the description is built over the session.
    session_.PublishLookups();
    d_ = std::make_unique<ddonline::Description>(session_);
    if (!options.offlineFile.empty()) {
        // Loaded values are set in the description, then the lookups are published again.
        LoadConfiguration(options.offlineFile);
        session_.PublishLookups();
    }
    // Computed after the configuration is loaded, and used by `Connect` to check the device
    // against it.
    expected_ = ddonline::DescriptionIdentity(*d_, ddonline::Description::DefaultLibrary());
    if (options.offlineFile.empty()) {
        Connect();
    } else {
        offlineLink_ = std::make_unique<OfflineLink>();
        offlineSession_ = std::make_unique<ddonline::Session>(*d_, *offlineLink_, options.address);
        s_ = offlineSession_.get();
        linkText_ = "offline: " + options.offlineFile;
    }
    const json id = Identity();
    if (id.contains("StdMenuEntries")) {
        trendMenu_ = id["StdMenuEntries"].value("4", "");
    }
    // A trend menu that the description does not register as a menu is cleared, so
    // `ProcessVariables` then returns none.
    if (!trendMenu_.empty() && !session_.host().IsRegistered(trendMenu_, kKindMenu)) trendMenu_.clear();
}

Worker::~Worker() = default;

void Worker::LoadConfiguration(const std::string& path) {
    ddonline::Configuration c;
    try {
        c = ddonline::Load(*d_, path);
    } catch (const ddonline::ConfigError& e) {
        throw UserError(e.what());
    }
    for (const auto& item : c.items) {
        if (d_->IsVariable(item.name)) d_->SetValue(item.name, item.value);  // else another revision's variable
    }
}

void Worker::Connect() {
    // Set before trying, so a failure here also starts the retry delay.
    lastTry_ = Clock::now();
    try {
        // The session pointer is cleared before the device it points into is destroyed.
        s_ = nullptr;
        device_.reset();
        // Opened as `ddhost online` opens it (the host conventions: busy and delayed
        // answers reissued, keep-alive), its exchanges counted.
        ddonline::DeviceAddress where;
        where.link = options_.link;
        where.pollingAddress = options_.address;
        device_ = std::make_unique<ddonline::OpenedDevice>(
            *d_, where, expected_,
            [this](std::unique_ptr<hart::Link> link) { return std::make_unique<CountingLink>(std::move(link), exchanges_); });
        try {
            device_->RequireMatch(options_.force);
        } catch (const ddonline::OnlineError& e) {
            // A mismatch before any connection succeeded stops the start with a `UserError`. A
            // later one becomes a lost link, retried by `Round`.
            if (!everConnected_) throw UserError(e.what());
            throw hart::LinkError(device_->mismatch);
        }
        s_ = &device_->session;
        everConnected_ = true;
        carriers_.reset();
        linkUp_ = true;
        linkText_ = device_->link.Describe();
        // A success resets the back-off to 1 s.
        retryDelay_ = 1s;
        // The identity, tag, descriptor, date and message once.
        for (int command : {13, 12}) {
            try {
                // A device's refusal of either command is ignored; a lost link escapes to the
                // outer catch.
                s_->Send(command);
            } catch (const ddonline::OnlineError&) {
            }
        }
    } catch (const UserError&) {
        // Passed out so the caller can stop with the message.
        throw;
    } catch (const std::exception& e) {
        // Any other failure marks the link down instead of throwing.
        LinkLost(e.what());
    }
}

void Worker::LinkLost(const std::string& why) {
    linkUp_ = false;
    linkText_ = why;
    lastTry_ = Clock::now();
}

void Worker::NeedLink() {
    // Offline there is no link to lose, so nothing is refused.
    if (!online()) return;
    if (!linkUp_) throw HttpError(502, "the link to the device is lost (" + linkText_ + "); retrying");
}

json Worker::LinkJson() const {
    // A server without a device always shows its link as up.
    json l = json{{"up", !online() || linkUp_}, {"text", linkText_}, {"offline", !online()}};
    l["exchanges"] = exchanges_.load();
    l["rounds"] = host_.rounds_.load();
    return l;
}

// ---- values ----

void Worker::ReadFromDevice(const std::vector<std::string>& names, bool missingOnly) {
    if (!online() || !linkUp_) return;
    std::vector<std::string> wanted;
    for (const auto& name : names) {
        if (!session_.host().IsRegistered(name, kKindVariable)) continue;
        // With `missingOnly`, a name that already has a value is not read again.
        if (missingOnly && session_.host().Value(name)) continue;
        wanted.push_back(name);
    }
    if (wanted.empty()) return;
    // The workbench's read plan: each command once; a refusal of the device fails its
    // own names only, a lost link throws.
    const auto& carriers = CarriersNow();
    for (const auto& r : ddonline::RunReads(*s_, ddonline::PlanReads(*d_, carriers, wanted), &carriers)) {
        // The first lost link throws; a device's refusal of some names is passed over.
        if (r.linkLost) throw hart::LinkError(r.error);
    }
}

const ddonline::Carriers& Worker::CarriersNow() {
    // Built on first use and reset by each `Connect`.
    if (!carriers_) carriers_.emplace(*d_);
    return *carriers_;
}

void Worker::CollectShown(const json& menu, std::vector<std::string>& out) {
    // Walks submenus too, so variables at any depth are collected.
    for (const auto& e : menu["entries"]) {
        if (e.value("kind", "") == "variable") out.push_back(e["name"].get<std::string>());
        if (e.contains("menu")) CollectShown(e["menu"], out);
    }
}

std::vector<std::string> Worker::ProcessVariables() {
    if (trendMenu_.empty()) return {};
    std::vector<std::string> out;
    try {
        // `Resolve` may read from the device, and throws `HttpError` when the link is down.
        CollectShown(Resolve(trendMenu_, Language::English, 0), out);
    } catch (const HttpError&) {
        // The link went down while reading what the menu needs: the menu as it is now.
        CollectShown(BuildMenuTree(session_, Language::English, trendMenu_, {.depth = 0}), out);
    }
    // Diagnostics raised while building the menu are not kept.
    session_.host().ClearDiagnostics();
    return out;
}

std::vector<std::string> Worker::StatusVariables() {
    // Cached once found. An empty list is recomputed on each call.
    if (!statusVariables_.empty()) return statusVariables_;
    std::vector<std::string> out;
    if (session_.host().IsRegistered("device_status", kKindVariable)) out.push_back("device_status");
    if (auto name = d_->CommandName(48)) {
        for (const auto& f : d_->Command(*name).reply.fields) {
            // Fields without a variable, and the two names handled above, are skipped; the check
            // below keeps out duplicates.
            if (f.variable.empty() || f.variable == "response_code" || f.variable == "device_status") continue;
            if (std::find(out.begin(), out.end(), f.variable) == out.end()) out.push_back(f.variable);
        }
    }
    statusVariables_ = out;
    return out;
}

json Worker::Masked(json shown) {
    for (auto& v : shown) {
        // A secret that has a value is sent as "****" with a null value. A secret without a value
        // is left as it is.
        if (ddonline::IsSecret(v.value("name", "")) && v.contains("value") && !v["value"].is_null()) {
            v["value"] = nullptr;
            v["shown"] = "****";
            v["secret"] = true;
        }
    }
    return shown;
}

// ---- the poller ----

void Worker::Round() {
    if (online() && !linkUp_) {
        // Reconnects only once the delay has passed since the last try. Failed tries double it up
        // to 10 s: 1, 2, 4, 8, 10, 10 s.
        if (Clock::now() - lastTry_ >= retryDelay_) {
            Connect();
            if (!linkUp_) retryDelay_ = std::min<std::chrono::milliseconds>(retryDelay_ * 2, 10s);
        }
    }
    std::vector<std::string> names = ProcessVariables();
    for (const auto& n : StatusVariables()) names.push_back(n);
    {
        std::lock_guard lock(host_.mutex_);
        for (const auto& [menu, pages] : host_.watched_) {
            // Only menus that at least one page watches now are read.
            if (pages <= 0) continue;
            if (auto it = menuVariables_.find(menu); it != menuVariables_.end()) {
                names.insert(names.end(), it->second.begin(), it->second.end());
            }
        }
    }
    // Sorted and made unique, so a name shown in several places is read and published once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (online() && linkUp_) {
        try {
            ReadFromDevice(names, false);
        } catch (const hart::Error& e) {
            LinkLost(e.what());
        } catch (const std::exception& e) {
            // Other failures are only recorded; the link stays up.
            lastError_ = e.what();
        }
    }
    // Counted and published even offline or with the link down, so the pages still get the time,
    // the link's state and the values as held.
    ++host_.rounds_;
    PublishValues(names);
}

void Worker::PublishValues(const std::vector<std::string>& names) {
    json values = json::object();
    for (auto& v : Masked(ShowVariables(session_, Language::English, names))) {
        const std::string n = v["name"].get<std::string>();
        json one = json::object();
        // A variable without a value is sent as null.
        one["value"] = v.contains("value") ? v["value"] : json(nullptr);
        one["shown"] = v.value("shown", "");
        if (v.contains("unit")) one["unit"] = v["unit"];
        values[n] = std::move(one);
    }
    session_.host().ClearDiagnostics();
    // One values event holds the time in wall-clock ms, the link's state and each value keyed by
    // name.
    json event = json{{"time", NowMs()}, {"link", LinkJson()}, {"values", std::move(values)}};
    host_.broadcast_.Publish(Broadcast::kValues, Dump(event));
}

}  // namespace ddhost::serve
