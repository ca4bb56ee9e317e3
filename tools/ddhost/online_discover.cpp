// ddhost online scan and listen: which devices a line holds, and the burst messages they
// send by themselves, decoded through the description.
#include <chrono>
#include <cstdio>
#include <ctime>

#include <map>

#include "hart/conventions.h"
#include "hart/universal.h"
#include "tools/ddhost/interrupt.h"
#include "tools/ddhost/online_bench.h"

namespace ddhost {

namespace {

// "A-B" within 0..63.
std::pair<int, int> ParseRange(const std::string& text) {
    // Parses "FIRST-LAST". The %n check makes the whole text parse, since %n is not counted in
    // sscanf's return; e.g. "0-15" gives used 4 == size and {0, 15}, while "0-15x", "5-3" and
    // "0-64" are refused.
    int first = -1, last = -1;
    char dash = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%n", &first, &dash, &last, &used) != 3 || dash != '-' ||
        used != static_cast<int>(text.size()) || first < 0 || last > 63 || first > last) {
        throw UserError("bad --range \"" + text + "\": expected FIRST-LAST within 0-63, e.g. 0-15 or 0-63");
    }
    return {first, last};
}

void Scan(const OnlineOptions& o) {
    // Comparing the two emptinesses catches both errors at once: neither line given, or both.
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the line: --hart-ip HOST[:PORT] or --serial PATH");
    }
    const auto [first, last] = ParseRange(o.range);
    try {
        ddonline::Description description(o.library);
        ddonline::LinkOptions options = o.link;
        // With no retries, an address nobody answers costs only one wait of --wait milliseconds.
        options.timeoutMs = o.waitMs;  // an address nobody answers costs this much
        options.retries = 0;
        // One link is shared by all addresses; the deadline comes from the same option handling as
        // the other sub-commands.
        hart::ConventionalLink link(ddonline::OpenLink(options), ddonline::Conventions(AddressOf(o).deadline));
        const ddonline::Identity expected = ddonline::DescriptionIdentity(description, o.library);
        nlohmann::ordered_json found = nlohmann::ordered_json::array();
        for (int address = first; address <= last; ++address) {
            // Each polling address gets a fresh session on the shared link and description.
            ddonline::Session session(description, link, address);
            // The tag is cleared before each poll. A device whose command 13 fails then shows an
            // empty tag instead of the previous device's.
            description.SetValue("tag", hart::Value{});
            try {
                session.Identify();
            } catch (const hart::LinkError&) {
                continue;  // nobody at this address
            } catch (const ddonline::OnlineError& e) {
                std::fprintf(stderr, "ddhost: polling address %d: %s\n", address, e.what());
                continue;
            }
            try {
                // Command 13 is tried only for the tag. Its failure leaves the tag cleared, and
                // the device is still listed.
                session.Send(13);
            } catch (const std::exception&) {
                // The tag stays unknown.
            }
            // The identity is read from the values the description now holds for this device, then
            // compared with the one the description is made for.
            const ddonline::Identity device = ddonline::DeviceIdentity(description);
            const std::string mismatch = ddonline::IdentityMismatch(device, expected);
            // With --json each device is collected and printed once at the end. Text mode prints
            // and flushes one line per device while the scan runs.
            if (o.json) {
                nlohmann::ordered_json j;
                j["pollingAddress"] = address;
                j["address"] = session.address().ToString();
                j["manufacturer"] = device.manufacturer;
                j["manufacturerName"] = device.manufacturerName;
                j["deviceType"] = device.deviceType;
                j["deviceTypeName"] = device.deviceTypeName;
                j["deviceRevision"] = device.deviceRevision;
                j["deviceId"] = device.deviceId;
                j["tag"] = device.tag;
                j["matchesDescription"] = mismatch.empty();
                found.push_back(std::move(j));
                continue;
            }
            std::printf("%-3d %s, %s, tag \"%s\": %s\n", address, session.address().ToString().c_str(),
                        device.ToString().c_str(), device.tag.c_str(),
                        mismatch.empty() ? "matches the description" : "does not match the description");
            std::fflush(stdout);
        }
        if (o.json) {
            nlohmann::ordered_json out;
            out["link"] = link.Describe();
            out["range"] = o.range;
            out["devices"] = std::move(found);
            // error_handler_t::replace makes invalid UTF-8 in device strings come out replaced
            // instead of making dump throw.
            std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        }
    } catch (const ddonline::OnlineError& e) {
        throw UserError(e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw UserError(e.what());
    } catch (const hart::Error& e) {
        throw UserError(e.what());
    }
}

// One burst message as a line: time, address, command, status and its fields.
std::string BurstLine(Bench& b, const hart::Frame& f) {
    // "%H:%M:%S" takes 8 characters plus the terminator, well within 16.
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    char head[96];
    std::snprintf(head, sizeof head, "%s  %s  command %d  status 0x%02X", stamp, f.address.ToString().c_str(), f.command,
                  f.deviceStatus());
    std::string line = head;
    // The response code is shown only when it is not zero.
    if (f.responseCode() != 0) line += "  response code " + std::to_string(f.responseCode());
    // With a command the description knows, each reply field is stored in the description, so Show
    // formats it the way a read would.
    if (auto name = b.description.CommandName(f.command)) {
        const ddonline::CommandInfo cmd = b.description.Command(*name);
        const hart::DecodedFields fields = hart::DecodeFields(cmd.reply, f.data);
        for (const auto& v : fields.values) {
            // The status fields are already in the head of the line, and unnamed fields have
            // nothing to show.
            if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
            b.description.SetValue(v.variable, v.value);
            line += "  " + v.variable + "=" + b.session.Show(v.variable, cmd.name).text;
        }
        // A decode error is appended after whatever fields were decoded.
        if (!fields.error.empty()) line += "  (" + fields.error + ")";
        return line;
    }
    // In these layouts a unit field comes before the value it belongs to. The unit is held, put on
    // the next value and then cleared; a code with no name in units_code appears as e.g. "unit
    // 250".
    if (auto layout = hart::universal::ReplyLayout(f.command)) {
        // A universal command the description leaves out: its fields by role, units by
        // the HART unit codes the description names.
        const ddonline::VariableInfo units = b.description.Variable("units_code");
        const hart::DecodedFields fields = hart::DecodeFields(*layout, f.data);
        std::string unit;
        for (const auto& v : fields.values) {
            if (v.variable == "response_code" || v.variable == "device_status") continue;
            const auto* code = std::get_if<std::int64_t>(&v.value);
            // Requiring more than 5 characters ensures a name that merely equals "_unit" does not
            // count.
            if (v.variable.size() > 5 && v.variable.ends_with("_unit") && code) {
                unit = units.EnumName(*code);
                if (unit.empty()) unit = "unit " + std::to_string(*code);
                continue;
            }
            std::string text = hart::FormatValue(v.value);
            // Loop current and percent of range carry fixed units, and a pending unit code does
            // not apply to them.
            if (v.variable == hart::universal::kLoopCurrent) text += " mA";
            else if (v.variable == hart::universal::kPercentOfRange) text += " %";
            else if (!unit.empty()) text += " " + unit;
            unit.clear();
            line += "  " + std::string(hart::universal::RoleText(v.variable)) + "=" + text;
        }
        return line;
    }
    // For an unknown command, the data bytes from index 2 on are printed as hex; hex holds " XX"
    // and its terminator.
    char hex[4];
    line += "  data";
    for (std::size_t i = 2; i < f.data.size(); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", f.data[i]);
        line += hex;
    }
    return line;
}

// Burst mode and the burst command as the device has them now: through the description's
// command that reads them, else through command 105 (read burst mode configuration), which
// a description that only writes them may leave out. OnlineError when neither tells.
std::map<std::string, hart::Value> ReadBurstSetup(Bench& b) {
    // Tries the description's read commands for both variables first. Any OnlineError in either
    // falls back to command 105 for both.
    std::map<std::string, hart::Value> found;
    try {
        for (const char* variable : {"burst_mode_select", "burst_command_number"}) {
            const auto [command, given] = b.session.ReadCommandFor(variable);
            b.session.Send(command, given);
            found[variable] = b.description.Value(variable).value_or(hart::Value{});
        }
        return found;
    } catch (const ddonline::OnlineError&) {
    }
    namespace u = hart::universal;
    hart::Frame request;
    request.address = b.session.address();
    request.command = u::kReadBurstConfiguration;
    // Sent straight on the link, because the description is not known to describe command 105.
    const hart::Frame reply = b.link.Transact(request);
    const hart::DecodedFields fields = hart::DecodeFields(*u::ReplyLayout(u::kReadBurstConfiguration), reply.data);
    // A non-zero response code or a reply that does not decode leaves nothing to restore from, so
    // the caller's error message needs both reasons.
    if (reply.responseCode() != 0 || !fields.error.empty()) {
        throw ddonline::OnlineError("the description reads neither, and command " +
                                    std::to_string(u::kReadBurstConfiguration) + " answered with response code " +
                                    std::to_string(reply.responseCode()) +
                                    (fields.error.empty() ? std::string() : " (" + fields.error + ")"));
    }
    for (const auto& v : fields.values) {
        if (v.variable == u::kBurstMode) found["burst_mode_select"] = v.value;
        if (v.variable == u::kBurstCommand) found["burst_command_number"] = v.value;
    }
    return found;
}

// Burst mode and the burst command as listen found them, put back at its end.
struct BurstSetup {
    // Empty when the set-up was not read (--keep-burst or nothing changed), which makes Restore
    // write nothing.
    std::map<std::string, hart::Value> found;  // by variable, what the device had
    // Filled before each write is sent.
    std::map<std::string, hart::Value> set;    // what listen wrote

    // The writes that put back what listen changed: burst mode first, so that no burst
    // message goes out with the command it had only for listen.
    void Restore(Bench& b) const {
        // A variable is written back only when it was both found and set, and only if the two
        // values differ; e.g. mode found 0 and set 1 sends 109 with 0, while a command found 1 and
        // set 1 is left alone.
        for (const auto& [variable, command] : {std::pair{"burst_mode_select", 109}, {"burst_command_number", 108}}) {
            auto was = found.find(variable);
            auto now = set.find(variable);
            if (was == found.end() || now == set.end() || was->second == now->second) continue;
            b.session.Send(command, {{variable, was->second}});
        }
    }
};

void Listen(const OnlineOptions& o) {
    // Written as a negation so that NaN is refused along with negatives.
    if (!(o.seconds >= 0)) throw UserError("--seconds must be 0 or more");
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        // Ctrl-C (and SIGTERM) end the listening, and what follows still runs.
        InterruptGuard guard(true);
        const bool ip = !o.link.hartIp.empty();
        // Over HART-IP the device bursts when asked to and the session subscribes to its
        // messages; on a serial line everyone hears them, and listen changes nothing
        // unless --command sets the burst command up.
        const bool changes = ip || o.burstCommand != 0;
        BurstSetup setup;
        // The set-up is read before anything is written, so a failure to read it stops listen
        // before it changes the device.
        if (changes && !o.keepBurst) {
            try {
                setup.found = ReadBurstSetup(b);
            } catch (const ddonline::OnlineError& e) {
                throw UserError(std::string("cannot read the burst set-up to put it back afterwards (") + e.what() +
                                "); --keep-burst listens without putting it back");
            }
        }
        // The device's own messages only: others on the line burst too.
        const hart::Address device = b.session.address();
        bool subscribed = false;
        // `quiet` is true while another exception is already propagating. A clean-up failure is
        // then only printed, so the original error reaches the user; after a normal end it is
        // rethrown.
        auto end = [&](bool quiet) {
            // Whatever happened while listening, the subscription ends and the burst set-up
            // goes back; a failure here is reported, and only when nothing failed before.
            try {
                if (subscribed) {
                    // Cleared before unsubscribing, so a second call to end does not unsubscribe
                    // again.
                    subscribed = false;
                    b.link.Subscribe(device, false);
                }
                setup.Restore(b);
            } catch (const std::exception& e) {
                if (quiet) {
                    std::fprintf(stderr, "ddhost: after listening: %s\n", e.what());
                    return;
                }
                throw;
            }
        };
        try {
            // Noted before it is sent: a write whose answer is lost may still have been done.
            if (o.burstCommand != 0) {
                // Burst command first, then burst mode, so the device does not start bursting with
                // its old command.
                setup.set["burst_command_number"] = std::int64_t{o.burstCommand};
                b.session.Send(108, {{"burst_command_number", std::int64_t{o.burstCommand}}});
            }
            if (changes) {
                // Burst mode is switched on whenever listen changes anything, including over
                // HART-IP without --command.
                setup.set["burst_mode_select"] = std::int64_t{1};
                b.session.Send(109, {{"burst_mode_select", std::int64_t{1}}});
            }
            if (ip) {
                b.link.Subscribe(device, true);
                subscribed = true;
            }
            const auto start = std::chrono::steady_clock::now();
            // The --seconds double is turned into a steady_clock deadline. With --seconds 0 the
            // deadline is never checked.
            const auto stop = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(o.seconds));
            int heard = 0;
            // Ends at --count messages (0: no limit), at Ctrl-C, or at the deadline. Each Burst
            // call is given 200 ms, so these checks run between short waits.
            while ((o.count == 0 || heard < o.count) && !InterruptGuard::Pending()) {
                if (o.seconds > 0 && std::chrono::steady_clock::now() >= stop) break;
                auto frame = b.link.Burst(std::chrono::milliseconds(200));
                // Frames without a long address, or from another device on the line, are passed
                // over and not counted.
                if (!frame || !frame->address.isLong || !frame->address.SameDevice(device)) continue;
                std::printf("%s\n", BurstLine(b, *frame).c_str());
                std::fflush(stdout);
                ++heard;
            }
        } catch (...) {
            // Any failure, including an interruption raised as an exception, still unsubscribes
            // and puts the set-up back before the error goes on.
            end(true);
            throw;
        }
        // After a normal end, a failure to clean up is the command's error.
        end(false);
    });
}

}  // namespace

// Both callbacks capture the shared options, so they outlive parsing. --wait is limited to
// 1..60000 ms, and --command to 1..3.
void AddDiscoveryCommands(CLI::App& online, const std::shared_ptr<OnlineOptions>& o) {
    auto* scan = online.add_subcommand(
        "scan",
        "Poll the polling addresses with command 0 (then 13 for the tag): one line per device that answers, with\n"
        "its long address, identity, tag and whether this description is made for it");
    scan->add_option("--range", o->range, "Polling addresses FIRST-LAST (HART 5 multidrop: 0-15; HART 6 and later: 0-63)")
        ->capture_default_str();
    scan->add_option("--wait", o->waitMs, "Milliseconds to wait at each address")->capture_default_str()
        ->check(CLI::Range(1, 60000))->type_name("MS");
    scan->add_flag("--json", o->json, "Print one JSON object");
    scan->callback([o] { Scan(*o); });
    auto* listen = online.add_subcommand(
        "listen",
        "Print the burst messages the addressed device sends by itself, one line each, decoded through the\n"
        "description (other devices' messages are passed over). Over HART-IP it switches burst mode on (command\n"
        "109) and subscribes the session to the device's burst messages (command 533), and unsubscribes at the\n"
        "end; on a serial line it only listens unless --command is given. What it changes (burst mode, the burst\n"
        "command) is read first and put back at the end, unless --keep-burst. Ends after --count messages,\n"
        "--seconds, or Ctrl-C.");
    listen->add_option("--command", o->burstCommand,
                       "Set the burst command first (108: 1 PV, 2 current and percent, 3 dynamic variables) and burst mode on")
        ->check(CLI::Range(1, 3));
    listen->add_option("--count", o->count, "Stop after this many messages (0: no limit)")->capture_default_str();
    listen->add_option("--seconds", o->seconds, "Stop after this many seconds (0: until interrupted)")->capture_default_str();
    listen->add_flag("--keep-burst", o->keepBurst,
                     "Leave burst mode (and the burst command) as listen set them, instead of putting back what it found");
    listen->callback([o] { Listen(*o); });
}

}  // namespace ddhost
