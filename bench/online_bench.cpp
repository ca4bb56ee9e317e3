// Costs of talking HART through the description, as ddsim and `ddhost online` do:
//   DdsimAnswer/N      ddsim's device answering one request of command N (2, 15), in
//                      process: what a request costs the simulator beyond the socket;
//   DdsimTcp           one HART-IP client's request rate (command 2) against ddsim's
//                      server on 127.0.0.1 (items/s is requests per second);
//   OnlineRead         `ddhost online read mass_flow` after identification: one exchange
//                      with ddsim; the CPU column is the host's CPU per read (the
//                      simulator runs on a thread of its own);
//   OnlineReadAll      every variable a command reads, as `online read` of all of them.
// For instruction counts: valgrind --tool=callgrind bin/dd_bench --benchmark_filter=DdsimAnswer/2
// (then subtract a run with --benchmark_min_time at its smallest, or compare two filters).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hart/hartip.h"
#include "hart/server.h"
#include "tools/ddsim/device.h"
#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

namespace {

// ddsim: its device on the component next to this program, serving on a free port.
struct Simulator {
    ddonline::Description description;
    ddsim::Device device{description};
    hart::Server server;
    std::thread thread;

    Simulator() : server(Options(), [this](const hart::Frame& f) { return device.Answer(f); }) {
        thread = std::thread([this] { server.Run(); });
    }
    ~Simulator() {
        server.Stop();
        thread.join();
    }
    static hart::ServerOptions Options() {
        hart::ServerOptions o;
        o.port = 0;
        o.serial = false;
        return o;
    }
    hart::Frame Request(std::uint8_t command) {
        hart::Frame f;
        f.address = device.LongAddress();
        f.command = command;
        return f;
    }
};

void DdsimAnswer(benchmark::State& state) {
    ddonline::Description description;
    ddsim::Device device(description);
    hart::Frame request;
    request.address = device.LongAddress();
    request.command = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(device.Answer(request));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DdsimAnswer)->Arg(2)->Arg(15);

void DdsimTcp(benchmark::State& state) {
    Simulator sim;
    hart::ip::Client client("127.0.0.1", sim.server.port());
    const hart::Frame request = sim.Request(2);
    for (auto _ : state) benchmark::DoNotOptimize(client.Transact(request));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DdsimTcp)->UseRealTime();

struct Online {
    Simulator sim;
    ddonline::Description description;  // the host's own, as ddhost online loads it
    hart::ip::Client link{"127.0.0.1", sim.server.port()};
    ddonline::Session session{description, link, 0};
    Online() { session.Identify(); }
    // Reads as the tools read: the plan of the names, each command once.
    std::vector<ddonline::ReadOutcome> Read(const std::vector<std::string>& names) {
        if (!carriers) carriers.emplace(description);
        return ddonline::RunReads(session, ddonline::PlanReads(description, *carriers, names), &*carriers);
    }
    std::optional<ddonline::Carriers> carriers;

    // The variables some command reads.
    std::vector<std::string> Readable() {
        std::vector<std::string> out;
        for (const auto& name : description.variableNames()) {
            try {
                session.ReadCommandFor(name);
                out.push_back(name);
            } catch (const std::exception&) {
            }
        }
        return out;
    }
};

void OnlineRead(benchmark::State& state) {
    Online online;
    const std::vector<std::string> names = {"mass_flow"};
    for (auto _ : state) benchmark::DoNotOptimize(online.Read(names));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OnlineRead)->Unit(benchmark::kMicrosecond);

void OnlineReadAll(benchmark::State& state) {
    Online online;
    const std::vector<std::string> names = online.Readable();
    for (auto _ : state) benchmark::DoNotOptimize(online.Read(names));
    state.counters["variables"] = static_cast<double>(names.size());
}
BENCHMARK(OnlineReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
