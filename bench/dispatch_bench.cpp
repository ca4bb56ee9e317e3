// Cost of one host question, component side plus host kit: dispatch by name (the last
// variable needs the longest walk through the catalogue), a full attribute set, and the
// largest validity condition. Run: build with -DDD_BENCH=ON, then bin/dd_bench; for
// instruction counts, valgrind --tool=callgrind bin/dd_bench --benchmark_filter=...
#include <benchmark/benchmark.h>

#include "hostkit/host.h"
#include "provider/data_model.h"

namespace {

struct Fixture {
    hostkit::Host host;
    plat::ComPtr<IDDDataModel> model;
    Fixture() {
        dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model.Put()));
        host.log().Disable();
        for (const char* name : {"assign_totalizer_1", "volume_measurement", "density_calculation", "code_entry"}) {
            host.SetValue(name, plat::Variant::I2(0));
        }
    }
};

void ComputeAttrs(benchmark::State& state, const char* name) {
    Fixture f;
    plat::Bstr bname(name);
    for (auto _ : state) {
        auto var = f.host.NewVariable();
        IDDVariable* obj = var.Get();
        IDDVariable* result = nullptr;
        benchmark::DoNotOptimize(f.model->ComputeVarAttrs(f.host.kernel(), f.host.componentModel(), bname.get(), &obj, &result));
        if (result) result->Release();
        f.host.log().Clear();
    }
}
BENCHMARK_CAPTURE(ComputeAttrs, mass_flow, "mass_flow");
BENCHMARK_CAPTURE(ComputeAttrs, last_variable, "__DDC__InterfaceVersion");
BENCHMARK_CAPTURE(ComputeAttrs, unknown_name, "no_such_variable");

void TotalizerValidity(benchmark::State& state) {
    Fixture f;
    plat::Bstr name("totalizer_1");
    for (auto _ : state) {
        auto var = f.host.NewVariable();
        IDDVariable* obj = var.Get();
        VARIANT_BOOL valid = VARIANT_FALSE;
        benchmark::DoNotOptimize(f.model->ComputeVarValidity(f.host.kernel(), f.host.componentModel(), name.get(), &obj, &valid));
    }
}
BENCHMARK(TotalizerValidity);

void RegisterVariables(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        hostkit::Host host;
        host.log().Disable();
        benchmark::DoNotOptimize(f.model->InitVariables(host.componentModel(), host.commandList(), host.relationList()));
    }
}
BENCHMARK(RegisterVariables);

}  // namespace
