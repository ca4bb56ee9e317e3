// ddsim: a simulated meter. Serves HART-IP (TCP and UDP) on localhost and a
// pseudo-terminal, answering from a value store of the description's variables.
#include <csignal>
#include <cstdio>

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
    app.add_option("--port", port, "HART-IP port (TCP and UDP); 0 picks a free port")->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--values", values, "JSON object of variable names and values that replace the defaults")
        ->type_name("FILE");
    app.add_option("--library", library, "The component library (default: DDCVSK_H60650303.so next to ddsim, else in ../lib beside it)")
        ->type_name("PATH");
    app.add_option("--max-inactivity", maxInactivity,
                   "Longest inactivity timer granted to a HART-IP session, in seconds; idle sessions are closed")
        ->capture_default_str()->check(CLI::Range(1u, 86400u));
    CLI11_PARSE(app, argc, argv);
    try {
        ddonline::Description description(library);
        ddsim::Device device(description);
        if (!values.empty()) device.LoadValues(values);
        hart::ServerOptions options;
        options.port = static_cast<std::uint16_t>(port);
        options.maxInactivityMs = maxInactivity * 1000u;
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
