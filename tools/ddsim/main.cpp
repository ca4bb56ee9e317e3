// ddsim: a simulated meter. Serves HART-IP (TCP and UDP) on localhost and a
// pseudo-terminal, answering from a value store of the description's variables.
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hart/hartip.h"
#include "hart/server.h"
#include "tools/ddsim/device.h"
#include "tools/online/description.h"

namespace {
hart::Server* g_server = nullptr;
void OnSignal(int) {
    if (g_server) g_server->Stop();
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ddsim: a simulated Coriolis flow meter. Answers the description's HART commands on a\n"
        "HART-IP port of 127.0.0.1 (TCP and UDP) and on a pseudo-terminal, from a value store of\n"
        "the description's variables. Prints \"hart-ip: 127.0.0.1:PORT\" and \"serial: PATH\" first,\n"
        "then serves until SIGINT or SIGTERM."};
    int port = hart::ip::kDefaultPort;
    std::string values, library;
    unsigned maxInactivity = 600;
    unsigned maxSessions = 16;
    ddsim::MeterOptions meter;
    std::vector<std::string> faults;
    app.add_option("--port", port, "HART-IP port (TCP and UDP); 0 picks a free port")->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--values", values, "JSON object of variable names and values that replace the defaults")
        ->type_name("FILE");
    app.add_option("--library", library, "The component library (default: DDCVSK_H60650303.so next to ddsim)")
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
    CLI11_PARSE(app, argc, argv);
    meter.faults = faults;
    try {
        ddonline::Description description(library);
        ddsim::Device device(description, meter);
        if (!values.empty()) device.LoadValues(values);
        hart::ServerOptions options;
        options.port = static_cast<std::uint16_t>(port);
        options.maxInactivityMs = maxInactivity * 1000u;
        options.maxSessions = maxSessions;
        hart::Server server(options, [&](const hart::Frame& f) { return device.Answer(f); });
        g_server = &server;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGPIPE, SIG_IGN);
        std::printf("hart-ip: 127.0.0.1:%u\nserial: %s\n", server.port(), server.serialPath().c_str());
        std::fflush(stdout);
        server.Run();
        g_server = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ddsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
