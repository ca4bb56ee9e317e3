// The device behind `ddhost serve` (serve_device.h): the worker thread with the session,
// the link and the poller, the broadcast of values to the pages and the method dialog.
#include "tools/ddhost/serve_device.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <stdlib.h>

#include <fmt/core.h>

#include "hart/conventions.h"
#include "hart/link.h"
#include "platform/bstr.h"
#include "platform/check.h"
#include "tools/online/config.h"
#include "tools/online/description.h"
#include "tools/online/history.h"
#include "tools/online/workbench.h"
#include "tools/views/menu_tree.h"
#include "tools/views/method_run.h"
#include "tools/views/open_session.h"
#include "tools/views/values.h"

namespace ddhost::serve {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- Broadcast ----

void Broadcast::Publish(Kind kind, std::string data) {
    // The payload is wrapped once in a shared immutable string, so every reader that Next hands it
    // to gets the same buffer by pointer and not its own copy of the text.
    auto shared = std::make_shared<const std::string>(std::move(data));
    {
        // latest_ and generation_ change together under the mutex, so a reader that sees a new
        // generation for a kind also sees that kind's newest payload.
        std::lock_guard lock(mutex_);
        latest_[kind] = std::move(shared);
        // Only the newest payload of each kind is kept. A reader that misses three publishes of
        // one kind gets the last payload once, as a single change.
        ++generation_[kind];
    }
    // Waiters are notified after the lock is released, so a woken reader does not block at once on
    // the mutex still held here.
    changed_.notify_all();
}

// Each caller keeps its own `seen` array, one generation per kind. Comparing it with generation_
// tells which kinds changed since that caller's last call, so the result holds at most one entry
// per kind.
std::vector<std::pair<Broadcast::Kind, std::shared_ptr<const std::string>>> Broadcast::Next(
    std::uint64_t (&seen)[kKinds], std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    auto fresh = [&] {
        for (int k = 0; k < kKinds; ++k) {
            // A kind counts as fresh only once it has a payload; a kind whose generation differs
            // from `seen` while latest_ is still empty is not reported.
            if (generation_[k] != seen[k] && latest_[k]) return true;
        }
        return false;
    };
    // Waits at most `wait`. On a timeout with nothing fresh the vector comes back empty, and the
    // caller decides what to do with the idle tick.
    changed_.wait_for(lock, wait, [&] { return closed_ || fresh(); });
    std::vector<std::pair<Kind, std::shared_ptr<const std::string>>> out;
    // Once closed, nothing more is delivered even when fresh payloads are pending; the empty
    // result is what lets readers leave their loops.
    if (closed_) return out;
    for (int k = 0; k < kKinds; ++k) {
        if (generation_[k] != seen[k] && latest_[k]) {
            // `seen` advances only for the kinds returned. Example: generation_ {3, 1} and seen
            // {2, 1} return only index 0, and seen becomes {3, 1}, so the next call waits for new
            // publishes.
            seen[k] = generation_[k];
            out.emplace_back(static_cast<Kind>(k), latest_[k]);
        }
    }
    return out;
}

// Sets closed_ under the lock and wakes every waiter in Next, each of which then returns an empty
// vector.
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

// ---- MethodDialog ----

json MethodDialog::State() const {
    // Returns a copy taken under the lock, so the caller can read it while the method thread goes
    // on changing state_.
    std::lock_guard lock(mutex_);
    return state_;
}

bool MethodDialog::running() const {
    std::lock_guard lock(mutex_);
    // Begin writes "running" and End replaces it with "ended". A state with no "state" key reads
    // as "" and so counts as not running.
    return state_.value("state", "") == "running";
}

// Must be called with mutex_ held. It rebuilds "notes" from notes_, raises the version and
// publishes the whole state as the method broadcast, so each change reaches the pages as a full
// snapshot.
void MethodDialog::PublishLocked() {
    json notes = json::array();
    for (const auto& n : notes_) notes.push_back(n);
    state_["notes"] = std::move(notes);
    state_["version"] = ++version_;  // the page keeps the newest state it has seen
    // With the replace handler, invalid UTF-8 in a label, prompt or note is replaced in the text
    // instead of making dump throw.
    broadcast_.Publish(Broadcast::kMethod, state_.dump(-1, ' ', false, json::error_handler_t::replace));
}

// An answer is taken only for the prompt on show: the run must be running, the stored prompt's seq
// must equal `seq`, and no earlier answer may still be pending. A stale or second answer gets 409.
void MethodDialog::Answer(std::uint64_t seq, const json& answer) {
    {
        std::lock_guard lock(mutex_);
        const bool waiting = state_.value("state", "") == "running" && state_.contains("prompt") &&
                             state_["prompt"].value("seq", std::uint64_t{0}) == seq && !answer_;
        if (!waiting) throw HttpError(409, "no prompt " + std::to_string(seq) + " is waiting for an answer");
        // Stored for Ask to pick up; Ask moves it out and clears it, which reopens the slot for
        // the next prompt.
        answer_ = answer;
    }
    answered_.notify_all();
}

// Abort only raises a flag. The method thread sees it in Ask or Wait, which then return nullopt or
// false, and the run ends through End.
void MethodDialog::Abort() {
    {
        std::lock_guard lock(mutex_);
        // Aborting while nothing runs is a 409, not a silent no-op.
        if (state_.value("state", "") != "running") throw HttpError(409, "no method is running");
        abort_ = true;
    }
    answered_.notify_all();
}

// Clears the abort flag, any leftover answer and the previous run's notes, then replaces the whole
// state so an old "result" or "prompt" is gone. seq_ and version_ go on rising across runs.
void MethodDialog::Begin(const std::string& method, const std::string& label) {
    std::lock_guard lock(mutex_);
    abort_ = false;
    answer_.reset();
    notes_.clear();
    state_ = json{{"state", "running"}, {"method", method}, {"label", label}};
    PublishLocked();
}

std::optional<json> MethodDialog::Ask(json prompt, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // An aborted or stopped dialog asks nothing and returns nullopt at once, so every later prompt
    // of an aborted method also ends without waiting.
    if (abort_ || stopped_) return std::nullopt;
    // Each prompt gets a new seq, which the page sends back with its answer; an answer to any
    // earlier prompt no longer matches in Answer.
    prompt["seq"] = ++seq_;
    state_["prompt"] = std::move(prompt);
    // Any answer left over is dropped before the new prompt is published, so only an answer given
    // to this seq can end the wait.
    answer_.reset();
    PublishLocked();
    // wait_for releases mutex_ while it waits, which is what lets Answer, Abort and Stop take the
    // lock and wake it.
    const bool done = answered_.wait_for(lock, wait, [&] { return answer_ || abort_ || stopped_; });
    // The prompt is removed in every outcome (answered, timed out, aborted or stopped), so the
    // page stops showing it.
    state_.erase("prompt");
    // A timeout, an abort and a stop all return nullopt. Only the timeout adds a note, since the
    // page did not ask for that ending.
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

// Shows a timed prompt and returns true when the whole time has passed and false when the run was
// aborted or stopped. An answer does not shorten it, because the predicate ignores answer_.
bool MethodDialog::Wait(json prompt, int seconds) {
    std::unique_lock lock(mutex_);
    if (abort_ || stopped_) return false;
    prompt["seq"] = ++seq_;
    // The start is wall-clock milliseconds since the epoch, so the page knows when the delay began
    // and can count it down.
    prompt["started"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    state_["prompt"] = std::move(prompt);
    PublishLocked();
    // A negative count is clamped to 0, so the wait returns at once. The predicate's result is
    // true only on abort or stop; a plain timeout gives false, which the function returns as "not
    // aborted".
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

// Keeps only method and label from the running state and adds the result; PublishLocked then
// writes notes_ back, so the run's notes stay visible beside the result.
void MethodDialog::End(json result) {
    std::lock_guard lock(mutex_);
    state_ = json{{"state", "ended"}, {"method", state_.value("method", "")}, {"label", state_.value("label", "")}};
    state_["result"] = std::move(result);
    PublishLocked();
}

// stopped_ is not cleared anywhere here. Once set, it ends any waiting Ask or Wait and makes every
// later one return at once.
void MethodDialog::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    answered_.notify_all();
}

// ---- the worker ----

namespace {

// The link of a server without a device.
class OfflineLink final : public hart::Link {
public:
    // Each exchange throws LinkError; when the server is offline, Talk turns that into a 409
    // rather than a lost-link 502.
    hart::Frame Transact(const hart::Frame&) override { throw hart::LinkError("offline: there is no device"); }
    std::string Describe() const override { return "offline"; }
    std::optional<hart::Frame> Burst(std::chrono::milliseconds) override { return std::nullopt; }
};

// Counts the exchanges of a link (the poller's rate, for the benchmark and the page).
class CountingLink final : public hart::Link {
public:
    // count_ refers to the host's counter, so the count goes on across reconnects that replace
    // this link object.
    CountingLink(std::unique_ptr<hart::Link> inner, std::atomic<std::uint64_t>& count)
        : inner_(std::move(inner)), count_(count) {}
    hart::Frame Transact(const hart::Frame& request) override {
        // Counted before the exchange, so exchanges that throw are counted as well.
        ++count_;
        return inner_->Transact(request);
    }
    std::string Describe() const override { return inner_->Describe(); }
    std::optional<hart::Frame> Burst(std::chrono::milliseconds wait) override { return inner_->Burst(wait); }

private:
    std::unique_ptr<hart::Link> inner_;
    std::atomic<std::uint64_t>& count_;
};

// A compact dump in which invalid UTF-8 is replaced rather than thrown on, the same settings the
// dialog uses for its broadcasts.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Wall-clock milliseconds since the epoch, the time stamp of each values event.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Names of the status classes of a status bit, by code.
const char* StatusClassName(int32 code) {
    static const char* const names[] = {"hardware", "software", "process", "mode", "data", "misc", "event",
                                        "state", "self-correcting", "correctable", "uncorrectable", "summary",
                                        "detail", "more", "comm error", "ignore in temporary master", "bad",
                                        "ignore in handheld"};
    // The code indexes the table directly: code 2 gives "process", and 18 or -1 (outside the 18
    // names) gives "other".
    return code >= 0 && code < static_cast<int32>(std::size(names)) ? names[code] : "other";
}

}  // namespace

// Holds the session, the description, the link and the conversation with the device. DeviceHost
// builds it on its own thread and runs every job and poll round there, so its members are used
// without locks; only host_'s watched_ is read under host_'s mutex.
class Worker {
public:
    // The order matters: offline values are loaded into the session first, then lookups are
    // published and the Description is built over that session. expected_ is the default library's
    // identity, and the device is later compared with it.
    Worker(DeviceHost& host, const DeviceOptions& options) : host_(host), options_(options) {
        // An unreadable or damaged file throws UserError here, which Run reports as the start
        // error, so DeviceHost's constructor throws it.
        if (!options.offlineFile.empty()) LoadConfiguration(options.offlineFile);
        session_.PublishLookups();
        d_ = std::make_unique<ddonline::Description>(session_);
        expected_ = ddonline::DescriptionIdentity(*d_, ddonline::Description::DefaultLibrary());
        if (options.offlineFile.empty()) {
            // Connect rethrows only UserError. Any other failure just marks the link down, so the
            // server still starts with the device out of reach and Round retries.
            Connect();
        } else {
            link_ = std::make_unique<OfflineLink>();
            s_ = std::make_unique<ddonline::Session>(*d_, *link_, options.address);
            linkText_ = "offline: " + options.offlineFile;
        }
        const json id = Identity();
        if (id.contains("StdMenuEntries")) {
            // The trend menu is the StdMenuEntries entry under key "4"; when that name is not a
            // registered menu it is cleared, so Trend answers 404 and ProcessVariables is empty.
            trendMenu_ = id["StdMenuEntries"].value("4", "");
        }
        if (!trendMenu_.empty() && !session_.host().IsRegistered(trendMenu_, kKindMenu)) trendMenu_.clear();
    }

    ~Worker() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
    }

    // ---- the link ----

    void Connect() {
        // The time of the try is noted first, so Round's back-off counts from this attempt even
        // when it fails.
        lastTry_ = Clock::now();
        try {
            // The conversation was constructed over *link_, so it is released before the link it
            // was given.
            s_.reset();
            link_.reset();
            // The host conventions (busy and delayed answers reissued, keep-alive) as in
            // `ddhost online`.
            link_ = std::make_unique<CountingLink>(
                std::make_unique<hart::ConventionalLink>(ddonline::OpenLink(options_.link)), exchanges_);
            s_ = std::make_unique<ddonline::Session>(*d_, *link_, options_.address);
            // The session identifies the device before anything else; any failure here goes to the
            // catch below and marks the link lost.
            s_->Identify();
            device_ = ddonline::DeviceIdentity(*d_);
            mismatch_ = ddonline::IdentityMismatch(device_, expected_);
            // With --force a mismatch is only recorded. Without it, a mismatch before any good
            // connection is a UserError that stops the start; after one it is a LinkError, so the
            // link is marked lost and Round keeps retrying.
            if (!mismatch_.empty() && !options_.force) {
                if (!everConnected_) throw UserError(mismatch_ + "; --force goes on regardless");
                throw hart::LinkError(mismatch_);
            }
            everConnected_ = true;
            // The table of carrying commands is dropped, so CarriersNow rebuilds it for the device
            // now connected.
            carriers_.reset();
            linkUp_ = true;
            linkText_ = link_->Describe();
            // A good connection resets the back-off, so the next loss retries after 1 s again.
            retryDelay_ = 1s;
            // The identity, tag, descriptor, date and message once.
            for (int command : {13, 12}) {
                try {
                    s_->Send(command);
                } catch (const ddonline::OnlineError&) {
                }
            }
        } catch (const UserError&) {
            // Only a mismatch before any good connection throws UserError. At start it aborts the
            // server; from Round it reaches Run's poll handler, which prints it.
            throw;
        } catch (const std::exception& e) {
            LinkLost(e.what());
        }
    }

    // Marks the link down, keeps the reason as the text the pages show, and restarts the retry
    // timer from now.
    void LinkLost(const std::string& why) {
        linkUp_ = false;
        linkText_ = why;
        lastTry_ = Clock::now();
    }

    // "Online" means that no offline file was given; it says nothing about whether the link is up
    // at this moment.
    bool online() const { return options_.offlineFile.empty(); }

    // Throws 502 when the device cannot be reached now.
    void NeedLink() {
        // Offline, this never throws; callers that need a device check online() themselves.
        if (!online()) return;
        if (!linkUp_) throw HttpError(502, "the link to the device is lost (" + linkText_ + "); retrying");
    }

    // Runs `f` against the device; a lost link marks the link down and becomes 502, a
    // refusal of the device or the description 409.
    template <class F>
    auto Talk(F&& f) -> decltype(f()) {
        // Errors from `f` become HTTP errors. LinkError is handled ahead of the general
        // hart::Error case, so only a lost link marks the link down.
        try {
            return f();
        } catch (const hart::LinkError& e) {
            if (online()) {
                LinkLost(e.what());
                throw HttpError(502, std::string("the link to the device is lost: ") + e.what());
            }
            // Offline, the LinkError comes from OfflineLink, so it is a 409 (there is no device)
            // and the link state is left alone.
            throw HttpError(409, e.what());
        } catch (const hart::Error& e) {
            // Other protocol errors are a 502 but do not mark the link down.
            throw HttpError(502, e.what());
        } catch (const ddonline::OnlineError& e) {
            throw HttpError(409, e.what());
        } catch (const ddonline::DescriptionError& e) {
            throw HttpError(409, e.what());
        }
    }

    // ---- values ----

    // Reads the variables from the device, each command once. `missingOnly`: only those
    // without a current value. Device refusals are skipped; a lost link throws.
    void ReadFromDevice(const std::vector<std::string>& names, bool missingOnly) {
        // Offline or with the link down, nothing is read and nothing is thrown, so callers fall
        // back on the values already in the session.
        if (!online() || !linkUp_) return;
        std::set<std::string> sent;
        for (const auto& name : names) {
            if (!session_.host().IsRegistered(name, kKindVariable)) continue;
            // With missingOnly, a variable that already has a value is skipped and costs no
            // exchange.
            if (missingOnly && session_.host().Value(name)) continue;
            // Which command carries it: the workbench's table, computed once.
            const auto command = CarriersNow().For(name);
            // A variable that no command carries cannot be read and is skipped.
            if (!command) continue;
            // The key is the command plus its given field values. Two variables carried by the
            // same command with the same given values share one key, so the command is sent once
            // for both.
            std::string key = command->command;
            for (const auto& [k, v] : command->given) key += "|" + k + "=" + hart::FormatValue(v);
            if (!sent.insert(key).second) continue;
            try {
                // Only OnlineError is swallowed; a LinkError or other error leaves the loop and
                // reaches Talk, so no further commands are sent after a lost link.
                s_->Send(command->command, command->given);
            } catch (const ddonline::OnlineError&) {
                // The device refused this one: the others still count.
            }
        }
    }

    // The variables a menu shows (display-value entries, in groups too).
    static void CollectShown(const json& menu, std::vector<std::string>& out) {
        // Recurses into entries that carry their own "menu", so variables inside groups are
        // collected in order, and duplicates are kept.
        for (const auto& e : menu["entries"]) {
            if (e.value("kind", "") == "variable") out.push_back(e["name"].get<std::string>());
            if (e.contains("menu")) CollectShown(e["menu"], out);
        }
    }

    // ---- what the pages ask ----

    json Info(Language language) {
        json out = json::object();
        out["description"] = Identity();
        // The description's identity goes to the page without its ServerPath entry.
        out["description"].erase("ServerPath");
        out["link"] = LinkJson();
        out["offline"] = !online();
        out["trendMenu"] = trendMenu_;
        out["accessVariable"] = kAccessVariable;
        // Only a BSTR tag is shown. Trailing spaces are trimmed: "PT-101  " becomes "PT-101", and
        // an all-space tag becomes "" because npos + 1 wraps to 0.
        if (auto tag = session_.host().Value("tag"); tag && tag->type() == VT_BSTR) {
            std::string text(plat::View(tag->raw().bstrVal));
            text.erase(text.find_last_not_of(' ') + 1);
            out["tag"] = text;
        }
        // The menus a host starts from: root_menu, then every menu no other menu opens.
        std::set<std::string> opened;
        // Every menu in the catalog, in catalog order; this order is kept in the list below.
        std::vector<std::string> all;
        for (const auto& e : session_.host().catalogEntries(kKindMenu)) all.push_back(e.name);
        json labels = json::object();
        for (const auto& name : all) {
            // Depth 0 builds only each menu's own entries, enough to learn its label and which
            // menus it opens.
            const json tree = BuildMenuTree(session_, language, name, {.depth = 0});
            labels[name] = tree["label"];
            for (const auto& e : tree["entries"]) {
                if (e.value("kind", "") == "menu") opened.insert(e["name"].get<std::string>());
            }
        }
        json menus = json::array();
        auto add = [&](const std::string& name) { menus.push_back(json{{"name", name}, {"label", labels[name]}}); };
        // root_menu comes first when it exists, then each menu that no other menu opens. Example:
        // root_menu, A and B, where A opens B, give root_menu then A.
        if (labels.contains("root_menu")) add("root_menu");
        for (const auto& name : all) {
            if (name != "root_menu" && !opened.count(name)) add(name);
        }
        out["menus"] = std::move(menus);
        json methods = json::array();
        for (const auto& e : session_.host().catalogEntries(kKindMethod)) {
            auto [method, outcome] =
                session_.Compute(&IDDDataModel::ComputeMethodAttrs, session_.Fresh<IDDMethod>(), e.name);
            auto* own = hostkit::Impl<hostkit::Method>(method);
            auto [valid, vo] = session_.MethodValidity(e.name);
            json m = json{{"name", e.name}};
            m["label"] = own && own->label() ? SelectLanguage(*own->label(), language) : e.name;
            if (own && own->help()) m["help"] = SelectLanguage(*own->help(), language);
            m["valid"] = valid.value_or(false);
            methods.push_back(std::move(m));
        }
        out["methods"] = std::move(methods);
        // Diagnostics gathered while this answer was built are discarded before it is returned;
        // the other page requests do the same.
        session_.host().ClearDiagnostics();
        return out;
    }

    json Device(Language language) {
        const std::vector<std::string> identity = {"tag", "descriptor", "message", "date", "manufacturer_id",
                                                   "device_type", "device_id", "universal_revision",
                                                   "transmitter_revision", "software_revision", "hardware_revision",
                                                   "final_assembly_number", "write_protect", "polling_address"};
        std::vector<std::string> names;
        for (const auto& n : identity) {
            // Only the identity names this description registers are read and shown.
            if (session_.host().IsRegistered(n, kKindVariable)) names.push_back(n);
        }
        // Three separate reads, each missing values only. A lost link in the first throws 502 and
        // the later ones are not tried.
        Talk([&] { ReadFromDevice(names, true); });
        const auto status = StatusVariables();
        Talk([&] { ReadFromDevice(status, true); });
        const auto process = ProcessVariables();
        Talk([&] { ReadFromDevice(process, true); });
        // Lookups are published after the reads and before the values are shown.
        session_.PublishLookups();
        json out = json::object();
        out["link"] = LinkJson();
        // Masked hides the access code's value before anything leaves the worker.
        out["identity"] = Masked(ShowVariables(session_, language, names));
        json st = json::array();
        for (const auto& name : status) st.push_back(StatusJson(name, language));
        out["status"] = std::move(st);
        out["process"] = Masked(ShowVariables(session_, language, process));
        session_.host().ClearDiagnostics();
        return out;
    }

    json Menu(const std::string& name, Language language) {
        if (!session_.host().IsRegistered(name, kKindMenu)) {
            throw HttpError(404, "the description has no menu \"" + name + "\"");
        }
        // Depth 1 builds this menu and one level below it, with the values it needs read from the
        // device first.
        json tree = Resolve(name, language, 1);
        std::vector<std::string> shown;
        CollectShown(tree, shown);
        // The shown variables are remembered under the menu's name; Round polls them while at
        // least one page watches this menu.
        menuVariables_[name] = shown;
        // Enrich runs after CollectShown, on the tree that goes to the page.
        Enrich(tree, language);
        session_.host().ClearDiagnostics();
        json out = json{{"link", LinkJson()}, {"menu", std::move(tree)}};
        return out;
    }

    // A menu tree under the device's values: the values its conditions and references
    // read and the values it shows come from the device first (those not read yet), and
    // the menu is built again under them.
    json Resolve(const std::string& name, Language language, int depth) {
        // BuildMenuTree fills `read` with every variable it read while evaluating conditions and
        // references.
        std::set<std::string> read;
        json tree = BuildMenuTree(session_, language, name, {.depth = depth, .read = &read});
        std::vector<std::string> need(read.begin(), read.end());
        CollectShown(tree, need);
        bool missing = false;
        // If every needed value is already in the session, the first tree is returned with no
        // traffic to the device.
        for (const auto& n : need) missing = missing || !session_.host().Value(n);
        if (missing && online() && linkUp_) {
            Talk([&] { ReadFromDevice(need, true); });
            session_.PublishLookups();
            // Built again without `read`, now under the values just read, so conditions that
            // depended on missing values are evaluated with real ones.
            tree = BuildMenuTree(session_, language, name, {.depth = depth});
        }
        return tree;
    }

    // Without a trend menu there are no process values to show, so this is a 404.
    json Trend(Language language) {
        if (trendMenu_.empty()) throw HttpError(404, "the description names no trend menu");
        const auto names = ProcessVariables();
        Talk([&] { ReadFromDevice(names, true); });
        json vars = Masked(ShowVariables(session_, language, names));
        session_.host().ClearDiagnostics();
        return json{{"menu", trendMenu_}, {"label", MenuLabel(trendMenu_, language)}, {"variables", std::move(vars)}};
    }

    json Write(const std::string& name, const std::string& text, const std::string& accessCode) {
        if (!session_.host().IsRegistered(name, kKindVariable)) {
            throw HttpError(404, "the description has no variable \"" + name + "\"");
        }
        // Offline: the description must allow writing, the text must parse (400 otherwise), and
        // the value is set locally. Nothing is sent, and Record stays silent because it is off
        // when offline.
        if (!online()) {
            const ddonline::VariableInfo info = d_->Variable(name);
            if (!info.writable) throw HttpError(409, "cannot write " + name + ": the description allows reading it only");
            hart::Value value;
            try {
                value = s_->Parse(info, text);
            } catch (const ddonline::OnlineError& e) {
                throw HttpError(400, e.what());
            }
            d_->SetValue(name, value);
            session_.PublishLookups();
            // ShowVariables is given one name, so element 0 is that variable's entry.
            json out = Masked(ShowVariables(session_, Language::English, {name}))[0];
            out["refreshed"] = json::array();
            return out;
        }
        // Online: a lost link is a 502 before any parsing or sending.
        NeedLink();
        // A malformed value is refused before anything is sent.
        try {
            // The parsed value is discarded; this only refuses a malformed text (400) before
            // anything reaches the device.
            s_->Parse(d_->Variable(name), text);
        } catch (const ddonline::OnlineError& e) {
            throw HttpError(400, e.what());
        }
        json out = json::object();
        // The value before, for the history.
        try {
            // Reads the old value for the history only when it is missing. A failure here is
            // dropped, so the write still goes ahead, just without an old value.
            Talk([&] { ReadFromDevice({name}, true); });
        } catch (const HttpError&) {
        }
        const std::optional<hart::Value> before = d_->Value(name);
        Talk([&] {
            // The access code is written first only when one is given, the target is not the code
            // variable itself, and the description has that variable.
            if (!accessCode.empty() && name != kAccessVariable && session_.host().IsRegistered(kAccessVariable, kKindVariable)) {
                try {
                    s_->Write(kAccessVariable, accessCode);
                } catch (const ddonline::OnlineError&) {
                    // Never the code itself in the message.
                    throw HttpError(409, "the device did not take the service access code");
                }
            }
            const ddonline::Exchange ex = s_->Write(name, text);
            // A nonzero response code that did not throw becomes a warning beside the result, not
            // an error.
            if (ex.code != 0) out["warning"] = ex.codeText;
            out["command"] = ex.command.number;
            ddhistory::Event e;
            e.kind = "write";
            e.item = name;
            if (before) e.oldValue = ddonline::Plain(*before);
            // The new value is read back from the description; with none there, a default
            // hart::Value is recorded.
            e.newValue = ddonline::Plain(d_->Value(name).value_or(hart::Value{}));
            e.detail = "command " + std::to_string(ex.command.number) + " (ddhost serve)";
            Record(std::move(e));
            // Read back: the page shows what the device holds now.
            ReadFromDevice({name}, false);
        });
        json refreshed = json::array();
        std::vector<std::string> again;
        // The variables that the description says may change after this write are read again,
        // whatever values they hold now.
        for (const auto& u : d_->RefreshAfterWrite(name)) again.push_back(u);
        try {
            Talk([&] { ReadFromDevice(again, false); });
        } catch (const HttpError& e) {
            // The write has already succeeded, so a failure of this refresh is reported beside the
            // result instead of failing the request.
            out["refreshError"] = e.what();
        }
        session_.PublishLookups();
        json shown = Masked(ShowVariables(session_, Language::English, {name}))[0];
        // The written variable's shown fields are merged into `out`, beside "command" and
        // "warning"; any key they share is overwritten by the shown entry.
        for (auto& [k, v] : shown.items()) out[k] = v;
        out["refreshed"] = Masked(ShowVariables(session_, Language::English, again));
        session_.host().ClearDiagnostics();
        return out;
    }

    // ---- configuration and history (the workbench's functions) ----

    // One event in the history store, with the device's identity and tag; nothing when
    // the history is off. The access code's variables are never recorded.
    void Record(ddhistory::Event event) {
        // Off with --no-history and when offline. Events about secret variables are dropped whole,
        // with their old and new values.
        if (options_.noHistory || !online()) return;
        if (!event.item.empty() && ddonline::IsSecret(event.item)) return;
        try {
            if (!history_) {
                // The store is opened on the first event. An empty default path means no history,
                // and nothing is recorded.
                std::string path = options_.history.empty() ? ddhistory::Store::DefaultPath() : options_.history;
                if (path.empty()) return;
                history_ = std::make_unique<ddhistory::Store>(path);
            }
            if (event.time.empty()) event.time = ddonline::UtcNow();
            ddonline::Identity id = ddonline::DeviceIdentity(*d_);
            // Each event is filed under the device's manufacturer, device type, device id and tag,
            // read from the description at this moment.
            history_->Record({id.manufacturer, id.deviceType, id.deviceId, id.tag}, event);
        } catch (const ddhistory::HistoryError& e) {
            // History errors are printed, not thrown, so a write or download that worked is not
            // reported as failed.
            std::fprintf(stderr, "ddhost serve: history: %s\n", e.what());
        }
    }

    const ddonline::Carriers& CarriersNow() {
        // Built on first use from the description and kept until Connect drops it for a new
        // connection.
        if (!carriers_) carriers_.emplace(*d_);
        return *carriers_;
    }

    // The configuration file's text as the workbench reads it (it reads files).
    ddonline::Configuration LoadText(const std::string& text) {
        // Load takes a path, so the page's text is written to a file in the scratch folder first.
        const std::string path = ScratchFile("page.json");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            // The stream state is checked after the write; a failed write is a 500.
            if (!out) throw HttpError(500, "cannot hold the configuration for reading");
        }
        try {
            ddonline::Configuration c = ddonline::Load(*d_, path);
            // The file is removed on success and on a configuration error; the scratch folder
            // itself goes when the Worker ends.
            std::filesystem::remove(path);
            c.source = "the page's file";
            return c;
        } catch (const ddonline::ConfigError& e) {
            std::filesystem::remove(path);
            // A file the workbench cannot read is a 400, since the page's text is at fault.
            throw HttpError(400, e.what());
        }
    }

    ddonline::Configuration UploadNow(std::vector<std::string>& failed) {
        // NeedLink does not refuse offline, so the online check that follows is what gives offline
        // its 409.
        NeedLink();
        if (!online()) throw HttpError(409, "offline: there is no device to upload from");
        ddonline::Configuration c;
        Talk([&] {
            // The tag is read first when missing, so the identity and the uploaded configuration
            // carry it.
            if (!session_.host().Value("tag")) ReadFromDevice({"tag"}, true);
            device_ = ddonline::DeviceIdentity(*d_);
            // Upload adds to `failed` the variables it could not read; they are reported and not
            // counted among the values.
            c = ddonline::Upload(*s_, *d_, CarriersNow(), device_, expected_, mismatch_, {}, failed);
        });
        // A configuration without a tag takes the tag of the identity read above.
        if (c.device.tag.empty()) c.device.tag = device_.tag;
        return c;
    }

    json Upload() {
        std::vector<std::string> failed;
        ddonline::Configuration c = UploadNow(failed);
        const std::string path = ScratchFile("upload.json");
        try {
            // The configuration is saved to a scratch file to get the same JSON form the
            // command-line save writes.
            ddonline::Save(c, path);
        } catch (const ddonline::ConfigError& e) {
            throw HttpError(500, e.what());
        }
        json file;
        {
            std::ifstream in(path);
            // Parsing without exceptions: a file that does not parse gives a discarded JSON value
            // rather than a throw.
            file = json::parse(in, nullptr, false);
        }
        std::filesystem::remove(path);
        ddhistory::Event e;
        e.kind = "upload";
        // Example: 120 values with 3 unread gives "ddhost serve: 120 values, 3 not read".
        e.detail = "ddhost serve: " + std::to_string(c.items.size()) + " values" +
                   (failed.empty() ? "" : ", " + std::to_string(failed.size()) + " not read");
        Record(std::move(e));
        session_.host().ClearDiagnostics();
        return json{{"file", std::move(file)}, {"values", c.items.size()}, {"failed", failed}};
    }

    json Compare(const std::string& text) {
        // The file is loaded first, so a malformed file is refused (400) before any upload
        // traffic.
        const ddonline::Configuration file = LoadText(text);
        std::vector<std::string> failed;
        const ddonline::Configuration device = UploadNow(failed);
        json diffs = json::array();
        for (const auto& d : ddonline::Compare(file, device, false)) {
            json one = json{{"name", d.name}, {"label", d.label}, {"unit", d.unit}};
            // A value present on one side only shows as null on the other.
            one["file"] = d.a ? json(ddonline::Display(*d_, d.name, *d.a)) : json(nullptr);
            one["device"] = d.b ? json(ddonline::Display(*d_, d.name, *d.b)) : json(nullptr);
            diffs.push_back(std::move(one));
        }
        session_.host().ClearDiagnostics();
        // "incompatible" holds the reason why the file does not fit the expected identity;
        // Download treats an empty reason as a fit.
        return json{{"differences", std::move(diffs)}, {"incompatible", ddonline::Incompatibility(file, expected_)},
                    {"failed", failed}};
    }

    json Download(const std::string& text, bool dryRun, const std::string& accessCode) {
        NeedLink();
        if (!online()) throw HttpError(409, "offline: there is no device to download to");
        const ddonline::Configuration file = LoadText(text);
        // A file made for another device is refused with 409 before anything is written.
        if (const std::string problem = ddonline::Incompatibility(file, expected_); !problem.empty()) {
            throw HttpError(409, problem);
        }
        json lines = json::array();
        ddonline::DownloadOptions options;
        options.dryRun = dryRun;
        options.accessCode = accessCode;
        // Every printed line is kept for the page, and each value the device acknowledges is
        // recorded as a write with its value before and after.
        options.print = [&](const std::string& line) { lines.push_back(line); };
        options.acknowledged = [&](const std::string& name, const hart::Value& before, const hart::Value& after) {
            ddhistory::Event e;
            e.kind = "write";
            e.item = name;
            e.oldValue = ddonline::Plain(before);
            e.newValue = ddonline::Plain(after);
            e.detail = "download (ddhost serve)";
            Record(std::move(e));
        };
        ddonline::DownloadReport r;
        Talk([&] { r = ddonline::Download(*s_, *d_, CarriersNow(), file, options); });
        json report = json{{"written", r.written}, {"unchanged", r.unchanged}, {"refused", r.refused},
                           {"readOnly", r.readOnly}, {"dynamic", r.dynamic}};
        // A dry run records no summary event.
        if (!dryRun) {
            ddhistory::Event e;
            e.kind = "download";
            // Example: "ddhost serve: 5 written, 2 unchanged, 0 refused, 1 read-only"; the dynamic
            // count is not part of the summary.
            e.detail = fmt::format("ddhost serve: {} written, {} unchanged, {} refused, {} read-only", r.written,
                                   r.unchanged, r.refused, r.readOnly);
            Record(std::move(e));
        }
        session_.PublishLookups();
        session_.host().ClearDiagnostics();
        return json{{"dryRun", dryRun}, {"lines", std::move(lines)}, {"report", std::move(report)}};
    }

    json History(const std::string& kind, const std::string& since) {
        if (options_.noHistory) return json{{"enabled", false}, {"rows", json::array()}};
        std::string path = options_.history.empty() ? ddhistory::Store::DefaultPath() : options_.history;
        // A history file that does not exist yet is not created just to be read; the page gets no
        // rows.
        if (path.empty() || (!history_ && !std::filesystem::exists(path))) {
            return json{{"enabled", true}, {"rows", json::array()}};
        }
        try {
            if (!history_) history_ = std::make_unique<ddhistory::Store>(path);
            ddhistory::Query q;
            // Rows are filtered by device id once the device's id is known (not negative); before
            // that every device's rows are returned.
            if (device_.deviceId >= 0) q.device = std::to_string(device_.deviceId);
            q.since = since;
            if (!kind.empty()) q.kinds = {kind};
            const auto rows = history_->Select(q);
            json out = json::array();
            // The newest 500 at most, newest first.
            for (auto it = rows.rbegin(); it != rows.rend() && out.size() < 500; ++it) {
                json r = json{{"time", it->time}, {"tag", it->tag}, {"kind", it->kind}, {"item", it->item}};
                r["old"] = it->oldValue ? json(*it->oldValue) : json(nullptr);
                r["new"] = it->newValue ? json(*it->newValue) : json(nullptr);
                r["detail"] = it->detail;
                if (!it->unit.empty()) r["unit"] = it->unit;
                out.push_back(std::move(r));
            }
            return json{{"enabled", true}, {"path", path}, {"rows", std::move(out)}};
        } catch (const ddhistory::HistoryError& e) {
            // A store that cannot be read is a 409.
            throw HttpError(409, e.what());
        }
    }

    // ---- the poller ----

    void Round() {
        // Reconnects only once retryDelay_ has passed since the last try.
        if (online() && !linkUp_) {
            if (Clock::now() - lastTry_ >= retryDelay_) {
                Connect();
                // After each failed retry the delay doubles up to 10 s: 1 s, 2 s, 4 s, 8 s, 10 s,
                // 10 s.
                if (!linkUp_) retryDelay_ = std::min<std::chrono::milliseconds>(retryDelay_ * 2, 10s);
            }
        }
        std::vector<std::string> names = ProcessVariables();
        for (const auto& n : StatusVariables()) names.push_back(n);
        {
            // host_.mutex_ guards watched_, which Watch and Unwatch change from the request
            // threads.
            std::lock_guard lock(host_.mutex_);
            for (const auto& [menu, pages] : host_.watched_) {
                // Only menus that some page still watches, and that Menu has shown so their
                // variables are known, add to the round.
                if (pages <= 0) continue;
                if (auto it = menuVariables_.find(menu); it != menuVariables_.end()) {
                    names.insert(names.end(), it->second.begin(), it->second.end());
                }
            }
        }
        // Sorted and made unique, so a variable shown in several places is read and published
        // once.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (online() && linkUp_) {
            try {
                // Not missingOnly: each name is read again in every round, which keeps the shown
                // values current.
                ReadFromDevice(names, false);
            } catch (const hart::Error& e) {
                // A protocol error marks the link lost and ends the reading of this round; other
                // errors are kept and the round goes on.
                LinkLost(e.what());
            } catch (const std::exception& e) {
                lastError_ = e.what();
            }
        }
        // Rounds are counted and values published even offline or with the link down, from the
        // values already in the session.
        ++host_.rounds_;
        PublishValues(names);
    }

    void PublishValues(const std::vector<std::string>& names) {
        json values = json::object();
        // Values are masked here too, so the access code never reaches the broadcast.
        for (auto& v : Masked(ShowVariables(session_, Language::English, names))) {
            const std::string n = v["name"].get<std::string>();
            json one = json::object();
            one["value"] = v.contains("value") ? v["value"] : json(nullptr);
            one["shown"] = v.value("shown", "");
            if (v.contains("unit")) one["unit"] = v["unit"];
            values[n] = std::move(one);
        }
        session_.host().ClearDiagnostics();
        // Each event carries the time and the link's state, so pages see a lost link on the next
        // round.
        json event = json{{"time", NowMs()}, {"link", LinkJson()}, {"values", std::move(values)}};
        host_.broadcast_.Publish(Broadcast::kValues, Dump(event));
    }

    // ---- methods ----

    json RunMethod(const std::string& name, Language language);

    HostSession& session() { return session_; }
    ddonline::Description& description() { return *d_; }
    ddonline::Session* conversation() { return s_.get(); }

    json LinkJson() const {
        // Offline counts as up, since there is no link to lose.
        json l = json{{"up", !online() || linkUp_}, {"text", linkText_}, {"offline", !online()}};
        l["exchanges"] = exchanges_.load();
        l["rounds"] = host_.rounds_.load();
        return l;
    }

    // The variable the service access code is entered into. Its value is never shown.
    static constexpr const char* kAccessVariable = "code_entry";

private:
    // A file in this server's own temporary folder (made on first use, removed at the end).
    std::string ScratchFile(const std::string& name) {
        if (scratch_.empty()) {
            // mkdtemp replaces the XXXXXX in place, hence tmpl.data(); the folder is made once and
            // reused for later files.
            std::string tmpl = (std::filesystem::temp_directory_path() / "ddhost-serve-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) throw HttpError(500, "cannot make a temporary folder");
            scratch_ = tmpl;
        }
        return (std::filesystem::path(scratch_) / name).string();
    }

    void LoadConfiguration(const std::string& path) {
        std::ifstream in(path);
        if (!in) throw UserError("cannot read the configuration file " + path);
        json file;
        try {
            file = json::parse(in);
        } catch (const std::exception& e) {
            throw UserError("the configuration file " + path + " is damaged: " + e.what());
        }
        const json* values = &file;
        // Accepts either {"values": {...}} or a plain object of values.
        if (file.is_object() && file.contains("values") && file["values"].is_object()) values = &file["values"];
        if (!values->is_object()) throw UserError("the configuration file " + path + " holds no object of values");
        for (const auto& [name, v] : values->items()) {
            if (!session_.host().IsRegistered(name, kKindVariable)) continue;  // another revision's variable
            // Each value may be {"value": x} or x itself; a value ValueFromJson cannot convert is
            // skipped.
            const json& value = v.is_object() && v.contains("value") ? v["value"] : v;
            if (auto variant = ValueFromJson(value)) session_.host().SetValue(name, *variant);
        }
    }

    std::string MenuLabel(const std::string& name, Language language) {
        // A depth-0 build is enough to give the menu's label.
        return BuildMenuTree(session_, language, name, {.depth = 0})["label"].get<std::string>();
    }

    // The process values: the variables the description's trend menu shows.
    std::vector<std::string> ProcessVariables() {
        if (trendMenu_.empty()) return {};
        std::vector<std::string> out;
        try {
            // Resolve may read from the device to build the trend menu; its shown variables are
            // the process values.
            CollectShown(Resolve(trendMenu_, Language::English, 0), out);
        } catch (const HttpError&) {
            // The link went down while reading what the menu needs: the menu as it is now.
            CollectShown(BuildMenuTree(session_, Language::English, trendMenu_, {.depth = 0}), out);
        }
        session_.host().ClearDiagnostics();
        return out;
    }

    // The status bytes: device_status and the variables of command 48's reply.
    std::vector<std::string> StatusVariables() {
        // The list is kept after the first call; an empty one is not kept, so it is worked out
        // again each time.
        if (!statusVariables_.empty()) return statusVariables_;
        std::vector<std::string> out;
        if (session_.host().IsRegistered("device_status", kKindVariable)) out.push_back("device_status");
        if (auto name = d_->CommandName(48)) {
            for (const auto& f : d_->Command(*name).reply.fields) {
                // response_code is left out, and device_status is left out here because it already
                // leads the list; each name appears once, at its first place.
                if (f.variable.empty() || f.variable == "response_code" || f.variable == "device_status") continue;
                if (std::find(out.begin(), out.end(), f.variable) == out.end()) out.push_back(f.variable);
            }
        }
        statusVariables_ = out;
        return out;
    }

    json StatusJson(const std::string& name, Language language) {
        json s = json{{"name", name}};
        auto* v = hostkit::Impl<hostkit::Variable>(session_.host().Published(name, kKindVariable));
        s["label"] = v && v->label() ? SelectLanguage(*v->label(), language) : name;
        if (v && v->help()) s["help"] = SelectLanguage(*v->help(), language);
        const auto value = session_.host().Value(name);
        s["value"] = value ? VariantJson(*value) : json(nullptr);
        json bits = json::array();
        if (v && v->typeInfo()) {
            if (auto* type = hostkit::Impl<hostkit::VarType>(v->typeInfo())) {
                for (const auto& [mask, item] : type->bits()) {
                    auto* b = hostkit::Impl<hostkit::BitEnumValue>(item);
                    if (!b) continue;
                    // Each bit's mask is the value the bit declares, or its key in the type's
                    // table when it declares none.
                    json bit = json{{"mask", b->value().value_or(mask)}};
                    bit["text"] = b->description() ? SelectLanguage(*b->description(), language) : "";
                    if (b->help()) bit["help"] = SelectLanguage(*b->help(), language);
                    json classes = json::array();
                    if (b->statusClasses()) {
                        if (auto* set = hostkit::Impl<hostkit::StatusClassSet>(b->statusClasses()->Get())) {
                            // Status class codes become names through StatusClassName, with
                            // "other" for codes beyond its table.
                            for (int32 c : set->flags().InOrder()) classes.push_back(StatusClassName(c));
                        }
                    }
                    bit["classes"] = std::move(classes);
                    bits.push_back(std::move(bit));
                }
            }
        }
        s["bits"] = std::move(bits);
        return s;
    }

    // The access code's variable never shows its value.
    static json Masked(json shown) {
        // Only a secret variable that has a value is changed: the value becomes null, the text
        // "****" and "secret" is set.
        for (auto& v : shown) {
            if (ddonline::IsSecret(v.value("name", "")) && v.contains("value") && !v["value"].is_null()) {
                v["value"] = nullptr;
                v["shown"] = "****";
                v["secret"] = true;
            }
        }
        return shown;
    }

    // What the page needs to edit the variables of a menu tree in place.
    void Enrich(json& menu, Language language) {
        // Recurses into groups first, then enriches the variables of this level.
        for (auto& e : menu["entries"]) {
            if (e.contains("menu")) Enrich(e["menu"], language);
            if (e.value("kind", "") != "variable") continue;
            const std::string name = e["name"].get<std::string>();
            // The menu tree shows values too, so a secret variable's value is hidden here as well.
            if (ddonline::IsSecret(name) && e.contains("value") && !e["value"].is_null()) {
                e["value"] = nullptr;
                e["shown"] = "****";
            }
            e["edit"] = EditJson(name, language);
            bool readOnly = false;
            // A "read only" qualifier in the menu forces the entry to be non-writable, whatever
            // the description says.
            for (const auto& q : e["qualifiers"]) readOnly = readOnly || q == "read only";
            if (readOnly) e["edit"]["writable"] = false;
        }
    }

    json EditJson(const std::string& name, Language language) {
        json edit = json::object();
        ddonline::VariableInfo info;
        try {
            // A variable the description cannot describe is sent back as not writable, with the
            // reason.
            info = d_->Variable(name);
        } catch (const ddonline::DescriptionError& e) {
            edit["writable"] = false;
            edit["error"] = e.what();
            return edit;
        }
        auto* v = hostkit::Impl<hostkit::Variable>(session_.host().Published(name, kKindVariable));
        const char* kind = "text";
        switch (info.type) {
            case hart::FieldType::Float: kind = "real"; break;
            case hart::FieldType::Integer:
            case hart::FieldType::Unsigned:
            case hart::FieldType::Index: kind = "integer"; break;
            case hart::FieldType::Enumerated: kind = "enum"; break;
            case hart::FieldType::BitEnumerated: kind = "bits"; break;
            case hart::FieldType::Date: kind = "date"; break;
            default: break;
        }
        edit["type"] = kind;
        // Bit-enumerated variables are shown but never edited from the page.
        edit["writable"] = info.writable && info.valid && info.type != hart::FieldType::BitEnumerated;
        edit["valid"] = info.valid;
        if (info.type == hart::FieldType::PackedAscii || info.type == hart::FieldType::Ascii) {
            // Packed text holds 4 characters in 3 bytes: a 6-byte field takes at most 8
            // characters.
            edit["maxLength"] = info.type == hart::FieldType::PackedAscii ? info.size * 4 / 3 : info.size;
        }
        if (info.min) edit["min"] = *info.min;
        if (info.max) edit["max"] = *info.max;
        if (v && v->help()) edit["help"] = SelectLanguage(*v->help(), language);
        if (info.type == hart::FieldType::Enumerated && v && v->typeInfo()) {
            json choices = json::array();
            if (auto* type = hostkit::Impl<hostkit::VarType>(v->typeInfo())) {
                for (const auto& [code, item] : type->enums()) {
                    auto* ev = hostkit::Impl<hostkit::EnumValue>(item);
                    // Each choice's value is the one the enum item declares, or its table code
                    // when it declares none; the text falls back to the code's digits.
                    choices.push_back(json{{"value", ev && ev->value() ? *ev->value() : code},
                                           {"text", ev && ev->description() ? SelectLanguage(*ev->description(), language)
                                                                           : std::to_string(code)}});
                }
            }
            edit["choices"] = std::move(choices);
        }
        edit["serviceCode"] = NeedsAccessCode(name);
        edit["secret"] = ddonline::IsSecret(name);
        return edit;
    }

    // Whether the variable's attributes depend on the service access code.
    bool NeedsAccessCode(const std::string& name) {
        // The answer for each name is computed once and kept in needsCode_.
        if (auto it = needsCode_.find(name); it != needsCode_.end()) return it->second;
        bool needs = false;
        for (const auto& dep : d_->DependenciesOf(name)) needs = needs || dep == kAccessVariable;
        needsCode_[name] = needs;
        return needs;
    }

    DeviceHost& host_;
    DeviceOptions options_;
    // opened_ is declared before session_, so the session exists when session_ binds to it;
    // reordering these members would bind to an empty pointer.
    std::unique_ptr<HostSession> opened_ = OpenSession();
    HostSession& session_ = *opened_;
    std::unique_ptr<ddonline::Description> d_;
    std::unique_ptr<hart::Link> link_;
    std::unique_ptr<ddonline::Session> s_;
    bool linkUp_ = false;
    std::string linkText_;
    std::string lastError_;
    Clock::time_point lastTry_{};
    std::chrono::milliseconds retryDelay_{1000};
    // Declared after host_, so host_ is already bound when this reference is taken.
    std::atomic<std::uint64_t>& exchanges_ = host_.exchanges_;
    std::string trendMenu_;
    ddonline::Identity device_, expected_;
    std::string mismatch_;
    bool everConnected_ = false;
    std::optional<ddonline::Carriers> carriers_;
    std::unique_ptr<ddhistory::Store> history_;
    std::string scratch_;
    std::vector<std::string> statusVariables_;
    std::map<std::string, std::vector<std::string>> menuVariables_;
    std::map<std::string, bool> needsCode_;
};

// ---- methods as dialogs ----

namespace {

// The device of a method run: the worker's conversation with the device.
class SessionDevice final : public MethodDevice {
public:
    // online_ is fixed when the run starts; a later change of link state does not change it.
    SessionDevice(Worker& worker, bool online) : worker_(worker), online_(online) {}
    int32 Answer(int32 command) override {
        if (!online_ || !worker_.conversation()) {
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": offline, there is no device", "ddhost serve");
        }
        try {
            // Only the response code goes back to the method.
            return worker_.conversation()->Deliver(command).code;
        } catch (const hart::LinkError& e) {
            // A lost link during a method marks the link down for the poller and pages, then fails
            // the command as E_FAIL.
            worker_.LinkLost(e.what());
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": " + e.what(), "ddhost serve");
        } catch (const std::exception& e) {
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": " + e.what(), "ddhost serve");
        }
    }
    std::string Meaning(int32 command, int32 code) const override {
        auto name = worker_.description().CommandName(command);
        // An unknown command or response code has no meaning, and the note shows only the numbers.
        if (!name) return {};
        const ddonline::CommandInfo info = worker_.description().Command(*name);
        const ddonline::ResponseCodeInfo* rc = info.Code(code);
        return rc ? rc->text : std::string();
    }

private:
    Worker& worker_;
    bool online_;
};

// The person at the prompts: the page, through the dialog.
class PageUser final : public hostkit::MethodUser {
public:
    PageUser(Worker& worker, MethodDialog& dialog, const MethodDevice& device, Language language,
             std::chrono::milliseconds wait)
        : worker_(worker), dialog_(dialog), device_(device), language_(language), wait_(wait) {}

    bool Acknowledge(const hostkit::Prompt& p) override {
        // Any answer counts as an acknowledgement; a timeout, abort or stop gives false.
        return dialog_.Ask(json{{"kind", "acknowledge"}, {"text", Text(p)}}, wait_).has_value();
    }
    bool Delay(const hostkit::Prompt& p) override {
        // Passes p.seconds both as the page's countdown and as the time Wait blocks.
        return dialog_.Wait(json{{"kind", "delay"}, {"text", Text(p)}, {"seconds", p.seconds}}, p.seconds);
    }
    std::optional<int32> Select(const hostkit::Prompt& p) override {
        json options = json::array();
        std::string_view rest = p.options;
        // Options are split on ';': "Yes;No;Cancel" gives 3, and an empty string gives one empty
        // option.
        while (true) {
            const auto at = rest.find(';');
            options.push_back(std::string(rest.substr(0, at)));
            if (at == std::string_view::npos) break;
            rest = rest.substr(at + 1);
        }
        json prompt = json{{"kind", "select"}, {"text", Text(p)}, {"options", options}};
        while (true) {
            auto answer = dialog_.Ask(prompt, wait_);
            if (!answer) return std::nullopt;
            const json& c = (*answer)["choice"];
            // Asks again with an error until the choice is a whole number in range. With 3
            // options, choice 3 or "1" is refused.
            if (c.is_number_integer() && c.get<std::int64_t>() >= 0 &&
                c.get<std::int64_t>() < static_cast<std::int64_t>(options.size())) {
                return static_cast<int32>(c.get<std::int64_t>());
            }
            prompt["error"] = "choose one of the " + std::to_string(options.size()) + " options";
        }
    }
    std::optional<plat::Variant> Enter(const hostkit::Prompt& p) override {
        json prompt = json{{"kind", "enter"}, {"text", Text(p)}, {"variable", p.variable}};
        auto& session = worker_.session();
        auto* v = hostkit::Impl<hostkit::Variable>(session.host().Published(p.variable, kKindVariable));
        prompt["label"] = v && v->label() ? SelectLanguage(*v->label(), language_) : p.variable;
        if (auto unit = EntryUnit(session, p.variable, language_); !unit.empty()) prompt["unit"] = unit;
        // Limits are extras for the page; a variable the description cannot describe is still
        // asked for without them.
        try {
            const ddonline::VariableInfo info = worker_.description().Variable(p.variable);
            if (info.min) prompt["min"] = *info.min;
            if (info.max) prompt["max"] = *info.max;
        } catch (const std::exception&) {
        }
        if (auto value = session.host().Value(p.variable)) prompt["value"] = VariantJson(*value);
        while (true) {
            auto answer = dialog_.Ask(prompt, wait_);
            if (!answer) return std::nullopt;
            const json& given = (*answer)["value"];
            // A number is taken as its JSON text; any other kind becomes "" and goes through
            // CheckEntry like typed text.
            std::string text = given.is_string() ? given.get<std::string>() : given.is_number() ? given.dump() : "";
            std::string problem;
            // CheckEntry fills `problem` when it refuses; the same prompt is asked again with that
            // reason.
            if (auto value = CheckEntry(session, p.variable, text, problem)) return value;
            prompt["error"] = "bad value \"" + text + "\": " + problem;
        }
    }
    void ShowResponse(int32 command, int32 code) override {
        const std::string meaning = device_.Meaning(command, code);
        // Each response code the method shows becomes a dialog note, with its meaning when the
        // command's description gives one.
        dialog_.Note(meaning.empty()
                         ? fmt::format("device: command {} answered with response code {}", command, code)
                         : fmt::format("device: command {} answered with response code {}: {}", command, code,
                                       SelectLanguage(meaning, language_)));
    }

private:
    std::string Text(const hostkit::Prompt& p) { return ExpandPrompt(worker_.session(), p, language_); }
    Worker& worker_;
    MethodDialog& dialog_;
    const MethodDevice& device_;
    Language language_;
    std::chrono::milliseconds wait_;
};

}  // namespace

json Worker::RunMethod(const std::string& name, Language language) {
    // The run uses the worker thread for its whole length: no poll round runs meanwhile, and Call
    // refuses other requests while methodRunning_ is set.
    auto device = std::make_shared<SessionDevice>(*this, online() && linkUp_);
    auto user = std::make_shared<PageUser>(*this, host_.dialog_, *device, language,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(options_.promptWait));
    const MethodRun run = ExecuteMethod(session_, name, language, user, device);
    json result = json::object();
    json assigned = json::array();
    for (const auto& [n, shown] : run.assigned) {
        // Secret assignments show "****" in place of their value.
        assigned.push_back(json{{"name", n}, {"shown", ddonline::IsSecret(n) ? std::string("****") : shown}});
    }
    result["assigned"] = std::move(assigned);
    result["saved"] = run.saved;
    result["abortMethods"] = run.abortMethods;
    result["diagnostics"] = run.outcome.diagnostics;
    if (run.outcome.failure) {
        result["failure"] = FormatCode(run.outcome.failure->code) + " " + run.outcome.failure->description;
    }
    // A failure wins over an abort: a run that failed after an abort reports "failed".
    result["outcome"] = run.outcome.failure ? "failed" : run.aborted ? "aborted" : "completed";
    ddhistory::Event e;
    e.kind = "method";
    e.item = name;
    e.detail = result["outcome"].get<std::string>() + " (ddhost serve)";
    Record(std::move(e));
    session_.host().ClearDiagnostics();
    // Lookups are published so later page requests see the values the method assigned; diagnostics
    // are cleared on both sides of that.
    session_.PublishLookups();
    session_.host().ClearDiagnostics();
    return result;
}

// ---- DeviceHost ----

DeviceHost::DeviceHost(DeviceOptions options) : options_(std::move(options)) {
    // The Worker is built on the new thread, and the constructor blocks until that start has
    // finished.
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(startMutex_);
    started_.wait(lock, [&] { return startDone_; });
    if (!startError_.empty()) {
        lock.unlock();
        // Run has already returned after reporting its error, so the join ends at once and the
        // start error is thrown to the caller.
        thread_.join();
        throw UserError(startError_);
    }
}

// stopping_ wakes Run; Stop ends a method waiting on a prompt so its job can finish; Close
// releases the pages' readers; only then is the thread joined.
DeviceHost::~DeviceHost() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    dialog_.Stop();
    broadcast_.Close();
    if (thread_.joinable()) thread_.join();
}

void DeviceHost::Run() {
    // The Worker is made and destroyed on this thread, so all its device traffic stays here.
    std::unique_ptr<Worker> worker;
    try {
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
    // The interval in seconds becomes a clock duration: 0.5 gives 500 ms.
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.interval));
    auto nextPoll = Clock::now();
    while (true) {
        std::function<void(Worker&)> job;
        {
            std::unique_lock lock(mutex_);
            // Wakes for a job, for the stop, or at the poll time. A job is taken ahead of a due
            // poll.
            wake_.wait_until(lock, nextPoll, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            // After a job the loop starts again, so polling waits until the queue is empty; a
            // steady stream of requests delays the rounds.
            job(*worker);
            continue;
        }
        // Woken before the poll time with no job: wait again.
        if (Clock::now() < nextPoll) continue;
        const auto start = Clock::now();
        try {
            worker->Round();
        } catch (const std::exception& e) {
            // A round that throws is printed and the loop goes on; the next round comes as usual.
            std::fprintf(stderr, "ddhost serve: poll: %s\n", e.what());
        }
        // Rounds start `interval` apart; a round longer than that (a slow link) is
        // followed by the next at once: the rate the link allows.
        nextPoll = std::max(start + interval, Clock::now());
        // When offline() is true, the next round is 5 seconds away, whatever the interval.
        if (offline()) nextPoll = Clock::now() + std::chrono::seconds(5);
    }
    worker.reset();
}

json DeviceHost::Call(std::function<json(Worker&)> job, std::chrono::milliseconds wait) {
    // The promise is shared with the queued job, so it stays alive after this call gives up
    // waiting.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    {
        std::lock_guard lock(mutex_);
        // Requests are refused while a method holds the worker, rather than queued behind it.
        if (methodRunning_) throw HttpError(503, "a method is running on the device; try again when it has ended");
        // At most 32 jobs wait; more get 503 at once.
        if (jobs_.size() >= 32) throw HttpError(503, "too many requests are waiting for the device");
        jobs_.push_back([promise, job = std::move(job)](Worker& w) {
            try {
                promise->set_value(job(w));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    // On a timeout the job stays queued and still runs later; its result is set on the promise
    // that nobody reads.
    if (future.wait_for(wait) != std::future_status::ready) {
        throw HttpError(503, "the device did not answer in time");
    }
    // Errors from the worker become HTTP codes: its own HttpErrors pass through, refusals and bad
    // input become 409 or 400, and protocol errors 502.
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
    // Upload, compare and download read or write many values, so they wait up to five minutes
    // instead of the default.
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
        return own && own->label() ? SelectLanguage(*own->label(), language) : method;
    });
    // A null label means the description has no such method.
    if (label.is_null()) throw HttpError(404, "the description has no method \"" + method + "\"");
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock, since another start may have passed the label step
        // meanwhile.
        if (methodRunning_) throw HttpError(409, "a method is running already");
        methodRunning_ = true;
        // Begin publishes "running" before the job is queued, so the page sees the run at once.
        dialog_.Begin(method, label.get<std::string>());
        jobs_.push_back([this, method, language](Worker& w) {
            json result;
            try {
                result = w.RunMethod(method, language);
            } catch (const std::exception& e) {
                // A run that throws still ends the dialog, with the error as its failure.
                result = json{{"outcome", "failed"}, {"failure", e.what()}};
            }
            {
                std::lock_guard lock(mutex_);
                // The flag is cleared before End publishes "ended", so a page that reacts to the
                // end can send requests at once.
                methodRunning_ = false;
            }
            dialog_.End(std::move(result));
        });
    }
    wake_.notify_all();
}

void DeviceHost::Watch(const std::string& menu) {
    std::lock_guard lock(mutex_);
    // Counts the pages per menu. Once 256 menus are watched, new menus are not counted, while
    // those already watched still are.
    if (watched_.size() < 256 || watched_.count(menu)) ++watched_[menu];
}

void DeviceHost::Unwatch(const std::string& menu) {
    std::lock_guard lock(mutex_);
    // The menu is forgotten when its count reaches zero; an unwatched name is ignored.
    if (auto it = watched_.find(menu); it != watched_.end() && --it->second <= 0) watched_.erase(it);
}

}  // namespace ddhost::serve
