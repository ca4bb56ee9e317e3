// ddhost online: talk HART to a meter through the description, over HART-IP or a serial
// line: identify, read, write, status and watch.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "hart/link.h"
#include "platform/check.h"
#include "tools/ddhost/common.h"
#include "tools/ddhost/dump_session.h"
#include "tools/ddhost/method_device.h"
#include "tools/online/description.h"
#include "tools/online/session.h"

namespace ddhost {
namespace {

struct OnlineOptions {
    ddonline::LinkOptions link;
    int address = 0;
    bool tcp = false;
    std::string library;
    std::vector<std::string> names;
    std::vector<std::string> assignments;
    std::string method;
    std::string lang = "en";
    std::string answers;
    double interval = 1.0;
    int count = 0;
};

// Runs one sub-command with a description, a link and a session; the failures of the
// link, the description and the device become UserErrors.
template <class F>
void WithSession(const OnlineOptions& o, F&& body) {
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the device's link: --hart-ip HOST[:PORT] or --serial PATH");
    }
    try {
        ddonline::Description description(o.library);
        std::unique_ptr<hart::Link> link = ddonline::OpenLink(o.link);
        ddonline::Session session(description, *link, o.address);
        body(description, *link, session);
    } catch (const ddonline::OnlineError& e) {
        throw UserError(e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw UserError(e.what());
    } catch (const hart::Error& e) {
        throw UserError(e.what());
    }
}

void Print(const ddonline::Reading& r) { std::printf("%-28s %s\n", r.name.c_str(), r.text.c_str()); }

// Warnings (response code types 1 and 2) go to stderr with the command.
void Warn(const ddonline::Exchange& ex) {
    if (ex.code != 0) {
        std::fprintf(stderr, "ddhost: command %d (%s): warning: %s (response code %d)\n", ex.command.number,
                     ex.command.name.c_str(), ex.codeText.c_str(), ex.code);
    }
}

void ShowReply(ddonline::Session& s, const ddonline::Exchange& ex) {
    Warn(ex);
    for (const auto& v : ex.values) {
        if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
        Print(s.Show(v.variable, ex.command.name));
    }
}

void Identify(const OnlineOptions& o) {
    WithSession(o, [&](ddonline::Description&, hart::Link& link, ddonline::Session& s) {
        const ddonline::Exchange id = s.Identify();
        std::printf("%-28s %s, %s\n", "link", link.Describe().c_str(), s.address().ToString().c_str());
        ShowReply(s, id);
        ShowReply(s, s.Send(13));
        ShowReply(s, s.Send(12));
    });
}

void Read(const OnlineOptions& o) {
    WithSession(o, [&](ddonline::Description&, hart::Link&, ddonline::Session& s) {
        s.Identify();
        for (const auto& r : s.Read(o.names)) Print(r);
    });
}

void Write(const OnlineOptions& o) {
    WithSession(o, [&](ddonline::Description& d, hart::Link&, ddonline::Session& s) {
        s.Identify();
        for (const auto& a : o.assignments) {
            const auto eq = a.find('=');
            if (eq == std::string::npos || eq == 0) throw UserError("malformed \"" + a + "\": expected NAME=VALUE");
            const std::string name = a.substr(0, eq);
            const ddonline::Exchange ex = s.Write(name, a.substr(eq + 1));
            Warn(ex);
            const ddonline::Reading r = s.Show(name);
            std::printf("%-28s %s (written with command %d, %s)\n", name.c_str(), r.text.c_str(), ex.command.number,
                        ex.command.name.c_str());
            // What the description refreshes after a change of this variable.
            for (const auto& u : d.RefreshAfterWrite(name)) {
                try {
                    for (const auto& rr : s.Read({u})) std::printf("  refreshed %-17s %s\n", rr.name.c_str(), rr.text.c_str());
                } catch (const std::exception& e) {
                    std::printf("  refreshed %-17s not read: %s\n", u.c_str(), e.what());
                }
            }
        }
    });
}

void Status(const OnlineOptions& o) {
    WithSession(o, [&](ddonline::Description& description, hart::Link&, ddonline::Session& s) {
        s.Identify();
        const ddonline::Exchange ex = s.Send(48);
        Warn(ex);
        auto line = [&](const std::string& name) {
            const auto bits = s.BitTexts(name);
            const ddonline::Reading r = s.Show(name);
            std::string text;
            for (const auto& b : bits) text += (text.empty() ? "" : "; ") + b;
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02llX",
                          static_cast<long long>(std::get_if<std::int64_t>(&r.value) ? std::get<std::int64_t>(r.value) : 0));
            std::printf("%-28s %s%s%s\n", name.c_str(), hex, text.empty() ? "" : "  ", text.c_str());
        };
        line("device_status");
        for (const auto& v : ex.values) {
            if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
            line(v.variable);
        }
        // What a host runs after reading the status: the header state from the status
        // byte and the outcome of the last exchange (it succeeded, or we would not be here).
        description.host().SetValue("__DDC__LASTCOMMUNICATIONSTATUS", plat::Variant::Int(0));
        try {
            description.RunMethod("header_status_update");
            const auto state = description.host().Value("header_status");
            std::printf("%-28s ran: header_status = %s\n", "header_status_update",
                        state ? state->repr().c_str() : "(none)");
        } catch (const ddonline::DescriptionError& e) {
            std::printf("%-28s not run: %s\n", "header_status_update", e.what());
        }
    });
}

void Watch(const OnlineOptions& o) {
    if (!(o.interval > 0)) throw UserError("--interval must be above 0");
    WithSession(o, [&](ddonline::Description&, hart::Link&, ddonline::Session& s) {
        s.Identify();
        for (int round = 0; o.count == 0 || round < o.count; ++round) {
            if (round > 0) std::this_thread::sleep_for(std::chrono::duration<double>(o.interval));
            const auto readings = s.Read(o.names);
            char stamp[16];
            const std::time_t now = std::time(nullptr);
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
            std::string line = stamp;
            for (const auto& r : readings) line += "  " + r.name + "=" + r.text;
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    });
}

// The device of a method run: the commands the body sends go over the link, their
// requests from the run's current values and their replies into them.
class LinkDevice final : public MethodDevice {
public:
    LinkDevice(HostSession& session, const OnlineOptions& o)
        : description_(session), link_(ddonline::OpenLink(o.link)),
          session_(description_, *link_, o.address) {
        session_.Identify();
    }
    int32 Answer(int32 command) override {
        try {
            return session_.Deliver(command).code;
        } catch (const std::exception& e) {
            throw plat::HrError(E_FAIL, std::string("command ") + std::to_string(command) + ": " + e.what(), "ddhost online");
        }
    }
    std::string Meaning(int32 command, int32 code) const override {
        auto name = description_.CommandName(command);
        if (!name) return {};
        const ddonline::CommandInfo info = description_.Command(*name);
        const ddonline::ResponseCodeInfo* rc = info.Code(code);
        return rc ? rc->text : std::string();
    }

private:
    mutable ddonline::Description description_;  // computes under the run's current values
    std::unique_ptr<hart::Link> link_;
    ddonline::Session session_;
};

void RunOnDevice(const OnlineOptions& o) {
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the device's link: --hart-ip HOST[:PORT] or --serial PATH");
    }
    try {
        RunMethodOnDevice(o.method, o.lang, o.answers,
                          [&](HostSession& session) { return std::make_shared<LinkDevice>(session, o); });
    } catch (const ddonline::OnlineError& e) {
        throw UserError(e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw UserError(e.what());
    } catch (const hart::Error& e) {
        throw UserError(e.what());
    }
}

}  // namespace

void AddOnlineCommands(CLI::App& app) {
    auto o = std::make_shared<OnlineOptions>();
    CLI::App* online = app.add_subcommand(
        "online", "Talk HART to a meter (or ddsim) through the description: identify, read, write, status, watch, run");
    online->description(
        "Talk HART to a meter through the description. Command layouts, response codes and status texts\n"
        "come from the component (loaded directly, no registration needed); values come from the device.\n"
        "Every sub-command identifies the device with command 0 at --address first and then uses its\n"
        "long address. `run` uses the registered component, like `ddhost run`.");
    online->require_subcommand(1);
    auto* ip = online->add_option("--hart-ip", o->link.hartIp, "HART-IP server HOST[:PORT] (port 5094 by default)")
                   ->type_name("HOST[:PORT]");
    auto* serial = online->add_option("--serial", o->link.serial, "Serial line (tty path), 1200 baud 8O1, raw")
                       ->type_name("PATH");
    ip->excludes(serial);
    online->add_option("--address", o->address, "Polling address of the device for command 0 (0..63)")
        ->capture_default_str()
        ->check(CLI::Range(0, 63));
    auto* udp = online->add_flag("--udp", o->link.udp, "HART-IP over UDP");
    auto* tcp = online->add_flag("--tcp", o->tcp, "HART-IP over TCP (the default)");
    udp->excludes(tcp);
    online->add_option("--timeout", o->link.timeoutMs, "Milliseconds to wait for each reply (the last one given counts)")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(1, 600000));
    online->add_option("--retries", o->link.retries, "Further attempts after a reply timed out (the last one given counts)")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Range(0, 10));
    online->add_option("--library", o->library, "The component library (default: DDCVSK_H60650303.so next to ddhost)")
        ->type_name("PATH");

    online->add_subcommand("identify", "Command 0, then 13 and 12: identity, tag, descriptor, date and message")
        ->callback([o] { Identify(*o); });
    auto* read = online->add_subcommand(
        "read", "Read variables through the command that carries each (a universal command, else 144 by index)");
    read->add_option("NAME", o->names, "Variable names")->required();
    read->callback([o] { Read(*o); });
    auto* write = online->add_subcommand(
        "write",
        "Write variables (the universal write command, else 145); refused before sending when the description's\n"
        "handling, validity, type, enumeration or limits forbid the value. Afterwards the variables that refresh\n"
        "relations update on a change are read again and shown.");
    write->add_option("NAME=VALUE", o->assignments, "Assignments; enumerations take the code or its text")->required();
    write->callback([o] { Write(*o); });
    online->add_subcommand("status", "Command 48: the status bytes decoded into the texts of their bits, then header_status_update run on them")
        ->callback([o] { Status(*o); });
    auto* watch = online->add_subcommand("watch", "Read variables every --interval seconds, one line per round, until stopped");
    watch->add_option("NAME", o->names, "Variable names")->required();
    watch->add_option("--interval", o->interval, "Seconds between rounds")->capture_default_str();
    watch->add_option("--count", o->count, "Stop after this many rounds (0: until interrupted)")->capture_default_str();
    watch->callback([o] { Watch(*o); });
    auto* run = online->add_subcommand(
        "run", "Run a method as `ddhost run` does, its commands sent to the device over the link (after register)");
    run->add_option("METHOD", o->method, "Method name, e.g. loop_test")->required();
    run->add_option("--lang", o->lang, "Language of the prompts: en, fr, de or ja (default en)")->type_name("LANG");
    run->add_option("--answers", o->answers, "Take the answers from this file, one per line, instead of the terminal")
        ->type_name("FILE");
    run->callback([o] { RunOnDevice(*o); });
}

}  // namespace ddhost
