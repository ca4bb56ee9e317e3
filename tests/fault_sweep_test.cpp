// The fault sweep: for every item of every kind, a host call fails at each position in
// turn. Whatever the position, the operation fails with the injected code (never a
// success after a failure), makes no host call after the failing one, and leaves no
// string behind (balanced under the sanitizers too).
//
// A row is an operation on one item: attributes and validity of every variable, every
// item array, collection, command, menu, refresh and unit relation, attributes,
// validity and body of every method, and the initialisation passes. A kind adds its rows
// in one line below. Each row fails at every one of its first kAllPositions positions,
// then at evenly spread positions up to its last one (at most kSampledPositions more):
// the long rows (a pass, the largest variables and bodies) repeat the same few host
// calls over many entries, and failing each of them would make the sweep many times
// slower under the sanitizers without reaching other code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "hostkit/host.h"
#include "methods/methods.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "relations/relations.h"
#include "tests/support/variable_fixture.h"
#include "ui/collections.h"
#include "ui/item_arrays.h"
#include "ui/menus.h"
#include "variables/variables.h"

namespace {

using plat::Bstr;

constexpr HRESULT kInjected = static_cast<HRESULT>(0x80041234u);
constexpr std::int64_t kAllPositions = 160;
constexpr std::int64_t kSampledPositions = 160;

// The positions a row of `calls` host calls fails at, ascending: all of the first
// kAllPositions, then evenly spread ones, always including the last.
std::vector<std::int64_t> Positions(std::int64_t calls) {
    std::vector<std::int64_t> out;
    for (std::int64_t n = 1; n <= std::min(calls, kAllPositions); ++n) out.push_back(n);
    const std::int64_t rest = calls - kAllPositions;
    if (rest <= 0) return out;
    const std::int64_t step = std::max<std::int64_t>(1, (rest + kSampledPositions - 1) / kSampledPositions);
    for (std::int64_t n = kAllPositions + step; n < calls; n += step) out.push_back(n);
    out.push_back(calls);
    return out;
}

// One operation on a named item, in a prepared host.
using Op = std::function<HRESULT(hostkit::Host&, IDDDataModel*, const std::string& name)>;

struct Row {
    std::string what;
    std::string name;
    Op op;
};

template <class Obj>
using ComputeFn = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, Obj**);
template <class Impl>
using NewFn = plat::ComPtr<Impl> (hostkit::Host::*)() const;

// A Compute operation into a fresh host object.
template <class Obj, class Impl>
Op Compute(ComputeFn<Obj> fn, NewFn<Impl> make) {
    return [=](hostkit::Host& h, IDDDataModel* m, const std::string& name) {
        auto fresh = (h.*make)();
        Obj* obj = fresh.Get();
        Obj* result = nullptr;
        const HRESULT hr = (m->*fn)(h.kernel(), h.componentModel(), Bstr(name).get(), &obj, &result);
        if (result) result->Release();
        return hr;
    };
}

template <class Obj, class Impl>
Op Validity(HRESULT (STDMETHODCALLTYPE IDDDataModel::*fn)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, VARIANT_BOOL*),
            NewFn<Impl> make) {
    return [=](hostkit::Host& h, IDDDataModel* m, const std::string& name) {
        auto fresh = (h.*make)();
        Obj* obj = fresh.Get();
        VARIANT_BOOL valid = VARIANT_FALSE;
        return (m->*fn)(h.kernel(), h.componentModel(), Bstr(name).get(), &obj, &valid);
    };
}

// A method body: the user picks the first entry of every list and enters nothing (which
// cancels the run at the first value prompt); the device answers every command with 0.
Op Body() {
    return [](hostkit::Host& h, IDDDataModel* m, const std::string& name) {
        hostkit::MethodScript script;
        script.choices.assign(16, 0);
        h.SetScript(std::move(script));
        auto fresh = h.NewMethod();
        IDDMethod* obj = fresh.Get();
        VARIANT_BOOL in_abort = VARIANT_FALSE;
        return m->ExecuteMethodBody(h.kernel(), h.componentModel(), Bstr(name).get(), &obj, &in_abort);
    };
}

// An initialisation pass (the name is unused).
Op Pass(HRESULT (STDMETHODCALLTYPE IDDDataModel::*init)(IDDComponentModel*, IDDActionList*, IDDActionList*)) {
    return [=](hostkit::Host& h, IDDDataModel* m, const std::string&) {
        return (m->*init)(h.componentModel(), h.commandList(), h.relationList());
    };
}

// The world every row runs in: every variable has a current value (0), the methods are
// registered, and every item array and collection is published as the component
// computes it, so that every lookup and every reference finds its item.
class World {
public:
    World() : model_(ddtest::NewModel()) {
        host_.log().Disable();
        for (const auto& def : dd::VariableKind::Table()) host_.SetValue(std::string(def.name), plat::Variant::I2(0));
        EXPECT_EQ(model_->InitMethods(host_.componentModel(), host_.commandList(), host_.relationList()), S_OK);
        Publish<dd::ItemArrayKind>(Compute(&IDDDataModel::ComputeArrayAttrs, &hostkit::Host::NewItemArray),
                                   &hostkit::Host::NewItemArray, kKindItemArray, &IDDDataModel::ComputeArrayAttrs);
        Publish<dd::CollectionKind>(Compute(&IDDDataModel::ComputeCollectionAttrs, &hostkit::Host::NewCollection),
                                    &hostkit::Host::NewCollection, kKindCollection,
                                    &IDDDataModel::ComputeCollectionAttrs);
    }

    hostkit::Host& host() { return host_; }
    IDDDataModel* model() { return model_.Get(); }

    // Host calls of one run without an injected failure, and its result. A run that
    // fails by itself (a value of this world the item refuses) is swept all the same up
    // to its last call: a failure injected there comes first.
    std::pair<std::int64_t, HRESULT> Calls(const Row& row) {
        host_.ClearDiagnostics();
        const std::uint64_t before = host_.log().calls();
        const HRESULT hr = row.op(host_, model_.Get(), row.name);
        return {static_cast<std::int64_t>(host_.log().calls() - before), hr};
    }

private:
    template <class Kind, class Impl, class Obj>
    void Publish(const Op&, NewFn<Impl> make, int32 kind, ComputeFn<Obj> fn) {
        for (const auto& def : Kind::Table()) {
            auto item = (host_.*make)();
            Obj* obj = item.Get();
            Obj* result = nullptr;
            EXPECT_EQ((model_.Get()->*fn)(host_.kernel(), host_.componentModel(), Bstr(def.name).get(), &obj, &result),
                      S_OK);
            if (result) result->Release();
            host_.Publish(std::string(def.name), kind, item.Get());
        }
    }

    hostkit::Host host_;
    plat::ComPtr<IDDDataModel> model_;
};

template <class Def>
std::vector<Row> EveryOf(std::span<const Def> table, const std::string& what, const Op& op) {
    std::vector<Row> rows;
    for (const auto& def : table) rows.push_back({what, std::string(def.name), op});
    return rows;
}

template <class Kind>
std::vector<Row> Every(World&, const std::string& what, const Op& op) {
    return EveryOf(Kind::Table(), what, op);
}

std::vector<Row> Once(const std::string& what, const Op& op) { return {{what, "", op}}; }

std::vector<Row> AllRows(World& w) {
    using H = hostkit::Host;
    using M = IDDDataModel;
    const std::vector<std::vector<Row>> groups = {
        Every<dd::VariableKind>(w, "ComputeVarAttrs", Compute(&M::ComputeVarAttrs, &H::NewVariable)),
        Every<dd::VariableKind>(w, "ComputeVarValidity", Validity(&M::ComputeVarValidity, &H::NewVariable)),
        Every<dd::ItemArrayKind>(w, "ComputeArrayAttrs", Compute(&M::ComputeArrayAttrs, &H::NewItemArray)),
        Every<dd::CollectionKind>(w, "ComputeCollectionAttrs", Compute(&M::ComputeCollectionAttrs, &H::NewCollection)),
        Every<dd::CommandKind>(w, "ComputeCmdAttrs", Compute(&M::ComputeCmdAttrs, &H::NewCommand)),
        Every<dd::MenuKind>(w, "ComputeMenuAttrs", Compute(&M::ComputeMenuAttrs, &H::NewMenu)),
        Every<dd::RefreshRelationKind>(w, "ComputeRefreshSpecifier",
                                       Compute(&M::ComputeRefreshSpecifier, &H::NewRefreshRelation)),
        Every<dd::UnitRelationKind>(w, "ComputeUnitSpecifier", Compute(&M::ComputeUnitSpecifier, &H::NewUnitRelation)),
        Every<dd::MethodKind>(w, "ComputeMethodAttrs", Compute(&M::ComputeMethodAttrs, &H::NewMethod)),
        Every<dd::MethodKind>(w, "ComputeMethodValidity", Validity(&M::ComputeMethodValidity, &H::NewMethod)),
        Every<dd::MethodKind>(w, "ExecuteMethodBody", Body()),
        Once("InitCommands", Pass(&M::InitCommands)),
        Once("InitMenus", Pass(&M::InitMenus)),
        Once("InitRelations", Pass(&M::InitRelations)),
        Once("InitArrays", Pass(&M::InitArrays)),
        Once("InitCollections", Pass(&M::InitCollections)),
    };
    std::vector<Row> rows;
    for (const auto& g : groups) rows.insert(rows.end(), g.begin(), g.end());
    return rows;
}

TEST(FaultSweep, AFailingHostCallAtAnyPositionEndsTheOperationWithItsCode) {
    const std::int64_t strings = SysStringCount();
    std::size_t rows = 0, failingRows = 0;
    {
        World world;
        hostkit::Host& h = world.host();
        for (const Row& row : AllRows(world)) {
            ++rows;
            const std::string what = row.what + "(" + row.name + ")";
            const auto [calls, result] = world.Calls(row);
            if (FAILED(result)) ++failingRows;
            EXPECT_GT(calls, 0) << what << " makes host calls";
            for (const std::int64_t n : Positions(calls)) {
                h.ClearDiagnostics();
                const std::uint64_t before = h.log().calls();
                h.FailAt(static_cast<std::uint64_t>(n), kInjected);
                const HRESULT hr = row.op(h, world.model(), row.name);
                const std::uint64_t made = h.log().calls() - before;
                h.log().CancelFailure();
                const plat::ErrorInfo info = plat::GetErrorInfo();
                EXPECT_EQ(hr, kInjected) << what << " failing at call " << n;
                EXPECT_EQ(info.code, kInjected) << what << " at " << n << ": " << info.description;
                EXPECT_EQ(made, static_cast<std::uint64_t>(n)) << what << ": no call after the failing call " << n;
                if (hr != kInjected || made != static_cast<std::uint64_t>(n)) break;  // one report per row
            }
        }
    }
    EXPECT_EQ(SysStringCount(), strings) << "every string released";
    EXPECT_LT(failingRows * 10, rows) << "most rows succeed without an injected failure in this world";
}

}  // namespace
