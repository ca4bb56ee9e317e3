// The host: factories, catalogue, kernel, component model, diagnostics and values.
#include "hostkit/host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "host/classids.h"
#include "internal.h"
#include "platform/activation.h"

namespace hostkit {

namespace {

// The item object behind a catalogue entry, or nullptr for a foreign item.
plat::ComPtr<IUnknown> ObjectOf(IDDItem* item) {
    // Impl yields null for an item that is not a host kit item view, which makes the item foreign.
    if (auto* view = Impl<ItemView>(item)) return plat::ComPtr<IUnknown>::Share(view->object());
    return nullptr;
}

IDDItemRef* ReferenceOf(IDDItem* item) {
    // Only host kit item views have a naming reference here; for foreign items the caller must ask
    // the item itself.
    if (auto* view = Impl<ItemView>(item)) return view->NamingRef();
    return nullptr;
}

// The emptiness test spares a set lookup in the common case where nothing is hidden.
bool Hidden(const Session& s, std::string_view name) { return !s.hidden.empty() && s.hidden.count(name) != 0; }

// The object known to the kernel under (name, kind): published, else the catalogue's.
plat::ComPtr<IUnknown> Resolve(const Session& s, std::string_view name, int32 kind) {
    // A hidden name resolves to nothing even if it is published or catalogued; published objects
    // take precedence over catalogue items.
    if (Hidden(s, name)) return nullptr;
    if (const auto* published = PublishedOnDemand(s, name, kind)) return *published;
    if (!s.catalog) return nullptr;
    IDDItem* item = s.catalog->Find(name, kind);
    if (!item) return nullptr;
    if (auto object = ObjectOf(item)) return object;
    return plat::ComPtr<IUnknown>::Share(item);  // a foreign item: asked for the interface directly
}

// The item for the reference of an element or member.
plat::ComPtr<IDDItem> ItemFor(const std::shared_ptr<Session>& s, IDDItemRef* ref) {
    // A reference lacking a name or kind, or naming nothing known, still gets an item: a view with
    // no object that carries the reference. Only a hidden name yields nullptr.
    auto name = RefName(ref);
    auto kind = RefKind(ref);
    if (name && kind) {
        if (Hidden(*s, *name)) return nullptr;
        if (const auto* published = PublishedOnDemand(*s, *name, *kind)) {
            // A published object is wrapped in a view that carries the asking reference, rather
            // than the published object's own.
            return Upcast<IDDItem>(plat::Make<ItemView>(s, *published, plat::ComPtr<IDDItemRef>::Share(ref)));
        }
        if (s->catalog) {
            if (IDDItem* item = s->catalog->Find(*name, *kind)) return plat::ComPtr<IDDItem>::Share(item);
        }
    }
    return Upcast<IDDItem>(plat::Make<ItemView>(s, nullptr, plat::ComPtr<IDDItemRef>::Share(ref)));
}

}  // namespace

// ---- catalogue ----
HRESULT STDMETHODCALLTYPE Catalog::Add(IDDItem* item) {
    return Run([&] {
        // The call is logged before the item is examined.
        Call("Add", [&] { return Arg(item); });
        CatalogEntry entry;
        IDDItemRef* ref = ReferenceOf(item);
        if (!ref && item) {
            // A foreign item: ask it (foreign objects are not logged).
            plat::ComPtr<IDDItemRef> own;
            if (SUCCEEDED(item->get_Reference(own.Put())) && own) {
                entry.name = RefName(own.Get()).value_or("");
                entry.kind = RefKind(own.Get()).value_or(-1);
            }
        } else {
            // A reference without a name or kind files the entry under the empty name or kind -1.
            entry.name = RefName(ref).value_or("");
            entry.kind = RefKind(ref).value_or(-1);
        }
        entry.item = plat::ComPtr<IDDItem>::Share(item);
        entry.object = ObjectOf(item);
        // try_emplace keeps the first item added for a (name, kind); later duplicates remain in
        // entries_ but Find keeps returning the first.
        first_.try_emplace(std::pair{entry.name, entry.kind}, item);
        entries_.push_back(std::move(entry));
    });
}

IDDItem* Catalog::Find(std::string_view name, int32 kind) const {
    // Looked up with a string_view key, so no string is built for the search.
    auto it = first_.find(std::pair{name, kind});
    return it == first_.end() ? nullptr : it->second;
}

void Catalog::Clear() {
    first_.clear();
    entries_.clear();
}

HRESULT STDMETHODCALLTYPE Catalog::Item(IDDItemRef* ref, IDDItem** item) {
    return Run([&] {
        // The out pointer is cleared before anything can throw, so a failure leaves it null.
        Need(item);
        *item = nullptr;
        IDDItem* found = nullptr;
        auto name = RefName(ref);
        auto kind = RefKind(ref);
        // A reference without both name and kind finds nothing, and the call logs Nothing.
        if (name && kind) found = Find(*name, *kind);
        Call("Item", [&] { return Arg(ref); }, found ? "" : "Nothing");
        OutObject(item, found);
    });
}

// ---- diagnostics ----
HRESULT STDMETHODCALLTYPE Diagnostics::Report(BSTR message) {
    return Run([&] {
        Call("Report", [&] { return Quote(plat::View(message)); });
        // Every report is logged, but only the first kDiagnosticsKept are kept; later ones are
        // dropped.
        if (messages.size() < Host::kDiagnosticsKept) messages.emplace_back(plat::View(message));
    });
}

// ---- kernel ----
template <class T>
HRESULT Kernel::Lookup(const char* member, int32 kind, IDDItemRef* ref, T** out) {
    // Shared by the four kernel lookups; the log line is written after the search so it can say
    // whether anything was found.
    return Run([&] {
        Need(out);
        *out = nullptr;
        plat::ComPtr<T> found;
        // The name, read in place from a reference of the host kit's own.
        std::optional<std::string> foreign;
        std::optional<std::string_view> name;
        if (auto* own = Impl<ItemRef>(ref)) {
            // A host kit reference's name is viewed in place, without a copy.
            if (own->name()) name = *own->name();
        } else if ((foreign = RefName(ref))) {
            name = *foreign;
        }
        if (name) {
            // Only variable lookups count as reads, and the read is noted even when nothing is
            // found.
            if (kind == kKindVariable) NoteRead(session(), *name);
            if (auto object = Resolve(session(), *name, kind)) {
                // An object that lacks T leaves found null, and the lookup reports Nothing.
                object->QueryInterface(plat::IidOf<T>(), reinterpret_cast<void**>(found.Put()));
            }
            if constexpr (std::is_same_v<T, IDDVariable>) {
                // A value set on the host for a name with no variable object yields a fresh
                // variable carrying a reference of that name, unless the name is hidden.
                if (!found && !Hidden(session(), *name) && session().values.count(std::string(*name))) {
                    auto bare = Create<hostkit::Variable>(session_);
                    auto bareRef = Create<ItemRef>(session_);
                    bareRef->Set(std::string(*name), kKindVariable);
                    bare->SetPublishedRef(Upcast<IDDItemRef>(std::move(bareRef)));
                    found = Upcast<IDDVariable>(std::move(bare));
                }
            }
        }
        Call(member, [&] { return Arg(ref); }, found ? "" : "Nothing");
        *out = found.Detach();
    });
}

// Each lookup fixes the logged member name and the kind searched.
HRESULT STDMETHODCALLTYPE Kernel::Variable(IDDItemRef* ref, IDDVariable** v) { return Lookup("Variable", kKindVariable, ref, v); }
HRESULT STDMETHODCALLTYPE Kernel::ItemArray(IDDItemRef* ref, IDDItemArray** a) { return Lookup("ItemArray", kKindItemArray, ref, a); }
HRESULT STDMETHODCALLTYPE Kernel::Collection(IDDItemRef* ref, IDDCollection** c) { return Lookup("Collection", kKindCollection, ref, c); }
HRESULT STDMETHODCALLTYPE Kernel::Method(IDDItemRef* ref, IDDMethod** m) { return Lookup("Method", kKindMethod, ref, m); }

HRESULT STDMETHODCALLTYPE Kernel::ArrayElement(IDDItemArray* array, const VARIANT* index, IDDItem** element) {
    return Run([&] {
        Need(element);
        *element = nullptr;
        const auto args = [&] { return Arg(array) + ", " + Repr(index); };
        // A null index counts as 0; a value with no numeric reading is rejected.
        std::optional<double> wanted = index ? plat::Variant::NumberOf(*index) : std::optional<double>(0.0);
        if (!wanted) {
            // Logged before throwing, so the rejected call still appears in the log.
            Call("ArrayElement", args);
            throw plat::HrError(E_INVALIDARG, "Kernel.ArrayElement: the index " + Repr(index) + " is not a number",
                                "hostkit");
        }
        plat::ComPtr<IDDItem> found;
        auto* own = Impl<hostkit::ItemArray>(array);
        // Only the host kit's own arrays with an element list are searched; any other array yields
        // Nothing.
        auto* list = own && own->elements() ? Impl<ElementList>(own->elements()->Get()) : nullptr;
        if (list) {
            for (const auto& e : list->items()) {
                auto* el = Impl<Element>(e);
                // Indices compare as doubles, so 2.0 finds element 2 while 2.5 matches none.
                if (!el || !el->index() || static_cast<double>(*el->index()) != *wanted) continue;
                if (el->reference() && *el->reference()) found = ItemFor(session_, el->reference()->Get());
                // The first element with the index decides: if it has no reference, the result is
                // Nothing even if a later element matches.
                break;
            }
        }
        Call("ArrayElement", args, found ? "" : "Nothing");
        *element = found.Detach();
    });
}

HRESULT STDMETHODCALLTYPE Kernel::CollectionMember(IDDCollection* collection, const VARIANT* name, IDDItem** member) {
    return Run([&] {
        Need(member);
        *member = nullptr;
        const auto args = [&] { return Arg(collection) + ", " + Repr(name); };
        // Only a BSTR name is accepted; a null or other variant is logged and then rejected.
        if (!name || name->vt != VT_BSTR) {
            Call("CollectionMember", args);
            throw plat::HrError(E_INVALIDARG, "Kernel.CollectionMember: the member name " + Repr(name) +
                                                  " is not a string",
                                "hostkit");
        }
        const auto wanted = plat::View(name->bstrVal);  // a copy on Windows, where BSTRs hold UTF-16
        plat::ComPtr<IDDItem> found;
        auto* own = Impl<hostkit::Collection>(collection);
        auto* list = own && own->members() ? Impl<MemberList>(own->members()->Get()) : nullptr;
        if (list) {
            for (const auto& m : list->items()) {
                auto* mem = Impl<Member>(m);
                // The first member with an equal name decides, just as in ArrayElement.
                if (!mem || !mem->name() || *mem->name() != wanted) continue;
                if (mem->reference() && *mem->reference()) found = ItemFor(session_, mem->reference()->Get());
                break;
            }
        }
        Call("CollectionMember", args, found ? "" : "Nothing");
        *member = found.Detach();
    });
}

// ---- component model ----
HRESULT STDMETHODCALLTYPE ComponentModel::get_Items(IDDItemCatalog** catalog) {
    return Get("Items", session().catalog.Get(), catalog);
}

HRESULT STDMETHODCALLTYPE ComponentModel::get_Diagnostics(IDDDiagnostics** diagnostics) {
    return Get("Diagnostics", session().diagnostics.Get(), diagnostics);
}

HRESULT STDMETHODCALLTYPE ComponentModel::MethodContext(IDDMethod* obj, BSTR name, IUnknown** context) {
    return Run([&] {
        Need(context);
        *context = nullptr;
        // An answer set through AnswerMethodContextWith overrides the normal context, and one
        // holding null returns null and logs Nothing.
        if (const auto& answer = session().methodContextAnswer) {
            Call("MethodContext", [&] { return Arg(obj) + ", " + Quote(plat::View(name)); }, [&] { return answer->Get() ? "" : "Nothing"; });
            OutObject(context, answer->Get());
            return;
        }
        hostkit::MethodContext* ctx = session().methodContext.Get();
        Call("MethodContext", [&] { return Arg(obj) + ", " + Quote(plat::View(name)); }, ctx ? "" : "Nothing");
        if (!ctx) return;
        // The normal context records every request for the method and name before being returned.
        ctx->AddRequest(obj, std::string(plat::View(name)));
        // Cast through IDDMethodContext so a single IUnknown base is chosen.
        OutObject(context, static_cast<IUnknown*>(static_cast<IDDMethodContext*>(ctx)));
    });
}

// ---- factories ----
namespace {

using Maker = IUnknown* (*)(const std::shared_ptr<Session>&);

template <class T, class I>
IUnknown* MakeAs(const std::shared_ptr<Session>& s) {
    return static_cast<I*>(new T(s));
}

// One creatable host class: its class id, the name used in logs and errors, and its maker.
struct ClassEntry {
    const CLSID* clsid;
    const char* who;
    Maker make;
};

// The order matters: a Router's index selects an entry here and the factory at the same position
// in every host's list, which the Host constructor builds in this order.
const ClassEntry kClasses[] = {
    {&CLSID_DDItemRef, "ItemRef", &MakeAs<ItemRef, IDDItemRef>},
    {&CLSID_DDVariable, "Variable", &MakeAs<Variable, IDDVariable>},
    {&CLSID_DDVarType, "VarType", &MakeAs<VarType, IDDVarType>},
    {&CLSID_DDEnumValue, "EnumValue", &MakeAs<EnumValue, IDDEnumValue>},
    {&CLSID_DDBitEnumValue, "BitEnumValue", &MakeAs<BitEnumValue, IDDBitEnumValue>},
    {&CLSID_DDStatusClassSet, "StatusClassSet", &MakeAs<StatusClassSet, IDDStatusClassSet>},
    {&CLSID_DDOutputClassList, "OutputClassList", &MakeAs<OutputClassList, IDDOutputClassList>},
    {&CLSID_DDOutputClass, "OutputClass", &MakeAs<OutputClass, IDDOutputClass>},
    {&CLSID_DDActionList, "ActionList", &MakeAs<ActionList, IDDActionList>},
    {&CLSID_DDIndexList, "IndexList", &MakeAs<IndexList, IDDIndexList>},
    {&CLSID_DDCommand, "Command", &MakeAs<Command, IDDCommand>},
    {&CLSID_DDTransaction, "Transaction", &MakeAs<Transaction, IDDTransaction>},
    {&CLSID_DDDataItemList, "DataItemList", &MakeAs<DataItemList, IDDDataItemList>},
    {&CLSID_DDDataItem, "DataItem", &MakeAs<DataItem, IDDDataItem>},
    {&CLSID_DDResponseCodeList, "ResponseCodeList", &MakeAs<ResponseCodeList, IDDResponseCodeList>},
    {&CLSID_DDResponseCode, "ResponseCode", &MakeAs<ResponseCode, IDDResponseCode>},
    {&CLSID_DDMenu, "Menu", &MakeAs<Menu, IDDMenu>},
    {&CLSID_DDMenuItemList, "MenuItemList", &MakeAs<MenuItemList, IDDMenuItemList>},
    {&CLSID_DDMenuItem, "MenuItem", &MakeAs<MenuItem, IDDMenuItem>},
    {&CLSID_DDRefreshRelation, "RefreshRelation", &MakeAs<RefreshRelation, IDDRefreshRelation>},
    {&CLSID_DDUnitRelation, "UnitRelation", &MakeAs<UnitRelation, IDDUnitRelation>},
    {&CLSID_DDRefList, "RefList", &MakeAs<RefList, IDDRefList>},
    {&CLSID_DDItemArray, "ItemArray", &MakeAs<ItemArray, IDDItemArray>},
    {&CLSID_DDElementList, "ElementList", &MakeAs<ElementList, IDDElementList>},
    {&CLSID_DDElement, "Element", &MakeAs<Element, IDDElement>},
    {&CLSID_DDCollection, "Collection", &MakeAs<Collection, IDDCollection>},
    {&CLSID_DDMemberList, "MemberList", &MakeAs<MemberList, IDDMemberList>},
    {&CLSID_DDMember, "Member", &MakeAs<Member, IDDMember>},
    {&CLSID_DDMethod, "Method", &MakeAs<Method, IDDMethod>},
    {&CLSID_DDCharArray, "CharArray", &MakeAs<CharArray, IDDCharArray>},
    {&CLSID_DDTransactionList, "TransactionList", &MakeAs<TransactionList, IDDTransactionList>},
};

// A host's own factory for one class, creating objects bound to that host's session.
class Factory final : public plat::Object<IClassFactory>, public ObjectBase {
public:
    Factory(std::shared_ptr<Session> s, const ClassEntry& entry) : ObjectBase(std::move(s), entry.who), make_(entry.make) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused before anything is logged.
        if (outer) return CLASS_E_NOAGGREGATION;
        return Run([&] {
            // Logged as new plus the class name, with an empty result, before the object is made.
            session().log.RecordLazily([&] { return std::pair{std::string("new ") + who(), std::string()}; });
            IUnknown* object = make_(session_);
            HRESULT hr = object->QueryInterface(iid, out);
            // The maker's reference is dropped; on success only the one QueryInterface added
            // remains in *out.
            object->Release();
            if (FAILED(hr)) {
                throw plat::HrError(hr, std::string("new ") + who() + ": no such interface", "hostkit");
            }
        });
    }
    // No lock count is kept; the call always succeeds.
    HRESULT STDMETHODCALLTYPE LockServer(std::int32_t) override { return S_OK; }

private:
    Maker make_;
};

// The platform's table of class factories is one per process; hosts are not. While any
// Host lives, one routing factory per host class is registered with the platform; it
// hands a creation to the factory of the latest Host of the calling thread (the one
// created last and not yet destroyed). So hosts on different threads never take each
// other's creations, and when a nested Host ends, the one before it serves again.
using Factories = std::vector<std::pair<CLSID, plat::ComPtr<IClassFactory>>>;

// A host's factories, shared with the routes of the threads it serves; `host` tells
// whose they are.
struct Served {
    // Identity only: the address of the Host's registered_ member, never dereferenced.
    const void* host;
    std::shared_ptr<const Factories> factories;
    // Compares hosts alone, so the destructor can remove an entry with a key that holds no
    // factories.
    bool operator==(const Served& o) const { return host == o.host; }
};

struct Routes {
    std::mutex mutex;
    std::map<std::thread::id, std::vector<Served>> byThread;  // latest last
    std::vector<Served> all;                                   // latest last
    // The number of living hosts; the routers are registered while it is above zero.
    std::size_t hosts = 0;
    Factories routers;  // registered with the platform while hosts > 0
};

Routes& TheRoutes() {
    // Created once on first use and never deleted.
    static Routes* routes = new Routes;  // never destroyed: hosts may end during exit
    return *routes;
}

// Changes (under the routes' mutex) whenever a Host begins or ends.
std::atomic<std::uint64_t> g_routesVersion{1};

// The factories that serve this thread's creations, as of one version of the routes: a
// creation takes them without a lock when no Host began or ended since. The copy keeps
// them (and so their host's session) alive until this thread's next creation after a
// change, or its end.
struct Route {
    // Zero never equals the global version, which starts at 1, so each thread looks up its route
    // on its first creation.
    std::uint64_t version = 0;
    Served served{nullptr, nullptr};
};
thread_local Route t_route;

const Factories* RouteOfThisThread() {
    Route& route = t_route;
    // The fast path: with no Host begun or ended since the last look, the cached factories are
    // used without the lock.
    if (route.version != g_routesVersion.load(std::memory_order_acquire)) {
        Routes& r = TheRoutes();
        std::lock_guard lock(r.mutex);
        auto it = r.byThread.find(std::this_thread::get_id());
        if (it != r.byThread.end() && !it->second.empty()) {
            // The calling thread's latest host comes first.
            route.served = it->second.back();
        } else if (!r.all.empty()) {
            // A thread with no host of its own borrows the latest host of any thread.
            route.served = r.all.back();  // a host handed to this thread
        } else {
            route.served = Served{nullptr, nullptr};
        }
        // Read under the mutex, where every change happens, so the version stored matches the
        // routes just read.
        route.version = g_routesVersion.load(std::memory_order_relaxed);
    }
    return route.served.factories.get();
}

class Router final : public plat::Object<IClassFactory> {
public:
    // The position of this router's class in kClasses and in every host's factory list.
    explicit Router(std::size_t index) : index_(index) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        const Factories* factories = RouteOfThisThread();
        // With no living host there is nothing to route to: the out pointer is cleared, error info
        // is set and the class is reported unavailable.
        if (!factories) {
            if (out) *out = nullptr;
            plat::SetErrorInfo(CLASS_E_CLASSNOTAVAILABLE, "hostkit",
                               std::string("new ") + kClasses[index_].who + ": no hostkit::Host lives");
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        // Held while it creates: a creation may begin or end a Host on this thread.
        auto factory = (*factories)[index_].second;
        return factory->CreateInstance(outer, iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(std::int32_t) override { return S_OK; }

private:
    std::size_t index_;
};

}  // namespace

// ---- host ----
Host::Host() : session_(std::make_shared<Session>()), thread_(std::this_thread::get_id()) {
    // The session's parts are made before any factory, so each object created through this host
    // finds them in place.
    auto& s = *session_;
    s.catalog = Create<Catalog>(session_);
    s.diagnostics = Create<Diagnostics>(session_);
    s.methodContext = Create<MethodContext>(session_);
    s.kernel = plat::ComPtr<IDDKernel>::Adopt(new Kernel(session_));
    s.componentModel = plat::ComPtr<IDDComponentModel>::Adopt(new ComponentModel(session_));
    s.commandList = Create<ActionList>(session_);
    s.relationList = Create<ActionList>(session_);
    for (const auto& entry : kClasses) {
        registered_.emplace_back(*entry.clsid, plat::ComPtr<IClassFactory>::Adopt(new Factory(session_, entry)));
    }
    // The routes get their own immutable copy of the factories, shared with every thread's cached
    // route, and keyed by this host's registered_.
    const Served mine{&registered_, std::make_shared<const Factories>(registered_)};
    Routes& r = TheRoutes();
    std::lock_guard lock(r.mutex);
    // Only the first living host registers the routers. If one fails, those already registered are
    // revoked and the constructor throws with hosts unchanged, so the next host tries again.
    if (r.hosts == 0) {
        for (std::size_t i = 0; i < std::size(kClasses); ++i) {
            auto router = plat::ComPtr<IClassFactory>::Adopt(new Router(i));
            HRESULT hr = PlatRegisterClassObject(*kClasses[i].clsid, router.Get());
            if (FAILED(hr)) {
                for (const auto& [clsid, mine] : r.routers) PlatRevokeClassObject(clsid);
                r.routers.clear();
                throw plat::HrError(hr, std::string("cannot register the host class ") + kClasses[i].who, "hostkit");
            }
            r.routers.emplace_back(*kClasses[i].clsid, std::move(router));
        }
    }
    ++r.hosts;
    r.byThread[thread_].push_back(mine);
    r.all.push_back(mine);
    // Bumped after both lists change, so every thread's cached route is refreshed on its next
    // creation.
    g_routesVersion.fetch_add(1, std::memory_order_release);
}

Host::~Host() {
    {
        Routes& r = TheRoutes();
        std::lock_guard lock(r.mutex);
        // Built with no factories, since Served compares hosts only.
        const Served me{&registered_, nullptr};
        auto& mine = r.byThread[thread_];
        mine.erase(std::remove(mine.begin(), mine.end(), me), mine.end());
        // A thread left with no hosts loses its entry, so its later creations fall back to the
        // latest host of any thread.
        if (mine.empty()) r.byThread.erase(thread_);
        r.all.erase(std::remove(r.all.begin(), r.all.end(), me), r.all.end());
        g_routesVersion.fetch_add(1, std::memory_order_release);
        // Only the last host to end revokes routers.
        if (--r.hosts == 0) {
            // Only the routers that are still the platform's factories go.
            for (const auto& [clsid, router] : r.routers) {
                plat::ComPtr<IClassFactory> current;
                // A router that was replaced by another registration is left alone, and only the
                // platform's current one is revoked.
                if (SUCCEEDED(PlatGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(current.Put()))) &&
                    current.Get() == router.Get()) {
                    PlatRevokeClassObject(clsid);
                }
            }
            r.routers.clear();
        }
    }
    // This thread's route lets go of the factories at once (another thread's route keeps
    // them until that thread creates again).
    if (t_route.served.host == &registered_) t_route = Route{};
    // The host's own factory references go here; route copies may still hold the factories until
    // their threads create again.
    registered_.clear();
    plat::ClearErrorInfo();
    // Release what the session holds outside the objects, so that no cycle through the
    // session survives the host. The containers are moved out first: releasing an object
    // must not find them half-destroyed.
    auto& s = *session_;
    // Each part is moved into a local, so the session's members are empty before any object is
    // released; the locals go when the destructor returns.
    auto onDemand = std::move(s.onDemand);
    s.onDemand = nullptr;
    s.reads = nullptr;
    auto published = std::move(s.published);
    auto values = std::move(s.values);
    auto catalog = std::move(s.catalog);
    auto diagnostics = std::move(s.diagnostics);
    auto context = std::move(s.methodContext);
    auto contextAnswer = std::move(s.methodContextAnswer);
    auto kernel = std::move(s.kernel);
    auto model = std::move(s.componentModel);
    auto commands = std::move(s.commandList);
    auto relations = std::move(s.relationList);
    // The catalogue and context are emptied first, dropping the objects they hold.
    if (catalog) catalog->Clear();
    if (context) context->Reset({});
}

CallLog& Host::log() { return session_->log; }
const CallLog& Host::log() const { return session_->log; }

IDDKernel* Host::kernel() const { return session_->kernel.Get(); }
IDDComponentModel* Host::componentModel() const { return session_->componentModel.Get(); }
IDDItemCatalog* Host::catalog() const { return session_->catalog.Get(); }
IDDDiagnostics* Host::diagnosticsSink() const { return session_->diagnostics.Get(); }
IDDActionList* Host::commandList() const { return session_->commandList.Get(); }
IDDActionList* Host::relationList() const { return session_->relationList.Get(); }
ActionList& Host::commandListImpl() const { return *session_->commandList.Get(); }
ActionList& Host::relationListImpl() const { return *session_->relationList.Get(); }
MethodContext& Host::methodContext() const { return *session_->methodContext.Get(); }

// Setting a value by name does not bump valuePlaces: inserting into the map keeps pointers to
// other values valid.
void Host::SetValue(const std::string& name, plat::Variant value) { session_->values[name] = std::move(value); }
void Host::ClearValue(const std::string& name) {
    // Only an actual removal bumps valuePlaces, because it invalidates the pointer to that value.
    if (session_->values.erase(name)) ++session_->valuePlaces;
}
const plat::Variant* Host::Value(ValuePlace& place) const {
    // A cached pointer is reused while the generation matches. A miss caches nullptr, and since a
    // null pointer always triggers a new search, a value set later under that name is found.
    if (!place.value_ || place.generation_ != session_->valuePlaces) {
        auto it = session_->values.find(place.name_);
        place.value_ = it == session_->values.end() ? nullptr : &it->second;
        place.generation_ = session_->valuePlaces;
    }
    return place.value_;
}
void Host::SetValue(ValuePlace& place, plat::Variant value) {
    if (!place.value_ || place.generation_ != session_->valuePlaces) {
        // operator[] inserts an empty value when the name is absent, so the place always points at
        // a value.
        place.value_ = &session_->values[place.name_];
        place.generation_ = session_->valuePlaces;
    }
    *place.value_ = std::move(value);
}
std::optional<plat::Variant> Host::Value(const std::string& name) const {
    auto it = session_->values.find(name);
    if (it == session_->values.end()) return std::nullopt;
    return it->second;
}
const std::map<std::string, plat::Variant>& Host::values() const { return session_->values; }

void Host::Publish(const std::string& name, int32 kind, IUnknown* object) {
    // A host kit object gets a reference of this name and kind as its published reference; any
    // other object is stored as it is.
    if (auto* base = dynamic_cast<ObjectBase*>(object)) base->SetPublishedRef(Upcast<IDDItemRef>(NewItemRef(name, kind)));
    // Publishing again under the same name and kind replaces the earlier object.
    session_->published[std::pair{name, kind}] = plat::ComPtr<IUnknown>::Share(object);
    // lookupGeneration changes only for arrays and collections.
    if (kind == kKindItemArray || kind == kKindCollection) ++session_->lookupGeneration;
}
void Host::Unpublish(const std::string& name, int32 kind) {
    // The generation moves only if something was removed and the kind is an array or collection.
    if (session_->published.erase(std::pair{name, kind}) && (kind == kKindItemArray || kind == kKindCollection)) {
        ++session_->lookupGeneration;
    }
}
IUnknown* Host::Published(const std::string& name, int32 kind) const {
    // For a hidden name only what is already published is returned, without going through
    // PublishedOnDemand.
    if (Hidden(*session_, name)) {
        auto it = session_->published.find(std::pair<std::string_view, int32>{name, kind});
        return it == session_->published.end() ? nullptr : it->second.Get();
    }
    const auto* published = PublishedOnDemand(*session_, name, kind);
    return published ? published->Get() : nullptr;
}
void Host::HideFromKernel(const std::string& name) { session_->hidden.insert(name); }
void Host::ShowInKernel(const std::string& name) { session_->hidden.erase(name); }

plat::ComPtr<Variable> Host::NewVariable() const { return Create<Variable>(session_); }
plat::ComPtr<Method> Host::NewMethod() const { return Create<Method>(session_); }
plat::ComPtr<Command> Host::NewCommand() const { return Create<Command>(session_); }
plat::ComPtr<Menu> Host::NewMenu() const { return Create<Menu>(session_); }
plat::ComPtr<ItemArray> Host::NewItemArray() const { return Create<ItemArray>(session_); }
plat::ComPtr<Collection> Host::NewCollection() const { return Create<Collection>(session_); }
plat::ComPtr<RefreshRelation> Host::NewRefreshRelation() const { return Create<RefreshRelation>(session_); }
plat::ComPtr<UnitRelation> Host::NewUnitRelation() const { return Create<UnitRelation>(session_); }
plat::ComPtr<ActionList> Host::NewActionList() const { return Create<ActionList>(session_); }
plat::ComPtr<CharArray> Host::NewCharArray() const { return Create<CharArray>(session_); }
plat::ComPtr<ItemRef> Host::NewItemRef(const std::string& name, int32 kind) const {
    auto ref = Create<ItemRef>(session_);
    ref->Set(name, kind);
    return ref;
}

std::vector<CatalogEntry> Host::catalogEntries() const { return session_->catalog->entries(); }
// Keeps the catalogue's order, including duplicate names.
std::vector<CatalogEntry> Host::catalogEntries(int32 kind) const {
    std::vector<CatalogEntry> out;
    for (const auto& e : session_->catalog->entries())
        if (e.kind == kind) out.push_back(e);
    return out;
}
bool Host::IsRegistered(const std::string& name, int32 kind) const {
    // Uses Find, so it answers for the first item added under the name and kind.
    return session_->catalog->Find(name, kind) != nullptr;
}
const std::vector<std::string>& Host::diagnostics() const { return session_->diagnostics->messages; }
std::vector<std::string> Host::TakeDiagnostics(std::size_t first) {
    auto& messages = session_->diagnostics->messages;
    // first is clamped: with 5 messages, first 3 returns messages 3 and 4 and keeps 0 to 2; first
    // 9 returns nothing.
    first = std::min(first, messages.size());
    std::vector<std::string> out(std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(first)),
                                 std::make_move_iterator(messages.end()));
    messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(first), messages.end());
    return out;
}
void Host::ClearDiagnostics() { session_->diagnostics->messages.clear(); }
void Host::SwapValues(std::map<std::string, plat::Variant>& other) {
    session_->values.swap(other);
    // All cached places pointed into the old map, so every place must search again.
    ++session_->valuePlaces;
}
void Host::ComputeOnDemand(std::function<void(std::string_view name, int32 kind)> compute) {
    session_->onDemand = std::move(compute);
}
// Returns the sink installed before, so a caller can put it back; nullptr stops the watch.
std::set<std::string>* Host::WatchReads(std::set<std::string>* sink) { return std::exchange(session_->reads, sink); }
std::uint64_t Host::lookupGeneration() const { return session_->lookupGeneration; }
// Installing a script resets the method context.
void Host::SetScript(MethodScript script) { session_->methodContext->Reset(std::move(script)); }
void Host::AnswerMethodContextWith(plat::ComPtr<IUnknown> answer) { session_->methodContextAnswer = std::move(answer); }
// After this, MethodContext answers with the session's own context again.
void Host::AnswerMethodContextNormally() { session_->methodContextAnswer.reset(); }

}  // namespace hostkit
