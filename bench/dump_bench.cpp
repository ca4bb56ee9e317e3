// Cost of one whole dump session without its rendering, as `ddhost dump` runs it: a host
// session (tools/session) over the data model, its initialisation passes, then every
// registered item computed in the dump's order (item arrays and collections, published
// for lookups; variables with their validity, published; commands; menus; methods with
// their validity; refresh and unit relations), the call log off. For instruction counts:
// valgrind --tool=callgrind bin/dd_bench --benchmark_filter=DumpSession
#include <benchmark/benchmark.h>

#include "provider/data_model.h"
#include "tools/session/session.h"

namespace {

// Takes every item and keeps nothing.
class Discard final : public ddsession::ItemReader {
public:
    void Item(const char*, const std::string& name, std::optional<bool> valid, const ddsession::Outcome& outcome) override {
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(outcome.hr);
    }
};

plat::ComPtr<IDDDataModel> NewModel() {
    plat::ComPtr<IDDDataModel> model;
    dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model.Put()));
    return model;
}

void DumpSession(benchmark::State& state) {
    for (auto _ : state) {
        ddsession::HostSession session(ddsession::Given(NewModel()));
        session.Initialise();
        Discard reader;
        session.WalkItems(reader);
    }
}
BENCHMARK(DumpSession)->Unit(benchmark::kMillisecond);

}  // namespace
