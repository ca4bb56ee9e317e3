// ddhost online: talk HART to a meter through the description, over HART-IP or a serial
// line: identify, read, write, status, watch and run.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "hart/link.h"
#include "hostkit/component.h"
#include "platform/check.h"
#include "tools/ddhost/common.h"
#include "tools/ddhost/session_values.h"
#include "tools/ddhost/run.h"
#include "tools/ddhost/online_bench.h"
#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/config.h"
#include "tools/online/standard_codes.h"
#include "tools/online/write.h"
#include "tools/views/csv.h"

namespace ddhost {

// Prints a note only when the device's identity differed from the description's, showing both
// identities.
void Bench::MarkText() const {
    if (!mismatch.empty()) {
        std::printf("device does not match the description (device: %s; description: %s)\n", device.ToString().c_str(),
                    expected.ToString().c_str());
    }
}

// Always sets matchesDescription. The mismatch text is added only when the identities differ.
void Bench::MarkJson(nlohmann::ordered_json& out) const {
    out["matchesDescription"] = mismatch.empty();
    if (!mismatch.empty()) out["mismatch"] = "device does not match the description: " + mismatch;
}

// Giving --history when history support is not built in is an error. Otherwise a recorder is
// always made, even with --no-history. A reason why nothing is kept is printed as a warning only
// when history is available.
std::unique_ptr<ddonline::HistoryRecorder> OpenHistory(const OnlineOptions& o) {
    if (!ddhistory::Available() && !o.history.empty()) throw UserError(std::string("--history: ") + ddhistory::kNotAvailable);
    auto history = std::make_unique<ddonline::HistoryRecorder>(o.history, o.noHistory);
    if (ddhistory::Available() && !history->why().empty()) {
        std::fprintf(stderr, "ddhost: no history is kept: %s\n", history->why().c_str());
    }
    return history;
}

// Converts the deadline from seconds to milliseconds by truncation. For example, 2.5 gives 2500 ms
// and 0.0015 gives 1 ms; the option's minimum of 0.001 gives 1 ms.
ddonline::DeviceAddress AddressOf(const OnlineOptions& o) {
    ddonline::DeviceAddress a;
    a.link = o.link;
    a.pollingAddress = o.address;
    a.tag = o.tag;
    a.deadline = std::chrono::milliseconds(static_cast<long long>(o.deadline * 1000));
    return a;
}

void WithBench(const OnlineOptions& o, const std::function<void(Bench&)>& body) {
    // Exactly one link must be given. The two emptiness tests are equal both when neither option
    // is set and when both are.
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the device's link: --hart-ip HOST[:PORT] or --serial PATH");
    }
    const auto language = ParseLanguage(o.lang);
    if (!language) throw UserError("unknown language \"" + o.lang + "\": expected en, fr, de or ja");
    // The steps run in order: load the description, set its language, open the bench, check the
    // identity (unless forced), then open the history. Errors from the online, description,
    // history and HART layers become UserError with the same message. The history is destroyed at
    // the end of this block, so bench.history is valid only while `body` runs.
    try {
        ddonline::Description description(o.library);
        description.SetLanguage(*language);
        Bench bench(description, AddressOf(o), ddonline::DescriptionIdentity(description, o.library));
        bench.language = *language;
        bench.RequireMatch(o.force);
        const auto history = OpenHistory(o);
        bench.history = history.get();
        body(bench);
    } catch (const ddonline::OnlineError& e) {
        throw UserError(e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw UserError(e.what());
    } catch (const ddhistory::HistoryError& e) {
        throw UserError(e.what());
    } catch (const hart::Error& e) {
        throw UserError(e.what());
    }
}

// Maps each kind of HART value to JSON. A non-finite double becomes its formatted text, because
// JSON has no NaN or infinity numbers.
nlohmann::ordered_json ValueJson(const hart::Value& v) {
    struct V {
        nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
        nlohmann::ordered_json operator()(std::int64_t i) const { return i; }
        nlohmann::ordered_json operator()(double d) const {
            return std::isfinite(d) ? nlohmann::ordered_json(d) : nlohmann::ordered_json(hart::FormatValue(hart::Value{d}));
        }
        // Trailing blanks are cut: "TT101   " becomes "TT101". A text made only of blanks gives
        // npos, and npos + 1 wraps to 0, so the result is the empty string.
        nlohmann::ordered_json operator()(const std::string& s) const {
            // Texts travel padded with blanks to their size: the value is the text without them.
            return s.substr(0, s.find_last_not_of(' ') + 1);
        }
        nlohmann::ordered_json operator()(const hart::Date& d) const { return hart::FormatDate(d); }
    };
    return std::visit(V{}, v);
}

// A secret variable gets a null value and the text "(hidden)". The command appears only when the
// reading names one.
nlohmann::ordered_json ReadingJson(const ddonline::Reading& r) {
    nlohmann::ordered_json j;
    j["name"] = r.name;
    j["label"] = r.label;
    if (ddonline::IsSecret(r.name)) {
        j["value"] = nullptr;
        j["text"] = "(hidden)";
    } else {
        j["value"] = ValueJson(r.value);
        j["text"] = r.text;
    }
    j["unit"] = r.unit;
    if (!r.command.empty()) j["command"] = r.command;
    return j;
}

namespace {

// A field of a CSV row: device texts never open as spreadsheet formulas (tools/views/csv.h).
using ddviews::CsvField;

std::string TextOf(const ddonline::Reading& r) { return ddonline::IsSecret(r.name) ? "(hidden)" : r.text; }

// Prints the name in 28 columns, the shown text (hidden for secrets) in 24 columns, then the
// label.
void Print(const ddonline::Reading& r) {
    std::printf("%-28s %-24s %s\n", r.name.c_str(), TextOf(r).c_str(), r.label.c_str());
}

// Warnings (response code types 1 and 2) go to stderr with the command.
void Warn(const ddonline::Exchange& ex) {
    // Response code 0 is silent. Any other code is reported with the command's number and name.
    if (ex.code != 0) {
        std::fprintf(stderr, "ddhost: command %d (%s): warning: %s (response code %d)\n", ex.command.number,
                     ex.command.name.c_str(), ex.codeText.c_str(), ex.code);
    }
}

// The reply's fields as readings (status bytes left out).
std::vector<ddonline::Reading> ReplyReadings(ddonline::Session& s, const ddonline::Exchange& ex) {
    // Collecting a reply's readings also reports the reply's warning. Fields with no variable, and
    // the response code and device status bytes, are left out.
    Warn(ex);
    std::vector<ddonline::Reading> out;
    for (const auto& v : ex.values) {
        if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
        out.push_back(s.Show(v.variable, ex.command.name));
    }
    return out;
}

void Identify(const OnlineOptions& o) {
    // The readings come from the identification exchange made when the bench opened, then from
    // commands 13 and 12. The device identity is taken again from the description after these
    // exchanges.
    WithBench(o, [&](Bench& b) {
        std::vector<ddonline::Reading> readings;
        for (auto& r : ReplyReadings(b.session, b.identification)) readings.push_back(std::move(r));
        for (auto& r : ReplyReadings(b.session, b.session.Send(13))) readings.push_back(std::move(r));
        for (auto& r : ReplyReadings(b.session, b.session.Send(12))) readings.push_back(std::move(r));
        b.device = ddonline::DeviceIdentity(b.description);
        // The JSON path returns early, so the mismatch note and the text lines go only to text
        // output.
        if (o.json) {
            nlohmann::ordered_json out;
            out["link"] = b.link.Describe();
            out["address"] = b.session.address().ToString();
            out["device"] = IdentityJson(b.device, true);
            out["description"] = IdentityJson(b.expected, false);
            b.MarkJson(out);
            auto& values = out["values"] = nlohmann::ordered_json::array();
            for (const auto& r : readings) values.push_back(ReadingJson(r));
            std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return;
        }
        b.MarkText();
        std::printf("%-28s %s, %s\n", "link", b.link.Describe().c_str(), b.session.address().ToString().c_str());
        for (const auto& r : readings) Print(r);
    });
}

// Each assignment is checked, written and shown in turn, so assignments before a malformed one
// have already been written when it throws.
void Write(const OnlineOptions& o) {
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        for (const auto& a : o.assignments) {
            // The text is split at the first '='. "a=b=c" writes "b=c" to a, while "=5" or a text
            // without '=' is refused.
            const auto eq = a.find('=');
            if (eq == std::string::npos || eq == 0) throw UserError("malformed \"" + a + "\": expected NAME=VALUE");
            const std::string name = a.substr(0, eq);
            ddonline::WriteOptions options;
            // Records the write, with the value before it and the value written, only when the
            // history is enabled. The lambda holds `name` by reference, which is valid while
            // CheckedWrite runs.
            options.acknowledged = [&](const ddonline::Exchange& ex, const std::optional<hart::Value>& before,
                                       const hart::Value& written) {
                if (!b.history->enabled()) return;
                const ddonline::Identity& device = b.Tagged();
                b.history->Record(device, ddonline::WriteEvent(name, before, written,
                                                               "command " + std::to_string(ex.command.number)));
            };
            const ddonline::WriteOutcome out =
                ddonline::CheckedWrite(b.session, b.description, b.carriers(), name, a.substr(eq + 1), options);
            Warn(out.exchange);
            // Reads the variable back through the session after the write, so the line shows the
            // value as the session now holds it.
            const ddonline::Reading r = b.session.Show(name);
            std::printf("%-28s %s (written with command %d, %s)\n", name.c_str(), TextOf(r).c_str(),
                        out.exchange.command.number, out.exchange.command.name.c_str());
            // What the description refreshes after a change of this variable.
            for (const auto& rr : out.refreshed) {
                if (rr.reading) std::printf("  refreshed %-17s %s\n", rr.name.c_str(), TextOf(*rr.reading).c_str());
                else std::printf("  refreshed %-17s not read: %s\n", rr.name.c_str(), rr.error.c_str());
            }
        }
    });
}

void Status(const OnlineOptions& o) {
    WithBench(o, [&](Bench& b) {
        ddonline::Session& s = b.session;
        ddonline::Description& description = b.description;
        // Sends command 48. The byte list starts with device_status, followed by every other
        // variable of the reply in reply order.
        const ddonline::Exchange ex = s.Send(48);
        Warn(ex);
        std::vector<std::string> bytes = {"device_status"};
        for (const auto& v : ex.values) {
            if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
            bytes.push_back(v.variable);
        }
        // What a host runs after reading the status: the header state from the status
        // byte and the outcome of the last exchange (it succeeded, or we would not be here).
        description.host().SetValue("__DDC__LASTCOMMUNICATIONSTATUS", plat::Variant::Int(0));
        std::string header, headerError;
        // A failure of the method is kept as text rather than thrown, so the status bytes are
        // still printed.
        try {
            description.RunMethod("header_status_update");
            const auto state = description.host().Value("header_status");
            header = state ? state->repr() : "(none)";
        } catch (const ddonline::DescriptionError& e) {
            headerError = e.what();
        }
        nlohmann::ordered_json out;
        if (o.json) b.MarkJson(out);
        else b.MarkText();
        auto& list = out["bytes"] = nlohmann::ordered_json::array();
        for (const auto& name : bytes) {
            const ddonline::VariableInfo info = description.Variable(name);
            const auto value = description.Value(name);
            // Only integer values carry bits. Anything else, including no value at all, counts as
            // 0.
            const long long bits = value && std::holds_alternative<std::int64_t>(*value) ? std::get<std::int64_t>(*value) : 0;
            std::vector<const ddonline::EnumText*> set;
            for (const auto& e : info.enums) {
                // An enumeration counts as set when all of its bits are on, and a zero mask never
                // does. With value 0x12 and masks 0x02, 0x10 and 0x12, all three are listed.
                if (e.value != 0 && (bits & e.value) == e.value) set.push_back(&e);
            }
            if (o.json) {
                nlohmann::ordered_json j;
                j["name"] = name;
                j["label"] = info.label;
                j["value"] = bits;
                auto& on = j["set"] = nlohmann::ordered_json::array();
                for (const auto* e : set) {
                    nlohmann::ordered_json bit;
                    bit["mask"] = e->value;
                    bit["text"] = e->text;
                    bit["help"] = e->help;
                    auto& classes = bit["classes"] = nlohmann::ordered_json::array();
                    for (int c : e->statusClasses) classes.push_back(ddonline::StatusClassName(c));
                    on.push_back(std::move(bit));
                }
                list.push_back(std::move(j));
                continue;
            }
            std::string text;
            for (const auto* e : set) text += (text.empty() ? "" : "; ") + e->text;
            // Prints each byte as two-digit hex, then the texts of its set bits joined by "; ".
            // Each set bit then gets its own line with its classes and help.
            std::printf("%-28s 0x%02llX%s%s\n", name.c_str(), bits, text.empty() ? "" : "  ", text.c_str());
            for (const auto* e : set) {
                std::string classes;
                for (int c : e->statusClasses) classes += (classes.empty() ? "" : ", ") + ddonline::StatusClassName(c);
                std::printf("    0x%02llX %s%s%s%s\n", static_cast<long long>(e->value), e->text.c_str(),
                            classes.empty() ? "" : " [", classes.c_str(), classes.empty() ? "" : "]");
                if (!e->help.empty()) std::printf("         %s\n", e->help.c_str());
            }
        }
        if (o.json) {
            if (headerError.empty()) out["header_status"] = header;
            else out["header_status_error"] = headerError;
            std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return;
        }
        if (headerError.empty()) std::printf("%-28s ran: header_status = %s\n", "header_status_update", header.c_str());
        else std::printf("%-28s not run: %s\n", "header_status_update", headerError.c_str());
    });
}

void Watch(const OnlineOptions& o) {
    // Written as !(interval > 0) so that NaN is refused as well as 0 and negative values. These
    // checks run before any link is opened.
    if (!(o.interval > 0)) throw UserError("--interval must be above 0");
    if (o.log && o.noHistory) throw UserError("--log records into the history: leave out --no-history");
    if (o.log && !ddhistory::Available()) throw UserError(std::string("--log records into the history: ") + ddhistory::kNotAvailable);
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        std::FILE* csv = nullptr;
        if (!o.csv.empty()) {
            // With "-" the CSV goes to stdout, and the per-round text line is then suppressed, so
            // stdout carries only CSV.
            csv = o.csv == "-" ? stdout : std::fopen(o.csv.c_str(), "w");
            if (!csv) throw UserError("cannot write " + o.csv + ": " + std::strerror(errno));
            std::string header = "time";
            for (const auto& n : o.names) header += "," + CsvField(n);
            std::fprintf(csv, "%s\n", header.c_str());
        }
        // Closes the CSV file on every exit from the lambda, thrown errors included, and never
        // closes stdout.
        struct Closer {
            std::FILE* f;
            ~Closer() {
                if (f && f != stdout) std::fclose(f);
            }
        } closer{csv};
        // When logging, Tagged is called once before the rounds, as Write does before recording.
        if (o.log) b.Tagged();
        // The names' read plan, each command once a round.
        const ddonline::ReadPlan plan = ddonline::PlanReads(b.description, b.carriers(), o.names);
        std::vector<ddonline::Reading> readings;
        // With count 0 the loop runs until interrupted; count 3 gives rounds 0, 1 and 2. The sleep
        // happens only between rounds, so the first round reads at once.
        for (int round = 0; o.count == 0 || round < o.count; ++round) {
            if (round > 0) std::this_thread::sleep_for(std::chrono::duration<double>(o.interval));
            readings.clear();
            for (auto& r : ddonline::RunReads(b.session, plan, &b.carriers())) {
                // One name that cannot be read ends the whole watch with that name's error.
                if (!r.reading) throw UserError(r.name + ": " + r.error);
                readings.push_back(std::move(*r.reading));
            }
            // What computing the commands reported belongs to this round only: a long
            // watch keeps a flat memory.
            b.description.host().ClearDiagnostics();
            // The UTC time stamps the CSV rows and the history samples. The terminal line uses the
            // local clock as HH:MM:SS.
            const std::string time = ddonline::UtcNow();
            char stamp[16];
            const std::time_t now = std::time(nullptr);
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
            std::string line = stamp;
            for (const auto& r : readings) line += "  " + r.name + "=" + TextOf(r);
            if (csv != stdout) std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            if (csv) {
                std::string row = time;
                // A secret variable gets an empty CSV field.
                for (const auto& r : readings) row += "," + CsvField(ddonline::IsSecret(r.name) ? "" : ddonline::Plain(r.value));
                std::fprintf(csv, "%s\n", row.c_str());
                // Flushing every round keeps the file current if the watch is interrupted. A
                // failed flush ends the watch.
                if (std::fflush(csv) != 0) throw UserError("cannot write " + o.csv + ": " + std::strerror(errno));
            }
            if (o.log) {
                std::vector<ddhistory::Sample> samples;
                for (const auto& r : readings) {
                    samples.push_back({r.name, ddonline::Plain(r.value), r.unit});
                }
                b.history->Samples(b.device, time, samples);
            }
        }
    });
}

// The device of a method run: the commands the body sends go over the link, their
// requests from the run's current values and their replies into them.
class LinkDevice final : public MethodDevice {
public:
    // description_ is declared before device_, so it is built first and device_ can use it. A
    // mismatch goes through RequireMatch, and when that lets the run go on because of --force, a
    // note is printed.
    LinkDevice(HostSession& session, const OnlineOptions& o)
        : description_(session), device_(description_, AddressOf(o), ddonline::DescriptionIdentity(description_, o.library)) {
        device_.Tagged();  // the tag, for the history
        if (!device_.mismatch.empty()) {
            device_.RequireMatch(o.force);
            std::printf("device does not match the description (forced): %s\n", device_.mismatch.c_str());
        }
    }
    // Any failure of the exchange becomes an HrError with E_FAIL that names the command number.
    int32 Answer(int32 command) override {
        try {
            return device_.session.Deliver(command).code;
        } catch (const std::exception& e) {
            throw plat::HrError(E_FAIL, std::string("command ") + std::to_string(command) + ": " + e.what(), "ddhost online");
        }
    }
    // Looks the code up among the command's own response codes first, then among the standard
    // codes. It returns "" when the command number or the code is unknown.
    std::string Meaning(int32 command, int32 code) const override {
        auto name = description_.CommandName(command);
        if (!name) return {};
        const ddonline::CommandInfo info = description_.Command(*name);
        const ddonline::ResponseCodeInfo* rc = info.Code(code);
        if (!rc) rc = ddonline::StandardCode(code);
        return rc ? rc->text : std::string();
    }

    const ddonline::Identity& identity() const { return device_.device; }

private:
    // Mutable because the const Meaning calls non-const lookups on it.
    mutable ddonline::Description description_;  // computes under the run's current values
    ddonline::OpenedDevice device_;
};

// The history is opened before the run. `device` is set only when the factory builds the
// LinkDevice, so `record` does nothing for a failure before that point.
void RunOnDevice(const OnlineOptions& o) {
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the device's link: --hart-ip HOST[:PORT] or --serial PATH");
    }
    const auto history = OpenHistory(o);
    std::optional<ddonline::Identity> device;
    // The run's outcome goes into the history once the device is known.
    auto record = [&](const std::string& outcome) {
        if (!device) return;
        try {
            history->Record(*device, ddonline::MethodEvent(o.method, outcome));
        } catch (const ddhistory::HistoryError& e) {
            throw UserError(e.what());
        }
    };
    try {
        const std::string outcome = RunMethodOnDevice(o.method, o.library, o.lang, o.answers, [&](HostSession& session) {
            auto d = std::make_shared<LinkDevice>(session, o);
            device = d->identity();
            return d;
        });
        // Every outcome, a failure included, is recorded before the error is rethrown as
        // UserError. An error while recording replaces the original one.
        record(outcome);
    } catch (const UserError& e) {
        record(std::string("failed: ") + e.what());
        throw;
    } catch (const ddonline::OnlineError& e) {
        record(std::string("failed: ") + e.what());
        throw UserError(e.what());
    } catch (const ddonline::DescriptionError& e) {
        record(std::string("failed: ") + e.what());
        throw UserError(e.what());
    } catch (const hart::Error& e) {
        record(std::string("failed: ") + e.what());
        throw UserError(e.what());
    }
}

}  // namespace

void AddOnlineCommands(CLI::App& app) {
    // One OptionsOnline-style object is shared by every online sub-command: the global options and
    // each sub-command's own options write into the same fields.
    auto o = std::make_shared<OnlineOptions>();
    CLI::App* online = app.add_subcommand(
        "online",
        "Talk HART to a meter (or ddsim) through the description: identify, read, write, status, watch, scan,\n"
        "listen, run, upload, compare, download");
    online->description(
        "Talk HART to a meter through the description. Command layouts, response codes and status texts\n"
        "come from the component (loaded directly, no registration needed); values come from the device.\n"
        "Every sub-command but scan identifies the device with command 0 at --address (identify --tag:\n"
        "command 11 to the broadcast address) first and then uses its long address, after checking that\n"
        "the device's manufacturer, device type and device revision are the description's (--force goes\n"
        "on with a device that differs, and marks every output).\n"
        "Busy (32) and delayed answers (33 to 36) are sent again until the device gives a final answer,\n"
        "for at most --deadline seconds per request; a HART-IP session is kept open with keep-alives\n"
        "while idle.");
    // Requires exactly one sub-command, so `ddhost online` alone is refused.
    online->require_subcommand(1);
    auto* ip = online->add_option("--hart-ip", o->link.hartIp, "HART-IP server HOST[:PORT] (port 5094 by default)")
                   ->type_name("HOST[:PORT]");
    auto* serial = online->add_option("--serial", o->link.serial, "Serial line: a terminal (/dev/ttyUSB0) or a COM port (COM3), 1200 baud 8O1, raw")
                       ->type_name("PATH");
    ip->excludes(serial);
    online->add_option("--address", o->address, "Polling address of the device for command 0 (0..63)")
        ->capture_default_str()
        ->check(CLI::Range(0, 63));
    auto* udp = online->add_flag("--udp", o->link.udp, "HART-IP over UDP");
    auto* tcp = online->add_flag("--tcp", o->tcp, "HART-IP over TCP (the default)");
    udp->excludes(tcp);
    // With TakeLast, a repeated --timeout keeps the last value given instead of being an error.
    online->add_option("--timeout", o->link.timeoutMs, "Milliseconds to wait for each reply (the last one given counts)")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(1, 600000));
    online->add_option("--retries", o->link.retries, "Further attempts after a reply timed out (the last one given counts)")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(0, 10));
    online->add_option("--deadline", o->deadline,
                       "Seconds one request may take, busy and delayed answers sent again included")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 3600.0));
    online->add_flag("--force", o->force,
                     "Go on with a device whose identity differs from the description's, or with a configuration\n"
                     "file of another device type or description revision (for the variables both know)");
    auto* historyOption = online->add_option("--history", o->history,
                                             ddhistory::Available()
                                                 ? std::string("The history store (default: $XDG_DATA_HOME/ddhost/history.sqlite)")
                                                 : std::string("The history store: ") + ddhistory::kNotAvailable)
                              ->type_name("PATH");
    online->add_flag("--no-history", o->noHistory, "Record nothing in the history")->excludes(historyOption);
    online->add_option("--library", o->library, "The component library (default: " + hostkit::ComponentFileName() + " next to ddhost, else in ../lib beside it)")
        ->type_name("PATH");

    // Adds the same --lang option, bound to the one shared field, to each sub-command it is given.
    auto lang = [o](CLI::App* sub) {
        sub->add_option("--lang", o->lang, "Language of labels, units and texts: en, fr, de or ja (default en)")
            ->type_name("LANG");
    };
    auto* identify =
        online->add_subcommand("identify", "Command 0, then 13 and 12: identity, tag, descriptor, date and message");
    identify->add_flag("--json", o->json, "Print one JSON object");
    identify->add_option("--tag", o->tag, "Find the device by its tag with command 11 (broadcast) instead of command 0")
        ->type_name("TAG");
    lang(identify);
    identify->callback([o] { Identify(*o); });
    auto* read = online->add_subcommand(
        "read",
        "Read variables through the command that carries each (a universal command, else 144 by index), each\n"
        "command once; one line per name: name, value with unit, label. A name that cannot be read is reported\n"
        "on stderr and the others are still printed; the exit status is then 1.");
    read->add_option("NAME", o->names, "Variable names");
    read->add_flag("--all", o->all, "Every variable the description lets a host read, with the fewest commands");
    read->add_flag("--json", o->json, "Print one JSON object");
    lang(read);
    read->callback([o] { ReadCommand(*o); });
    auto* write = online->add_subcommand(
        "write",
        "Write variables (the universal write command, else 145); refused before sending when the description's\n"
        "handling, validity, type, enumeration or limits forbid the value. Afterwards the variables that refresh\n"
        "relations update on a change are read again and shown.");
    write->add_option("NAME=VALUE", o->assignments, "Assignments; enumerations take the code or its text")->required();
    lang(write);
    write->callback([o] { Write(*o); });
    auto* status = online->add_subcommand(
        "status",
        "Command 48: the status bytes decoded into the texts of their set bits, each with its status classes\n"
        "and help, then header_status_update run on them");
    status->add_flag("--json", o->json, "Print one JSON object");
    lang(status);
    status->callback([o] { Status(*o); });
    auto* watch = online->add_subcommand("watch", "Read variables every --interval seconds, one line per round, until stopped");
    watch->add_option("NAME", o->names, "Variable names")->required();
    watch->add_option("--interval", o->interval, "Seconds between rounds")->capture_default_str();
    watch->add_option("--count", o->count, "Stop after this many rounds (0: until interrupted)")->capture_default_str();
    watch->add_flag("--log", o->log,
                    std::string("Record every round's values in the history (samples)") +
                        (ddhistory::Available() ? "" : std::string("; ") + ddhistory::kNotAvailable));
    watch->add_option("--csv", o->csv, "Also write the rounds to FILE as CSV with a header row (\"-\": stdout only)")
        ->type_name("FILE");
    lang(watch);
    watch->callback([o] { Watch(*o); });
    // The discovery and configuration sub-commands receive the same shared options, so they see
    // the global link and history options.
    AddDiscoveryCommands(*online, o);
    auto* run = online->add_subcommand(
        "run", "Run a method as `ddhost run` does, its commands sent to the device over the link");
    run->add_option("METHOD", o->method, "Method name, e.g. loop_test")->required();
    run->add_option("--lang", o->lang, "Language of the prompts: en, fr, de or ja (default en)")->type_name("LANG");
    run->add_option("--answers", o->answers, "Take the answers from this file, one per line, instead of the terminal")
        ->type_name("FILE");
    run->callback([o] { RunOnDevice(*o); });
    AddConfigCommands(*online, o);
}

}  // namespace ddhost
