// ddsim: a simulated meter. Serves HART-IP (TCP and UDP) on localhost and a
// pseudo-terminal, answering from a value store of the description's variables.
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hart/hartip.h"
#include "hart/net.h"
#include "hart/server.h"
#include "hostkit/component.h"
#include "tools/ddsim/device.h"
#include "tools/ddsim/line.h"
#include "tools/online/description.h"

namespace {
// Set only while the server runs, for the signal handler to stop it.
hart::Server* g_server = nullptr;
void OnSignal(int) {
    if (g_server) g_server->Stop();
}
}  // namespace

// Exit status 2 marks a usage error (bad options, repeated addresses, a values file refused), 1 a
// failure at run time, 0 a clean stop.
int main(int argc, char** argv) {
#if !defined(_WIN32)
    // Without a standard output the links opened next would take its place, and the
    // announcement would go into one of them.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        std::fprintf(stderr, "ddsim: the standard output is closed\n");
        return 1;
    }
#endif
    // The help text: CLI11 prints it for --help.
    CLI::App app{
        "ddsim: a simulated Coriolis flow meter. Answers the description's HART commands and the\n"
        "universal commands of its HART revision on a HART-IP port of 127.0.0.1 (TCP and UDP) and\n"
        "on a pseudo-terminal, from a value store of the description's variables that a moving\n"
        "process (water at a flow set-point, with noise and drift) keeps current, in the units the\n"
        "configuration selects. Several meters can share the line (--devices), and the line can\n"
        "misbehave on purpose (--busy, --delayed, --drop, --corrupt, --slow, --line-rate). Prints\n"
        "\"hart-ip: 127.0.0.1:PORT\" and \"serial: PATH\" first, then serves until SIGINT or SIGTERM."};
    // Where there are no pseudo-terminals the help says so, since no serial line will be
    // announced.
    if (!hart::net::HasPseudoTerminals()) {
        app.description(app.get_description() +
                        "\nThe pseudo-terminal is not available on Windows: this build serves HART-IP only and prints\n"
                        "no \"serial:\" line.");
    }
    int port = hart::ip::kDefaultPort;
    std::string values, library;
    // In seconds here; the server is given milliseconds.
    unsigned maxInactivity = 600;
    unsigned maxSessions = 16;
    ddsim::MeterOptions meter;
    std::vector<std::string> faults;
    ddsim::LineFaults line;
    int devices = 1;
    std::vector<int> addresses;
    int lineRate = 0;
    unsigned burstPeriod = 500;
    // Port 0 lets the system choose; the chosen port is the one announced.
    app.add_option("--port", port, "HART-IP port (TCP and UDP); 0 picks a free port")->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--values", values, "JSON object of variable names and values that replace the defaults; a value its variable "
                   "does not take (type, limits, field width) ends ddsim at start with exit status 2")
        ->type_name("FILE");
    app.add_option("--library", library, "The component library (default: " + hostkit::ComponentFileName() + " next to ddsim, else in ../lib beside it)")
        ->type_name("PATH");
    app.add_option("--max-inactivity", maxInactivity,
                   "Longest inactivity timer granted to a HART-IP session, in seconds; idle sessions are closed")
        ->capture_default_str()->check(CLI::Range(1u, 86400u));
    app.add_option("--max-sessions", maxSessions, "HART-IP sessions open at once (TCP and UDP together)")
        ->capture_default_str()->check(CLI::Range(1u, 1024u));
    app.add_option("--flow", meter.process.flowKgPerHour, "Set-point of the mass flow in kg/h (negative: reverse flow)")
        ->capture_default_str();
    app.add_option("--noise", meter.process.noisePercent,
                   "Flow noise in percent of the set-point, with a slow drift to match; 0 keeps every process value still")
        ->capture_default_str()->check(CLI::Range(0.0, 50.0));
    app.add_option("--temperature", meter.process.temperatureC, "Temperature of the water flowing, in °C")
        ->capture_default_str()->check(CLI::Range(0.0, 100.0));
    app.add_option("--seed", meter.process.seed, "Seed of the simulation's random numbers: the same seed, the same run")
        ->capture_default_str();
    app.add_flag("--write-protect", meter.writeProtect, "Start write-protected: writes are refused with response code 7");
    // Zero here means nothing: only a given --device-id (the option's count, tested below) sets
    // the device id.
    std::uint32_t deviceId = 0;
    auto* deviceIdOption = app.add_option("--device-id", deviceId,
                                          "The device's unique identifier within its type (0 to 16777215), as new\n"
                                          "electronics of the same type have another; with --devices, the first meter's,\n"
                                          "the others counting on from it")
                               ->check(CLI::Range(0, 0xFFFFFF));
    // The help lists every simulated condition by its name and effect.
    std::string faultHelp = "Raise a simulated condition (repeatable):";
    for (const auto& f : ddsim::Faults()) faultHelp += std::string("\n  ") + f.name + ": " + f.what;
    app.add_option("--fault", faults, faultHelp)->type_name("NAME")->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->check([](const std::string& name) {
        try {
            ddsim::FindFault(name);
            return std::string();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
    });
    // Kept so --addresses can exclude --devices.
    auto* count = app.add_option("--devices", devices,
                                 "Meters on the serial line and behind the HART-IP server (multidrop), at polling "
                                 "addresses 0 to N-1; each has its own device id, tag (FT-100, FT-101, ...) and process")
                      ->capture_default_str()->check(CLI::Range(1, 64));
    app.add_option("--addresses", addresses, "The meters' polling addresses instead (0 to 63, distinct; one meter each)")
        ->type_name("LIST")->delimiter(',')->check(CLI::Range(0, 63))->excludes(count);
    app.add_option("--busy", line.busy, "Probability of a busy answer (response code 32)")->check(CLI::Range(0.0, 1.0));
    app.add_option("--delayed", line.delayed,
                   "Probability of a delayed response: 33, then 34 while the request is sent again, then the answer")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--drop", line.drop, "Probability of no answer at all")->check(CLI::Range(0.0, 1.0));
    app.add_option("--corrupt", line.corrupt, "Probability of a flipped bit in the answer (a checksum error)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--slow", line.slowMs, "Milliseconds added before every answer")->check(CLI::Range(0, 60000))
        ->type_name("MS");
    app.add_option("--line-rate", lineRate,
                   "Bits per second of the serial line (1200 for FSK): each answer waits as long as the request and the "
                   "answer take on it")
        ->type_name("BAUD")->check(CLI::Range(300, 115200));
    app.add_option("--burst-period", burstPeriod, "Milliseconds between the burst messages of a meter in burst mode")
        ->capture_default_str()->check(CLI::Range(50u, 60000u))->type_name("MS");
    // Returns from main on a parse error or after --help.
    CLI11_PARSE(app, argc, argv);
    meter.faults = faults;
    // One --seed reproduces both the process and the line's faults.
    line.seed = meter.process.seed;
    // Without --addresses, --devices meters sit at polling addresses 0 to N-1.
    if (addresses.empty()) {
        for (int i = 0; i < devices; ++i) addresses.push_back(i);
    }
    // A repeated polling address would let two meters answer the same short-address request, so it
    // ends ddsim as a usage error.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (addresses[i] == addresses[j]) {
                std::fprintf(stderr, "ddsim: --addresses: polling address %d given twice\n", addresses[i]);
                return 2;
            }
        }
    }
    std::vector<ddsim::MeterOptions> meters;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        ddsim::MeterOptions m = meter;
        // A single meter at address 0 keeps the description's own polling address; --addresses 5
        // alone gives one meter at 5.
        if (addresses.size() > 1 || addresses[0] != 0) m.pollingAddress = addresses[i];
        // Ids count on from the given one within 24 bits: 0xFFFFFF for the first meter gives 0 for
        // the second.
        if (*deviceIdOption) m.deviceId = (deviceId + static_cast<std::uint32_t>(i)) & 0xFFFFFF;
        if (addresses.size() > 1) {
            // Each meter its own identity and process.
            m.deviceId = *deviceIdOption ? *m.deviceId : 0x000101 + static_cast<std::uint32_t>(i);
            m.tag = "FT-" + std::to_string(100 + i);
            m.process.seed = meter.process.seed + i;
            // Set-points grow by a quarter per meter: with --flow 1000 the third meter runs at
            // 1500 kg/h.
            m.process.flowKgPerHour = meter.process.flowKgPerHour * (1 + 0.25 * static_cast<double>(i));
        }
        meters.push_back(m);
    }
    try {
        // Loads the component library; a failure here is reported with exit status 1.
        ddonline::Description description(library);
        ddsim::Line onLine(description, meters, line);
        // A refused values file throws ValuesError, caught below as a usage error.
        if (!values.empty()) onLine.LoadValues(values);
        hart::ServerOptions options;
        options.port = static_cast<std::uint16_t>(port);
        // The simulated serial line is a pseudo-terminal, where the platform has them.
        options.serial = hart::net::HasPseudoTerminals();
        options.maxInactivityMs = maxInactivity * 1000u;
        options.maxSessions = maxSessions;
        options.lineRate = lineRate;
        // The callbacks hold onLine by reference; the server runs and ends inside this block,
        // while onLine exists.
        options.tamper = [&](hart::Bytes& reply) { onLine.Tamper(reply); };
        options.drop = [&](const hart::Frame& request) { return onLine.Drop(request); };
        options.bursts = [&] { return onLine.Bursts(); };
        options.burstPeriodMs = burstPeriod;
        // The HART-IP server is the meters' port: it answers the subscription at their addresses.
        options.serves = [&](std::uint64_t uniqueId) { return onLine.Serves(uniqueId); };
        hart::Server server(options, [&](const hart::Frame& f) { return onLine.Answer(f); });
        // Set before the handlers are installed, so a signal always finds the server.
        g_server = &server;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // A host closing its link mid-reply must not end the process.
        hart::net::IgnoreBrokenPipes();
        // The announcement comes before serving; callers read these lines to find the links.
        std::printf("hart-ip: 127.0.0.1:%u\n", server.port());
        if (!server.serialPath().empty()) std::printf("serial: %s\n", server.serialPath().c_str());
        // Nobody could reach links whose addresses did not arrive (a full disk, a closed
        // output): nothing is served.
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "ddsim: cannot announce the links: %s\n", std::strerror(errno ? errno : EIO));
            return 1;
        }
        // Blocks until Stop, from SIGINT or SIGTERM.
        server.Run();
        // Cleared before the server goes out of scope, so a late signal never reaches a destroyed
        // server.
        g_server = nullptr;
    } catch (const ddsim::ValuesError& e) {
        // A file given on the command line that cannot be used: a usage error, nothing served.
        std::fprintf(stderr, "ddsim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ddsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
