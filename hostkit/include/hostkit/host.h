#pragma once
// hostkit::Host: a complete in-memory host for the device description component.
//
// One Host per session (tests create one per test). Threads: a Host and everything it
// creates are used by one thread at a time (the component is apartment-threaded). Hosts
// created on different threads are independent: each has its own call log, values and
// objects, and each thread's creations go to its own Host.
//
// Creations: the component creates host objects through the platform
// (PlatCreateInstance(CLSID_DDVariable, ...)). While any Host lives, one routing factory
// per class identifier of host/classids.h is registered with PlatRegisterClassObject; it
// serves each creation with the factories of the latest Host of the calling thread (the
// one created last and not yet destroyed), so a nested Host takes over until it ends.
// A thread that created no Host (a worker that was handed one) gets the latest Host of
// the process; with no Host at all a creation fails with CLASS_E_CLASSNOTAVAILABLE. The last
// Host to end revokes the routing factories that are still registered. A creation
// through a factory is a logged host call ("new VarType") and can be made to fail like
// any other.
//
// The host's pieces:
//   catalogue (IDDItemCatalog)   Add keeps registration order; a second registration of a
//                                name is kept as another entry. Item(ref) answers the
//                                first entry with that name and kind, else Nothing.
//   kernel (IDDKernel)           Variable(ref): the object published under (name, 0), else
//                                the catalogue's variable of that name, else - when a
//                                current value is set for the name - a bare variable of
//                                that name; otherwise Nothing. ItemArray, Collection and
//                                Method: published, else catalogue, else Nothing. Names
//                                hidden with HideFromKernel always give Nothing.
//                                ArrayElement(array, index): the item of the element whose
//                                Index equals the index numerically; CollectionMember
//                                (collection, name): the item of the member with exactly
//                                that name. Either answers the item known by the element's
//                                or member's reference (published, else catalogue), else a
//                                light item carrying only that reference; Nothing when no
//                                element or member matches. A non-numeric index or a
//                                non-string name fails with E_INVALIDARG.
//   current values               by variable name; IDDVariable.Value reads them through the
//                                variable's reference name (Empty when none).
//   diagnostics (IDDDiagnostics) messages in order, until taken (see TakeDiagnostics).
//   component model              Items, Diagnostics, MethodContext(obj, name): the host's
//                                scripted method context (methodcontext.h), or the answer
//                                given to AnswerMethodContextWith.
//   CommandList, RelationList    two ActionList objects handed to the Init passes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/hostcomponents.h"
#include "hostkit/calllog.h"
#include "hostkit/methodcontext.h"
#include "hostkit/objects.h"

namespace hostkit {

class Catalog;
class Diagnostics;
class Kernel;
class ComponentModel;

struct CatalogEntry {
    std::string name;  // of the item's reference when it was added ("" if it had none)
    int32 kind = -1;   // -1 if it had none
    plat::ComPtr<IDDItem> item;
    // The underlying item object (an IDDVariable, IDDCommand, ...); nullptr when the item
    // is not a host kit view.
    plat::ComPtr<IUnknown> object;
};

class Host {
public:
    // Throws plat::HrError when the platform refuses a factory registration.
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    CallLog& log();
    const CallLog& log() const;
    // Shorthand for log().FailAt(n, hr).
    void FailAt(std::uint64_t n, HRESULT hr) { log().FailAt(n, hr); }

    // The host's interface objects (owned by the host; valid while it lives).
    IDDKernel* kernel() const;
    IDDComponentModel* componentModel() const;
    IDDItemCatalog* catalog() const;
    IDDDiagnostics* diagnosticsSink() const;
    IDDActionList* commandList() const;
    IDDActionList* relationList() const;
    ActionList& commandListImpl() const;
    ActionList& relationListImpl() const;
    MethodContext& methodContext() const;

    // Current values.
    void SetValue(const std::string& name, plat::Variant value);
    void ClearValue(const std::string& name);
    std::optional<plat::Variant> Value(const std::string& name) const;
    // A current value's place, found by name at its first use: reading and writing
    // through it looks nothing up again until a value is cleared or the values are
    // swapped (then its next use finds it by name again), so a host that uses the same
    // values over and over (a simulated device) pays for no search. A place without a
    // value is searched again at every use.
    class ValuePlace {
    public:
        explicit ValuePlace(std::string name) : name_(std::move(name)) {}
        const std::string& name() const { return name_; }

    private:
        friend class Host;
        std::string name_;
        plat::Variant* value_ = nullptr;
        std::uint64_t generation_ = 0;
    };
    // The value at `place`; nullptr when the name has none.
    const plat::Variant* Value(ValuePlace& place) const;
    void SetValue(ValuePlace& place, plat::Variant value);
    const std::map<std::string, plat::Variant>& values() const;
    // Exchanges the current values with `other` (for computing under other values for a while).
    void SwapValues(std::map<std::string, plat::Variant>& other);

    // Makes the kernel find `object` (an IDDVariable, IDDItemArray, IDDCollection or
    // IDDMethod, by kind) under (name, kind), ahead of the catalogue. A host kit item
    // object without a reference of its own is named by (name, kind) from then on.
    void Publish(const std::string& name, int32 kind, IUnknown* object);
    void Unpublish(const std::string& name, int32 kind);
    IUnknown* Published(const std::string& name, int32 kind) const;
    // Items on demand: before the kernel (Variable, ItemArray, Collection, Method, and the
    // items of elements and members) or Published looks up an item that is not published,
    // `compute` is called with its name and kind and may publish it. An empty function
    // ends it.
    void ComputeOnDemand(std::function<void(std::string_view name, int32 kind)> compute);
    // Until called again with nullptr, every name that Kernel.Variable looks up and every
    // name whose current value a host variable reads goes into *sink. Returns the sink it replaces.
    std::set<std::string>* WatchReads(std::set<std::string>* sink);
    // Counts the publications and withdrawals of item arrays and collections (what command
    // layouts and menus look up through the kernel).
    std::uint64_t lookupGeneration() const;
    // Kernel lookups of this name (any kind) deliver Nothing until shown again.
    void HideFromKernel(const std::string& name);
    void ShowInKernel(const std::string& name);

    // Fresh objects, created without logging.
    plat::ComPtr<Variable> NewVariable() const;
    plat::ComPtr<Method> NewMethod() const;
    plat::ComPtr<Command> NewCommand() const;
    plat::ComPtr<Menu> NewMenu() const;
    plat::ComPtr<ItemArray> NewItemArray() const;
    plat::ComPtr<Collection> NewCollection() const;
    plat::ComPtr<RefreshRelation> NewRefreshRelation() const;
    plat::ComPtr<UnitRelation> NewUnitRelation() const;
    plat::ComPtr<ActionList> NewActionList() const;
    plat::ComPtr<ItemRef> NewItemRef(const std::string& name, int32 kind) const;
    plat::ComPtr<CharArray> NewCharArray() const;

    // The catalogue entries in registration order; those of one kind.
    std::vector<CatalogEntry> catalogEntries() const;
    std::vector<CatalogEntry> catalogEntries(int32 kind) const;
    bool IsRegistered(const std::string& name, int32 kind) const;
    // The diagnostics reported and not yet taken, in order. Whoever runs an operation takes
    // what it reported (TakeDiagnostics(first), `first` being the size of this list when the
    // operation began), so a long-running host keeps none; a host nobody takes them from
    // keeps the first kDiagnosticsKept and drops later ones (the call log still shows each
    // report).
    static constexpr std::size_t kDiagnosticsKept = 1000;
    const std::vector<std::string>& diagnostics() const;
    // Removes the diagnostics from position `first` on and hands them out.
    std::vector<std::string> TakeDiagnostics(std::size_t first = 0);
    void ClearDiagnostics();
    // Replaces the method script and starts a new run of the method context.
    void SetScript(MethodScript script);
    // For hosts that fail bodies: ComponentModel.MethodContext answers `answer` (nullptr:
    // Nothing) instead of the scripted context, until AnswerMethodContextNormally.
    void AnswerMethodContextWith(plat::ComPtr<IUnknown> answer);
    void AnswerMethodContextNormally();

private:
    std::shared_ptr<Session> session_;
    // This host's factory per host class, in the order of the routing factories.
    std::vector<std::pair<CLSID, plat::ComPtr<IClassFactory>>> registered_;
    std::thread::id thread_;
};

}  // namespace hostkit
