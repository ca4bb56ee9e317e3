// The common machinery of the host kit's objects: logging, flags, references and the
// common item view.
#include <algorithm>

#include "internal.h"

namespace hostkit {

// ---- references ----
std::optional<std::string> RefName(IDDItemRef* ref) {
    if (!ref) return std::nullopt;
    // The host's own reference is read directly, without a log line. Any other reference goes
    // through get_Name, and a failed call gives nullopt.
    if (auto* own = Impl<ItemRef>(ref)) return own->name();
    plat::Bstr name;
    if (FAILED(ref->get_Name(name.put()))) return std::nullopt;
    return name.str();
}

std::optional<int32> RefKind(IDDItemRef* ref) {
    if (!ref) return std::nullopt;
    // Own references are read directly; a failed get_Kind gives nullopt.
    if (auto* own = Impl<ItemRef>(ref)) return own->kind();
    int32 kind = 0;
    if (FAILED(ref->get_Kind(&kind))) return std::nullopt;
    return kind;
}

// ---- flags ----
void FlagSet::Set(int32 code, bool flag) {
    // A class set takes about fifteen codes: one allocation.
    if (history_.empty()) history_.reserve(16);
    // Entries are appended and never overwritten; the latest entry for a code wins.
    history_.emplace_back(code, flag);
}

std::optional<bool> FlagSet::flag(int32 code) const {
    // Searches newest first; gives nullopt when the code was never set.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->first == code) return it->second;
    }
    return std::nullopt;
}

std::vector<int32> FlagSet::Ascending() const {
    // The codes that are now on, sorted.
    std::vector<int32> out = InOrder();
    std::sort(out.begin(), out.end());
    return out;
}

// Replays the history: turning a code off removes it, and turning it on moves it to the end. On 3,
// on 5, off 3, on 3 gives [5, 3].
std::vector<int32> FlagSet::InOrder() const {
    std::vector<int32> order;
    for (const auto& [code, on] : history_) {
        std::erase(order, code);
        if (on) order.push_back(code);
    }
    return order;
}

// ---- base ----
ObjectBase::ObjectBase(std::shared_ptr<Session> session, const char* who) : session_(std::move(session)), who_(who) {}
ObjectBase::~ObjectBase() = default;

// The name of the naming reference, or "?" when it has none; with no naming reference, the
// object's own label.
std::string ObjectBase::ArgText() const {
    if (IDDItemRef* ref = NamingRef()) {
        auto name = RefName(ref);
        return name ? *name : "?";
    }
    return who_;
}

CallLog& ObjectBase::log() const { return session_->log; }

// For example, "Variable" and "Label" give "Variable.Label".
std::string ObjectBase::Line(std::string_view member) const {
    std::string line = who_;
    line += '.';
    line += member;
    return line;
}

// ---- item objects ----
template <class I>
HRESULT ItemObject<I>::putref_Reference(IDDItemRef* ref) {
    return Run([&] {
        Write("Reference", [&] { return Arg(ref); });
        // Setting a null reference makes NamingRef fall back to the published reference.
        reference_ = plat::ComPtr<IDDItemRef>::Share(ref);
    });
}

template <class I>
HRESULT ItemObject<I>::get_Item(IDDItem** item) {
    return Run([&] {
        Need(item);
        *item = nullptr;
        ReadObject("Item", false);
        // The view gets this object as its base, so it names itself through this object's
        // NamingRef.
        auto self = plat::ComPtr<IUnknown>::Share(static_cast<I*>(this));
        *item = plat::Make<ItemView>(session_, std::move(self), nullptr, static_cast<const ObjectBase*>(this)).Detach();
    });
}

template <class I>
IDDItemRef* ItemObject<I>::NamingRef() const {
    // An explicit, non-null reference wins over the published one; both may be null.
    if (reference_ && *reference_) return reference_->Get();
    return published_.Get();
}

// The members are defined in this file, so only these interfaces can be used with ItemObject.
template class ItemObject<IDDVariable>;
template class ItemObject<IDDCommand>;
template class ItemObject<IDDMenu>;
template class ItemObject<IDDMethod>;
template class ItemObject<IDDRefreshRelation>;
template class ItemObject<IDDUnitRelation>;
template class ItemObject<IDDItemArray>;
template class ItemObject<IDDCollection>;

// ---- ItemRef ----
ItemRef::ItemRef(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ItemRef") {}

HRESULT STDMETHODCALLTYPE ItemRef::Init(BSTR name, int32 kind) {
    return Run([&] {
        Call("Init", [&] { return Quote(plat::View(name)) + ", " + std::to_string(kind); });
        name_ = std::string(plat::View(name));
        kind_ = kind;
    });
}

HRESULT STDMETHODCALLTYPE ItemRef::get_Name(BSTR* name) {
    return Run([&] {
        Need(name);
        *name = nullptr;
        // An unset name reads as an empty string.
        std::string value = name_.value_or("");
        Read("Name", [&] { return Quote(value); });
        OutString(name, value);
    });
}

HRESULT STDMETHODCALLTYPE ItemRef::get_Kind(int32* kind) {
    return Run([&] {
        Need(kind);
        // An unset kind reads as 0.
        int32 value = kind_.value_or(0);
        Read("Kind", [&] { return std::to_string(value); });
        *kind = value;
    });
}

// ---- ItemView ----
ItemView::ItemView(std::shared_ptr<Session> s, plat::ComPtr<IUnknown> object, plat::ComPtr<IDDItemRef> fallback,
                   const ObjectBase* base)
    : ObjectBase(std::move(s), "Item"), object_(std::move(object)), fallback_(std::move(fallback)), base_(base) {}

IDDItemRef* ItemView::NamingRef() const {
    // The given base wins; next comes the wrapped object if it is an ObjectBase, and the fallback
    // reference is the last resort.
    const ObjectBase* base = base_ ? base_ : dynamic_cast<const ObjectBase*>(object_.Get());
    if (base) {
        if (IDDItemRef* ref = base->NamingRef()) return ref;
    }
    return fallback_.Get();
}

HRESULT STDMETHODCALLTYPE ItemView::get_Reference(IDDItemRef** ref) {
    return Get("Reference", NamingRef(), ref);
}

template <class T>
HRESULT ItemView::As(const char* member, T** out) {
    return Run([&] {
        Need(out);
        *out = nullptr;
        plat::ComPtr<T> typed;
        // A failed QueryInterface leaves typed empty, so the out pointer is null and the log is
        // told the result is empty.
        if (object_) object_->QueryInterface(plat::IidOf<T>(), reinterpret_cast<void**>(typed.Put()));
        ReadObject(member, !typed);
        *out = typed.Detach();
    });
}

HRESULT STDMETHODCALLTYPE ItemView::get_AsVariable(IDDVariable** v) { return As("AsVariable", v); }
HRESULT STDMETHODCALLTYPE ItemView::get_AsMethod(IDDMethod** m) { return As("AsMethod", m); }
HRESULT STDMETHODCALLTYPE ItemView::get_AsItemArray(IDDItemArray** a) { return As("AsItemArray", a); }
HRESULT STDMETHODCALLTYPE ItemView::get_AsCollection(IDDCollection** c) { return As("AsCollection", c); }

// ---- convenience ----
namespace {
template <class List>
std::vector<std::string> NamesOf(const List* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (const auto& ref : list->items()) {
        // Null entries become empty strings and unnamed ones become "?", so every name keeps its
        // position.
        if (!ref) {
            out.emplace_back();
        } else {
            auto name = RefName(ref.Get());
            out.push_back(name ? *name : "?");
        }
    }
    return out;
}
}  // namespace

std::vector<std::string> ActionList::names() const { return NamesOf(this); }
// When Impl yields null, the list of names is empty.
std::vector<std::string> RefNames(IDDActionList* list) { return NamesOf(Impl<ActionList>(list)); }
std::vector<std::string> RefNames(IDDRefList* list) { return NamesOf(Impl<RefList>(list)); }

}  // namespace hostkit
