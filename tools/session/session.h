#pragma once
// The host session of every tool: a host kit host with the component's data model,
// brought to the stage a tool needs.
//
//   activated       the data model is created (from the registry, a library or given)
//   initialised     the initialisation passes of host/operations.def ran, in order
//   lookups         item arrays, collections and variables computed when first looked
//                   up (by the kernel or through Host::Published): arrays and collections
//                   as they would be computed now, under the current values; variables as
//                   a walk in registration order would have published them
//   on demand       any item computed when asked (Compute, ComputeVariable, ...)
//
// A session also remembers computations (Remember): the names whose current values a
// computation read, from the host's read watch, and the values they had; the result
// stands until one of those values changes or an item array or collection is published
// or withdrawn.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/hostcomponents.h"
#include "hostkit/host.h"
#include "hostkit/layout.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/variant.h"
#include "tools/session/names.h"

namespace ddsession {

// "0x80070057".
std::string FormatCode(HRESULT hr);

// A failed call: its HRESULT and the description from the thread's error info (else the
// HRESULT's name).
struct Failure {
    HRESULT code;
    std::string description;
};
Failure FailureOf(HRESULT hr);
// "0x80070057 <description>".
std::string Describe(HRESULT hr);

// The outcome of one call of the data model: its HRESULT, its failure, if any, and the
// diagnostics reported while it ran (taken from the host: they live as long as the outcome).
struct Outcome {
    HRESULT hr = S_OK;
    std::optional<Failure> failure;
    std::vector<std::string> diagnostics;
};

// The shapes of the data model's operations (host/operations.def lists them).
template <class Obj>
using ComputeOperation = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, Obj**);
// A validity operation answers a Boolean; ExecuteMethodBody takes its in-abort flag alike.
template <class Obj>
using FlagOperation = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDKernel*, IDDComponentModel*, BSTR, Obj**, VARIANT_BOOL*);
using InitOperation = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IDDComponentModel*, IDDActionList*, IDDActionList*);

struct InitPass {
    const char* name;
    InitOperation operation;
};
// The initialisation passes, in the interface's order.
inline constexpr InitPass kInitPasses[] = {
#define DD_OPERATION(Name, Shape, Object) DDSESSION_INIT_PASS_##Shape(Name)
#define DDSESSION_INIT_PASS_Init(Name) InitPass{#Name, &IDDDataModel::Name},
#define DDSESSION_INIT_PASS_Compiler(Name)
#define DDSESSION_INIT_PASS_Compute(Name)
#define DDSESSION_INIT_PASS_Validity(Name)
#define DDSESSION_INIT_PASS_Execute(Name)
#include "host/operations.def"
#undef DDSESSION_INIT_PASS_Init
#undef DDSESSION_INIT_PASS_Compiler
#undef DDSESSION_INIT_PASS_Compute
#undef DDSESSION_INIT_PASS_Validity
#undef DDSESSION_INIT_PASS_Execute
};

// A failure to create the data model or of an initialisation pass.
struct SessionError : std::runtime_error {
    SessionError(HRESULT hr, const std::string& message) : std::runtime_error(message), code(hr) {}
    HRESULT code;
};

// How a session gets its data model: `create` makes it; `release` runs after the
// session released it (for example to unload unused libraries).
struct Activation {
    std::function<HRESULT(IDDDataModel**)> create;
    std::function<void()> release;
};
// DDDataModel from the registry in use (PlatCreateInstance).
Activation Registered();
// A data model created elsewhere (tests and benchmarks link the component).
Activation Given(plat::ComPtr<IDDDataModel> model);

enum class Stage { Activated, Initialised, Lookups };

// Whether the kernel computes variables when first looked up.
enum class OnDemand { Variables, Off };

// Values a computation read (from the host's read watch), with what they were; `Holds`
// tells whether they still are.
class Reads {
public:
    bool Holds(const hostkit::Host& host) const;
    std::size_t size() const { return values_.size(); }

private:
    friend class HostSession;
    std::vector<std::pair<std::string, std::optional<plat::Variant>>> values_;
    std::uint64_t generation_ = 0;
};

// What the walk of all items hands on, item by item: the name, the object the component
// computed (Nothing when it handed none back) and the outcome; for variables and methods
// also the validity (none when it failed), whose outcome is merged into the item's. A
// reader that needs no objects overrides Item only: each kind's member hands its items
// there, with the kind's section name of the dump ("variables", "itemArrays", ...).
class ItemReader {
public:
    virtual ~ItemReader() = default;
    virtual void Item(const char* /*kind*/, const std::string& /*name*/, std::optional<bool> /*valid*/,
                      const Outcome& /*outcome*/) {}
    virtual void ItemArray(const std::string& name, IDDItemArray*, const Outcome& outcome) {
        Item("itemArrays", name, std::nullopt, outcome);
    }
    virtual void Collection(const std::string& name, IDDCollection*, const Outcome& outcome) {
        Item("collections", name, std::nullopt, outcome);
    }
    virtual void Variable(const std::string& name, IDDVariable*, std::optional<bool> valid, const Outcome& outcome) {
        Item("variables", name, valid, outcome);
    }
    virtual void Command(const std::string& name, IDDCommand*, const Outcome& outcome) {
        Item("commands", name, std::nullopt, outcome);
    }
    virtual void Menu(const std::string& name, IDDMenu*, const Outcome& outcome) {
        Item("menus", name, std::nullopt, outcome);
    }
    virtual void Method(const std::string& name, IDDMethod*, std::optional<bool> valid, const Outcome& outcome) {
        Item("methods", name, valid, outcome);
    }
    virtual void RefreshRelation(const std::string& name, IDDRefreshRelation*, const Outcome& outcome) {
        Item("refreshRelations", name, std::nullopt, outcome);
    }
    virtual void UnitRelation(const std::string& name, IDDUnitRelation*, const Outcome& outcome) {
        Item("unitRelations", name, std::nullopt, outcome);
    }
};

class HostSession {
public:
    // Activates the data model in a fresh host, whose call log is off. SessionError when
    // the creation fails.
    explicit HostSession(const Activation& activation);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    hostkit::Host& host() { return host_; }
    const hostkit::Host& host() const { return host_; }
    IDDDataModel* model() const { return model_.Get(); }
    IDDKernel* kernel() const { return host_.kernel(); }
    IDDComponentModel* componentModel() const { return host_.componentModel(); }
    Stage stage() const { return stage_; }

    // The initialisation passes (kInitPasses) with the host's CommandList and
    // RelationList; SessionError "<pass> failed: 0x... <description>" when one fails.
    void Initialise();
    // One pass; its HRESULT (for hosts that register only some kinds).
    HRESULT RunPass(InitOperation pass);
    // Item arrays and collections of the catalogue computed now and published (each
    // kind in registration order); with OnDemand::Variables, every registered item array,
    // collection and variable is computed instead when first looked up, as it would be
    // computed now. Again later: computed anew under the values of then.
    void PublishLookups(OnDemand demand = OnDemand::Variables);
    // Every registered variable computed now, in registration order, and published.
    void PublishVariables();

    // Registered names of one kind, in registration order.
    std::vector<std::string> Names(int32 kind) const;
    // The registered items of one kind with their English labels (variables, menus,
    // methods and collections have labels), computed now without publishing anything;
    // diagnostics and log stay as they were.
    std::vector<NamedItem> Labelled(int32 kind);
    // For a name that is not registered as `kind`: "; did you mean ...?" with the nearest
    // names and labels, or "".
    std::string Hint(const std::string& wanted, int32 kind);

    // One compute call: `call` makes it and returns its HRESULT.
    template <class F>
    Outcome Run(F&& call) {
        const std::size_t before = host_.diagnostics().size();
        plat::ClearErrorInfo();
        const HRESULT hr = call();
        Outcome out;
        out.hr = hr;
        if (FAILED(hr)) out.failure = FailureOf(hr);
        out.diagnostics = host_.TakeDiagnostics(before);
        return out;
    }

    // A fresh host object of interface Obj for an operation to fill; Nothing for IUnknown
    // (the host has no objects of the kinds the device has no items of).
    template <class Obj>
    plat::ComPtr<Obj> Fresh() const {
        if constexpr (std::is_same_v<Obj, IUnknown>) return nullptr;
        else if constexpr (std::is_same_v<Obj, IDDVariable>) return hostkit::Upcast<Obj>(host_.NewVariable());
        else if constexpr (std::is_same_v<Obj, IDDCommand>) return hostkit::Upcast<Obj>(host_.NewCommand());
        else if constexpr (std::is_same_v<Obj, IDDMenu>) return hostkit::Upcast<Obj>(host_.NewMenu());
        else if constexpr (std::is_same_v<Obj, IDDMethod>) return hostkit::Upcast<Obj>(host_.NewMethod());
        else if constexpr (std::is_same_v<Obj, IDDRefreshRelation>) return hostkit::Upcast<Obj>(host_.NewRefreshRelation());
        else if constexpr (std::is_same_v<Obj, IDDUnitRelation>) return hostkit::Upcast<Obj>(host_.NewUnitRelation());
        else if constexpr (std::is_same_v<Obj, IDDItemArray>) return hostkit::Upcast<Obj>(host_.NewItemArray());
        else if constexpr (std::is_same_v<Obj, IDDCollection>) return hostkit::Upcast<Obj>(host_.NewCollection());
        else static_assert(std::is_same_v<Obj, void>, "the host kit has no object of this interface");
    }

    // One compute operation on `object`, given by reference: the object the component
    // handed back (else the one left in the slot) and the outcome.
    template <class Obj>
    std::pair<plat::ComPtr<Obj>, Outcome> Compute(ComputeOperation<Obj> operation,
                                                  std::type_identity_t<plat::ComPtr<Obj>> object,
                                                  const std::string& name) {
        plat::ComPtr<Obj> result;
        Outcome outcome = Run([&] {
            return (model_.Get()->*operation)(kernel(), componentModel(), plat::Bstr(name).get(), object.InOut(),
                                              result.Put());
        });
        return {result ? std::move(result) : std::move(object), std::move(outcome)};
    }
    // A validity operation asked on a fresh object; no answer when it failed.
    template <class Obj>
    std::pair<std::optional<bool>, Outcome> Validity(FlagOperation<Obj> operation, const std::string& name) {
        plat::ComPtr<Obj> object = Fresh<Obj>();
        VARIANT_BOOL valid = VARIANT_FALSE;
        Outcome outcome = Run([&] {
            return (model_.Get()->*operation)(kernel(), componentModel(), plat::Bstr(name).get(), object.InOut(), &valid);
        });
        if (outcome.failure) return {std::nullopt, std::move(outcome)};
        return {valid != VARIANT_FALSE, std::move(outcome)};
    }

    // Computes into a fresh object and publishes it where the kernel finds it.
    std::pair<plat::ComPtr<IDDItemArray>, Outcome> ComputeArray(const std::string& name) {
        return Published(Compute(&IDDDataModel::ComputeArrayAttrs, Fresh<IDDItemArray>(), name), kKindItemArray, name);
    }
    std::pair<plat::ComPtr<IDDCollection>, Outcome> ComputeCollection(const std::string& name) {
        return Published(Compute(&IDDDataModel::ComputeCollectionAttrs, Fresh<IDDCollection>(), name), kKindCollection,
                         name);
    }
    std::pair<plat::ComPtr<IDDVariable>, Outcome> ComputeVariable(const std::string& name) {
        return Published(Compute(&IDDDataModel::ComputeVarAttrs, Fresh<IDDVariable>(), name), kKindVariable, name);
    }
    std::pair<std::optional<bool>, Outcome> VariableValidity(const std::string& name) {
        return Validity(&IDDDataModel::ComputeVarValidity, name);
    }
    std::pair<std::optional<bool>, Outcome> MethodValidity(const std::string& name) {
        return Validity(&IDDDataModel::ComputeMethodValidity, name);
    }

    // Runs `compute` and notes which current values it read, with their values now.
    template <class F>
    Reads Watched(F&& compute) {
        std::set<std::string> names;
        std::set<std::string>* outer = host_.WatchReads(&names);
        struct Restore {
            hostkit::Host& host;
            std::set<std::string>* outer;
            ~Restore() { host.WatchReads(outer); }
        } restore{host_, outer};
        compute();
        host_.WatchReads(outer);
        if (outer) outer->insert(names.begin(), names.end());
        return Snapshot(names);
    }

    // The computed types of variables, remembered per variable while the values each
    // computation read stay the same (for layouts of commands).
    hostkit::TypeLookup Types();

    // Computes every registered item in the dump's order and hands each to `reader`: item
    // arrays and collections first (published, so that variables, commands and menus
    // find them), then variables (published, with their validity), commands, menus,
    // methods (with their validity), refresh and unit relations, each kind in
    // registration order.
    void WalkItems(ItemReader& reader);

private:
    template <class Obj>
    std::pair<plat::ComPtr<Obj>, Outcome> Published(std::pair<plat::ComPtr<Obj>, Outcome> done, int32 kind,
                                                    const std::string& name) {
        if (done.first) host_.Publish(name, kind, done.first.Get());
        return done;
    }
    Reads Snapshot(const std::set<std::string>& names) const;
    void Demanded(std::string_view name, int32 kind);

    hostkit::Host host_;
    plat::ComPtr<IDDDataModel> model_;
    std::function<void()> release_;
    Stage stage_ = Stage::Activated;

    // Variables on demand: registration positions, the values the lookups stage was
    // reached under, and the position below which lookups are computed now.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> variablePositions_;
    std::map<std::string, plat::Variant> stageValues_;
    std::size_t demandLimit_ = SIZE_MAX;
    int demandDepth_ = 0;
    std::set<std::string, std::less<>> demanding_;
    // Item arrays and collections not computed since the lookups stage was reached, by
    // name (a kind each: an array and a collection may not share a name).
    std::unordered_map<std::string, int32, NameHash, std::equal_to<>> pendingLists_;

    struct TypeEntry {
        Reads reads;
        std::optional<hostkit::VarTypeInfo> type;
    };
    std::map<std::string, TypeEntry> types_;
};

// Whether two current values are the same (type and value).
bool SameValue(const plat::Variant& a, const plat::Variant& b);

}  // namespace ddsession
