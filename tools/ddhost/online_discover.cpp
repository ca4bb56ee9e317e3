// ddhost online scan and listen: which devices a line holds, and the burst messages they
// send by themselves, decoded through the description.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "hart/conventions.h"
#include "hart/universal.h"
#include "tools/ddhost/online_bench.h"

namespace ddhost {

namespace {

// "A-B" within 0..63.
std::pair<int, int> ParseRange(const std::string& text) {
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
    if (o.link.hartIp.empty() == o.link.serial.empty()) {
        throw UserError("give the line: --hart-ip HOST[:PORT] or --serial PATH");
    }
    const auto [first, last] = ParseRange(o.range);
    try {
        ddonline::Description description(o.library);
        ddonline::LinkOptions options = o.link;
        options.timeoutMs = o.waitMs;  // an address nobody answers costs this much
        options.retries = 0;
        hart::ConventionalLink link(ddonline::OpenLink(options), ddonline::Conventions(AddressOf(o).deadline));
        const ddonline::Identity expected = ddonline::DescriptionIdentity(description, o.library);
        nlohmann::ordered_json found = nlohmann::ordered_json::array();
        for (int address = first; address <= last; ++address) {
            ddonline::Session session(description, link, address);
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
                session.Send(13);
            } catch (const std::exception&) {
                // The tag stays unknown.
            }
            const ddonline::Identity device = ddonline::DeviceIdentity(description);
            const std::string mismatch = ddonline::IdentityMismatch(device, expected);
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
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    char head[96];
    std::snprintf(head, sizeof head, "%s  %s  command %d  status 0x%02X", stamp, f.address.ToString().c_str(), f.command,
                  f.deviceStatus());
    std::string line = head;
    if (f.responseCode() != 0) line += "  response code " + std::to_string(f.responseCode());
    if (auto name = b.description.CommandName(f.command)) {
        const ddonline::CommandInfo cmd = b.description.Command(*name);
        const hart::DecodedFields fields = hart::DecodeFields(cmd.reply, f.data);
        for (const auto& v : fields.values) {
            if (v.variable.empty() || v.variable == "response_code" || v.variable == "device_status") continue;
            b.description.SetValue(v.variable, v.value);
            line += "  " + v.variable + "=" + b.session.Show(v.variable, cmd.name).text;
        }
        if (!fields.error.empty()) line += "  (" + fields.error + ")";
        return line;
    }
    if (auto layout = hart::universal::ReplyLayout(f.command)) {
        // A universal command the description leaves out: its fields by role, units by
        // the HART unit codes the description names.
        const ddonline::VariableInfo units = b.description.Variable("units_code");
        const hart::DecodedFields fields = hart::DecodeFields(*layout, f.data);
        std::string unit;
        for (const auto& v : fields.values) {
            if (v.variable == "response_code" || v.variable == "device_status") continue;
            const auto* code = std::get_if<std::int64_t>(&v.value);
            if (v.variable.size() > 5 && v.variable.ends_with("_unit") && code) {
                unit = units.EnumName(*code);
                if (unit.empty()) unit = "unit " + std::to_string(*code);
                continue;
            }
            std::string text = hart::FormatValue(v.value);
            if (v.variable == hart::universal::kLoopCurrent) text += " mA";
            else if (v.variable == hart::universal::kPercentOfRange) text += " %";
            else if (!unit.empty()) text += " " + unit;
            unit.clear();
            line += "  " + std::string(hart::universal::RoleText(v.variable)) + "=" + text;
        }
        return line;
    }
    char hex[4];
    line += "  data";
    for (std::size_t i = 2; i < f.data.size(); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", f.data[i]);
        line += hex;
    }
    return line;
}

void Listen(const OnlineOptions& o) {
    if (!(o.seconds >= 0)) throw UserError("--seconds must be 0 or more");
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        // Over HART-IP a session hears the published burst messages when it sets burst
        // mode up; on a serial line everyone hears them.
        if (o.burstCommand != 0) b.session.Send(108, {{"burst_command_number", std::int64_t{o.burstCommand}}});
        if (!o.link.hartIp.empty() || o.burstCommand != 0) b.session.Send(109, {{"burst_mode_select", std::int64_t{1}}});
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(o.seconds));
        int heard = 0;
        while (o.count == 0 || heard < o.count) {
            if (o.seconds > 0 && std::chrono::steady_clock::now() >= end) break;
            auto frame = b.link.Burst(std::chrono::milliseconds(200));
            if (!frame) continue;
            std::printf("%s\n", BurstLine(b, *frame).c_str());
            std::fflush(stdout);
            ++heard;
        }
    });
}

}  // namespace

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
        "Print the burst messages the device sends by itself, one line each, decoded through the description.\n"
        "Over HART-IP the session asks for them with command 109 (burst mode on); on a serial line it only listens\n"
        "unless --command is given.");
    listen->add_option("--command", o->burstCommand,
                       "Set the burst command first (108: 1 PV, 2 current and percent, 3 dynamic variables) and burst mode on")
        ->check(CLI::Range(1, 3));
    listen->add_option("--count", o->count, "Stop after this many messages (0: no limit)")->capture_default_str();
    listen->add_option("--seconds", o->seconds, "Stop after this many seconds (0: until interrupted)")->capture_default_str();
    listen->callback([o] { Listen(*o); });
}

}  // namespace ddhost
