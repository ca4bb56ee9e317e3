#pragma once
// The host session behind `ddhost dump` and `ddhost trace`: a host kit host with the
// component's data model activated through the registry, initialised, given current
// values and with its arrays, collections and variables computed and published.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/hostcomponents.h"
#include "hostkit/host.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/variant.h"

namespace ddhost {

// Current values from the command line: --values FILE (a JSON object) first, then every
// --set NAME=VALUE in order.
struct ValueOptions {
    std::vector<std::string> sets;
    std::string valuesFile;
};
void AddValueOptions(CLI::App& command, ValueOptions& options);

// "--set" text: a decimal integer (16-bit when it fits, else 32-bit), else a decimal real
// (plat::DecimalNumber), else text.
plat::Variant ParseSetValue(std::string_view text);
// A JSON value of --values; nullopt for arrays and objects.
std::optional<plat::Variant> ValueFromJson(const nlohmann::ordered_json& value);
// An empty JSON object with room for `members` members without growing. The members of
// an ordered object sit in a vector whose elements (pair<const string, json>) cannot be
// moved, so every growth would copy all members with everything they hold.
inline nlohmann::ordered_json JsonObject(std::size_t members) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
    return out;
}
// A variant as plain JSON: numbers, strings, Booleans; null for Empty.
nlohmann::ordered_json VariantJson(const plat::Variant& value);

// "0x80070057" and the description of the failure from the thread's error info.
struct Failure {
    HRESULT code;
    std::string description;
};
Failure FailureOf(HRESULT hr);
std::string FormatCode(HRESULT hr);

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
#define DD_OPERATION(Name, Shape, Object) DDHOST_INIT_PASS_##Shape(Name)
#define DDHOST_INIT_PASS_Init(Name) InitPass{#Name, &IDDDataModel::Name},
#define DDHOST_INIT_PASS_Compiler(Name)
#define DDHOST_INIT_PASS_Compute(Name)
#define DDHOST_INIT_PASS_Validity(Name)
#define DDHOST_INIT_PASS_Execute(Name)
#include "host/operations.def"
#undef DDHOST_INIT_PASS_Init
#undef DDHOST_INIT_PASS_Compiler
#undef DDHOST_INIT_PASS_Compute
#undef DDHOST_INIT_PASS_Validity
#undef DDHOST_INIT_PASS_Execute
};

class DumpSession {
public:
    // Selects the registry and activates DDDataModel (a UserError when the component is
    // not registered). The log is off until EnableLog.
    DumpSession();
    // Activates DDDataModel straight from the component library (empty: the default
    // library, hostkit::DefaultComponentLibrary), without the registry.
    struct FromLibrary {
        std::string path;
    };
    explicit DumpSession(const FromLibrary& library);
    ~DumpSession();

    hostkit::Host& host() { return host_; }
    IDDDataModel* model() const { return model_.Get(); }
    IDDKernel* kernel() const { return host_.kernel(); }
    IDDComponentModel* componentModel() const { return host_.componentModel(); }

    // The eight initialisation passes (kInitPasses) with the host's CommandList and
    // RelationList; a UserError when one fails.
    void RunInitPasses();
    // A UserError for an unknown name, a malformed value or a damaged file.
    void ApplyValues(const ValueOptions& options);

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

    // Arrays and collections, then variables, in registration order (for lookups).
    void ComputeLookupItems();

    // The identity block: every IKernelInformation getter that answers.
    nlohmann::ordered_json Identity();

private:
    template <class Obj>
    std::pair<plat::ComPtr<Obj>, Outcome> Published(std::pair<plat::ComPtr<Obj>, Outcome> done, int32 kind,
                                                    const std::string& name) {
        if (done.first) host_.Publish(name, kind, done.first.Get());
        return done;
    }

    hostkit::Host host_;
    plat::ComPtr<IDDDataModel> model_;
};

// Names beginning "__DDC__" belong to the host. A standard menu entry of that kind whose
// menu the component does not register names a menu the host provides (the status
// display); the component's own "__DDC__" menus (its connection menu) are not.
bool IsHostMenu(DumpSession& session, const std::string& name);
// The number of the standard menu entry that names `name` as a host menu; nullopt when
// no entry does. The session's initialisation passes have run.
std::optional<std::string> HostMenuEntry(DumpSession& session, const std::string& name);

// What the walk of the dump hands on, item by item: the name, the object the component
// computed (Nothing when it handed none back) and the outcome; for variables and methods
// also the validity (none when it failed), whose outcome is merged into the item's. A
// reader that needs no objects overrides Item only: each kind's member hands its items
// there, with the kind's section name of the dump ("variables", "itemArrays", ...).
class DumpReader {
public:
    virtual ~DumpReader() = default;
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

// Computes every registered item in the dump's order and hands each to `reader`: item
// arrays and collections first (published, so that variables, commands and menus find
// them), then variables (published, with their validity), commands, menus, methods (with
// their validity), refresh and unit relations, each kind in registration order.
void WalkDump(DumpSession& session, DumpReader& reader);

// The whole dump as JSON (format "ddhost-dump/1", docs/DUMP_FORMAT.md).
nlohmann::ordered_json BuildDump(DumpSession& session);
// The readable text form of a dump.
std::string RenderDumpText(const nlohmann::ordered_json& dump);

void AddTraceCommand(CLI::App& app);

}  // namespace ddhost
