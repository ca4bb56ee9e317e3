// The HART codec and HART-IP round trips on localhost.
#include <benchmark/benchmark.h>

#include <thread>

#include "hart/frame.h"
#include "hart/hartip.h"
#include "hart/layout.h"
#include "hart/server.h"

namespace {

// Builds the single canned acknowledgement of command 144 that every benchmark in this file
// encodes, decodes or serves back. Its nine data bytes are exactly what BM_DecodeFields splits
// into fields.
hart::Frame Reply144() {
    hart::Frame f;
    f.type = hart::FrameType::Ack;
    f.address = hart::Address::Long(hart::Address::UniqueId(0x26, 0x5A, 0x123456));
    f.command = 144;
    f.data = {0x00, 0x00, 0x00, 0x00, 0x49, 0x42, 0x48, 0x00, 0x00};
    return f;
}

void BM_EncodeFrame(benchmark::State& state) {
    const hart::Frame f = Reply144();
    for (auto _ : state) benchmark::DoNotOptimize(hart::Encode(f));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State& state) {
    // The wire bytes are encoded once, before the loop, so that only decoding is timed.
    const hart::Bytes wire = hart::Encode(Reply144());
    hart::Decoder d;
    std::vector<hart::Decoded> out;
    for (auto _ : state) {
        // Clearing out at the start of each pass means every iteration starts with an empty result
        // vector and decodes the same single frame.
        out.clear();
        d.Feed(wire, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFrame);

void BM_DecodeFields(benchmark::State& state) {
    auto f = [](const char* n, hart::FieldType t, int size) {
        hart::Field x;
        x.variable = n;
        x.type = t;
        x.size = size;
        return x;
    };
    // The field sizes add up to 1+1+1+2+4 = 9, which is the length of Reply144's data, so the
    // layout covers the whole payload.
    const hart::Layout layout{{f("response_code", hart::FieldType::Enumerated, 1),
                               f("device_status", hart::FieldType::BitEnumerated, 1),
                               f("variable_array_index", hart::FieldType::Index, 1),
                               f("units_massflow", hart::FieldType::Enumerated, 2),
                               f("mass_flow", hart::FieldType::Float, 4)}};
    const hart::Frame r = Reply144();
    for (auto _ : state) benchmark::DoNotOptimize(hart::DecodeFields(layout, r.data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFields);

// Round trips of a read through HART-IP to a device that answers from memory.
void BM_HartIpRoundTrip(benchmark::State& state) {
    hart::ServerOptions o;
    // Port 0 asks for any free port. The client reads back the port that was chosen through
    // server.port().
    o.port = 0;
    o.serial = false;
    // The handler copies the request's address and command into the canned reply, so every reply
    // matches the request it answers.
    hart::Server server(o, [](const hart::Frame& req) -> std::optional<hart::Frame> {
        hart::Frame r = Reply144();
        r.address = req.address;
        r.command = req.command;
        return r;
    });
    // Run gets a thread of its own, so the client below transacts from the benchmark thread. Stop
    // and join at the end shut it down.
    std::thread t([&] { server.Run(); });
    {
        hart::ip::ClientSettings s;
        // range(0) selects the transport: Arg(0) runs over TCP and Arg(1) runs over UDP.
        s.transport = state.range(0) ? hart::ip::Transport::Udp : hart::ip::Transport::Tcp;
        // The client lives only inside the inner block, so it is destroyed before server.Stop()
        // and t.join() run.
        hart::ip::Client c("127.0.0.1", server.port(), s);
        hart::Frame req;
        req.address = hart::Address::Long(hart::Address::UniqueId(0x26, 0x5A, 0x123456));
        req.command = 144;
        req.data = {0};
        for (auto _ : state) benchmark::DoNotOptimize(c.Transact(req));
        state.SetItemsProcessed(state.iterations());
    }
    server.Stop();
    t.join();
}
// UseRealTime reports wall-clock time. That figure includes the work done on the server thread,
// which this thread's CPU time would not show.
BENCHMARK(BM_HartIpRoundTrip)->Arg(0)->Arg(1)->ArgName("udp")->UseRealTime();

}  // namespace
