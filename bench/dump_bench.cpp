// Cost of one whole dump session without its rendering, as `ddhost dump` runs it: a new
// host, the data model activated, the initialisation passes, then every registered item
// computed in the dump's order (item arrays and collections, published for lookups;
// variables with their validity, published; commands; menus; methods with their
// validity; refresh and unit relations), the call log off. For instruction counts:
// valgrind --tool=callgrind bin/dd_bench --benchmark_filter=DumpSession
#include <benchmark/benchmark.h>

#include "hostkit/host.h"
#include "platform/bstr.h"
#include "provider/data_model.h"

namespace {

template <class Obj>
using ComputeOperation = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, Obj**);
template <class Obj>
using ValidityOperation = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, VARIANT_BOOL*);

struct Session {
    hostkit::Host host;
    plat::ComPtr<IDDDataModel> model;

    // Every item of `kind`, each into a fresh object (and its validity on another one);
    // published where the kernel finds it when `publish`.
    template <class Obj, class Fresh>
    void ComputeAll(int32 kind, ComputeOperation<Obj> compute, Fresh fresh, bool publish,
                    ValidityOperation<Obj> validity = nullptr) {
        for (const auto& entry : host.catalogEntries(kind)) {
            const plat::Bstr name(entry.name);
            plat::ComPtr<Obj> object = hostkit::Upcast<Obj>(fresh());
            plat::ComPtr<Obj> result;
            benchmark::DoNotOptimize(
                (model.Get()->*compute)(host.kernel(), host.componentModel(), name.get(), object.InOut(), result.Put()));
            if (publish && result) host.Publish(entry.name, kind, result.Get());
            if (validity) {
                plat::ComPtr<Obj> asked = hostkit::Upcast<Obj>(fresh());
                VARIANT_BOOL valid = VARIANT_FALSE;
                benchmark::DoNotOptimize(
                    (model.Get()->*validity)(host.kernel(), host.componentModel(), name.get(), asked.InOut(), &valid));
            }
        }
    }

    void Run() {
        host.log().Disable();
        dd::CreateDataModel(IID_IDDDataModel, reinterpret_cast<void**>(model.Put()));
#define DD_OPERATION(Name, Shape, Object) DD_BENCH_##Shape(Name)
#define DD_BENCH_Init(Name) \
    benchmark::DoNotOptimize(model->Name(host.componentModel(), host.commandList(), host.relationList()));
#define DD_BENCH_Compiler(Name)
#define DD_BENCH_Compute(Name)
#define DD_BENCH_Validity(Name)
#define DD_BENCH_Execute(Name)
#include "host/operations.def"
#undef DD_BENCH_Init
#undef DD_BENCH_Compiler
#undef DD_BENCH_Compute
#undef DD_BENCH_Validity
#undef DD_BENCH_Execute
        ComputeAll<IDDItemArray>(kKindItemArray, &IDDDataModel::ComputeArrayAttrs, [&] { return host.NewItemArray(); }, true);
        ComputeAll<IDDCollection>(kKindCollection, &IDDDataModel::ComputeCollectionAttrs,
                                  [&] { return host.NewCollection(); }, true);
        ComputeAll<IDDVariable>(kKindVariable, &IDDDataModel::ComputeVarAttrs, [&] { return host.NewVariable(); }, true,
                                &IDDDataModel::ComputeVarValidity);
        ComputeAll<IDDCommand>(kKindCommand, &IDDDataModel::ComputeCmdAttrs, [&] { return host.NewCommand(); }, false);
        ComputeAll<IDDMenu>(kKindMenu, &IDDDataModel::ComputeMenuAttrs, [&] { return host.NewMenu(); }, false);
        ComputeAll<IDDMethod>(kKindMethod, &IDDDataModel::ComputeMethodAttrs, [&] { return host.NewMethod(); }, false,
                              &IDDDataModel::ComputeMethodValidity);
        ComputeAll<IDDRefreshRelation>(kKindRefreshRelation, &IDDDataModel::ComputeRefreshSpecifier,
                                       [&] { return host.NewRefreshRelation(); }, false);
        ComputeAll<IDDUnitRelation>(kKindUnitRelation, &IDDDataModel::ComputeUnitSpecifier,
                                    [&] { return host.NewUnitRelation(); }, false);
    }
};

void DumpSession(benchmark::State& state) {
    for (auto _ : state) {
        Session session;
        session.Run();
    }
}
BENCHMARK(DumpSession)->Unit(benchmark::kMillisecond);

}  // namespace
