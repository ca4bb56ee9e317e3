#pragma once
// Pieces shared by the host kit's sources.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostkit/calllog.h"
#include "hostkit/host.h"
#include "hostkit/methodcontext.h"
#include "hostkit/objects.h"
#include "platform/check.h"

namespace hostkit {

class Catalog;
class Diagnostics;

// Orders (name, kind) keys by name, then kind; finds them by a view of the name too, so
// that a lookup copies no name.
struct ByNameAndKind {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const int c = std::string_view(a.first).compare(std::string_view(b.first));
        return c != 0 ? c < 0 : a.second < b.second;
    }
};

// Hashes (name, kind) keys by a view of the name too, so that a lookup copies no name.
struct NameAndKindHash {
    using is_transparent = void;
    template <class K>
    std::size_t operator()(const K& k) const {
        return std::hash<std::string_view>{}(std::string_view(k.first)) ^ static_cast<std::size_t>(k.second);
    }
};
struct SameNameAndKind {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a.second == b.second && std::string_view(a.first) == std::string_view(b.first);
    }
};

// State shared by every object of one host. Objects keep the session alive; the Host
// clears the containers when it ends, so that no cycle outlives it.
struct Session {
    CallLog log;
    std::map<std::string, plat::Variant> values;
    // Counts what moves or removes a value of `values` (Host::ValuePlace finds it again).
    std::uint64_t valuePlaces = 1;
    std::unordered_map<std::pair<std::string, int32>, plat::ComPtr<IUnknown>, NameAndKindHash, SameNameAndKind>
        published;
    std::set<std::string, std::less<>> hidden;
    plat::ComPtr<Catalog> catalog;
    plat::ComPtr<Diagnostics> diagnostics;
    plat::ComPtr<MethodContext> methodContext;
    // Set: what ComponentModel.MethodContext answers instead of methodContext.
    std::optional<plat::ComPtr<IUnknown>> methodContextAnswer;
    plat::ComPtr<IDDKernel> kernel;
    plat::ComPtr<IDDComponentModel> componentModel;
    plat::ComPtr<ActionList> commandList;
    plat::ComPtr<ActionList> relationList;
    // Host::ComputeOnDemand: asked for an item that the kernel or the host is about to
    // look up and that is not published.
    std::function<void(std::string_view name, int32 kind)> onDemand;
    // Host::WatchReads: the names of the variables looked up and of the current values read.
    std::set<std::string>* reads = nullptr;
    // Host::lookupGeneration: publications of item arrays and collections.
    std::uint64_t lookupGeneration = 0;
};

// The object published under (name, kind), after the on-demand hook of the host had its
// chance to publish it; nullptr when none is.
inline const plat::ComPtr<IUnknown>* PublishedOnDemand(const Session& s, std::string_view name, int32 kind) {
    const std::pair<std::string_view, int32> key{name, kind};
    auto it = s.published.find(key);
    if (it == s.published.end() && s.onDemand && !s.hidden.count(name)) {
        s.onDemand(name, kind);
        it = s.published.find(key);
    }
    return it == s.published.end() ? nullptr : &it->second;
}
inline void NoteRead(const Session& s, std::string_view name) {
    if (s.reads) s.reads->emplace(name);
}

class Catalog final : public plat::Object<IDDItemCatalog>, public ObjectBase {
public:
    explicit Catalog(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Catalog") {}
    HRESULT STDMETHODCALLTYPE Add(IDDItem* item) override;
    HRESULT STDMETHODCALLTYPE Item(IDDItemRef* ref, IDDItem** item) override;

    // First entry with that name and kind, or nullptr.
    IDDItem* Find(std::string_view name, int32 kind) const;
    // Empties the catalogue (entries and their index).
    void Clear();
    const std::vector<CatalogEntry>& entries() const { return entries_; }

private:
    std::vector<CatalogEntry> entries_;
    // The first entry of each (name, kind), so that a lookup is no walk through the list.
    std::unordered_map<std::pair<std::string, int32>, IDDItem*, NameAndKindHash, SameNameAndKind> first_;
};

class Diagnostics final : public plat::Object<IDDDiagnostics>, public ObjectBase {
public:
    explicit Diagnostics(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Diagnostics") {}
    HRESULT STDMETHODCALLTYPE Report(BSTR message) override;
    std::vector<std::string> messages;
};

class Kernel final : public plat::Object<IDDKernel>, public ObjectBase {
public:
    explicit Kernel(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Kernel") {}
    HRESULT STDMETHODCALLTYPE Variable(IDDItemRef* ref, IDDVariable** v) override;
    HRESULT STDMETHODCALLTYPE ItemArray(IDDItemRef* ref, IDDItemArray** a) override;
    HRESULT STDMETHODCALLTYPE Collection(IDDItemRef* ref, IDDCollection** c) override;
    HRESULT STDMETHODCALLTYPE Method(IDDItemRef* ref, IDDMethod** m) override;
    HRESULT STDMETHODCALLTYPE ArrayElement(IDDItemArray* array, const VARIANT* index, IDDItem** element) override;
    HRESULT STDMETHODCALLTYPE CollectionMember(IDDCollection* collection, const VARIANT* name, IDDItem** member) override;

private:
    template <class T>
    HRESULT Lookup(const char* member, int32 kind, IDDItemRef* ref, T** out);
};

class ComponentModel final : public plat::Object<IDDComponentModel>, public ObjectBase {
public:
    explicit ComponentModel(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ComponentModel") {}
    HRESULT STDMETHODCALLTYPE get_Items(IDDItemCatalog** catalog) override;
    HRESULT STDMETHODCALLTYPE get_Diagnostics(IDDDiagnostics** diagnostics) override;
    HRESULT STDMETHODCALLTYPE MethodContext(IDDMethod* obj, BSTR name, IUnknown** context) override;
};

// ---- formatting ----
inline const char* BoolText(bool b) { return b ? "true" : "false"; }
inline bool IsTrue(VARIANT_BOOL b) { return b != VARIANT_FALSE; }
// An object argument as the call log writes it.
std::string ArgOf(IUnknown* object);
template <class I>
std::string Arg(I* object) {
    return ArgOf(object ? static_cast<IUnknown*>(object) : nullptr);
}
std::string Repr(const VARIANT* v);
std::string Ids(const int32* ids, int32 count);

// ---- helpers for members ----
inline std::string Num(std::int64_t v) { return std::to_string(v); }
inline std::string Str(BSTR s) { return std::string(plat::View(s)); }
// An object-valued slot as written: empty optional = never written, null = Nothing.
template <class I>
std::optional<plat::ComPtr<I>> Slot(I* p) {
    return plat::ComPtr<I>::Share(p);
}
template <class I>
I* Held(const std::optional<plat::ComPtr<I>>& slot) {
    return slot ? slot->Get() : nullptr;
}
// Copies a value into a BSTR out-parameter.
inline void OutString(BSTR* out, std::string_view text) {
    *out = plat::Bstr(text).detach();
}
template <class I>
void OutObject(I** out, I* object) {
    if (object) object->AddRef();
    *out = object;
}
inline void Need(const void* out) {
    if (!out) throw plat::HrError(E_POINTER, "no place for the result", "hostkit");
}
// Positional insertion of the host's lists: (0, 0) and (0, 1) append, (1, 0) inserts first.
template <class T>
void InsertAt(std::vector<T>& list, T item, int32 before, int32 after, const char* who) {
    if (before == 0 && (after == 0 || after == 1)) {
        list.push_back(std::move(item));
    } else if (before == 1 && after == 0) {
        list.insert(list.begin(), std::move(item));
    } else {
        throw plat::HrError(E_INVALIDARG,
                            std::string(who) + ".Add: Before and After must be (0, 0), (1, 0) or (0, 1), not (" +
                                std::to_string(before) + ", " + std::to_string(after) + ")",
                            "hostkit");
    }
}

// Objects of one session, created without logging.
template <class T>
plat::ComPtr<T> Create(const std::shared_ptr<Session>& s) {
    return plat::Make<T>(s);
}

template <class F>
HRESULT ObjectBase::Run(F&& body) noexcept {
    CallLog& log = session_->log;
    const std::uint64_t before = log.calls();
    HRESULT hr = plat::Boundary("hostkit", std::forward<F>(body));
    if (FAILED(hr)) log.MarkFailed(before, hr);
    return hr;
}

template <class I>
HRESULT ObjectBase::Get(std::string_view member, std::type_identity_t<I>* value, I** out) noexcept {
    return Run([&] {
        Need(out);
        *out = nullptr;
        ReadObject(member, value == nullptr);
        OutObject(out, value);
    });
}

}  // namespace hostkit
