// The wire layout of a computed command, from the computed types of its variables.
#include "hostkit/layout.h"

#include "hart/layout.h"
#include "hostkit/host.h"
#include "hostkit/objects.h"
#include "platform/bstr.h"

namespace hostkit {
namespace {

// Builds one field from a data item. Item type 0 is a constant one byte wide, whose value is the
// item's number converted to int. Any other type is a variable named by its reference. A variable
// gets a width only when the lookup yields a type and the codec knows that type's width. An
// unknown type leaves the width empty, and LayoutOfList then treats every later offset as unknown.
// A non-DataItem or unnamed item comes back as a default FieldLayout.
FieldLayout FieldOf(IDDDataItem* entry, const TypeLookup& types) {
    FieldLayout f;
    auto* item = Impl<DataItem>(entry);
    if (!item) return f;
    if (item->itemType() == 0) {
        f.kind = FieldLayout::Kind::Constant;
        if (item->constant()) {
            if (auto n = item->constant()->number()) f.constant = static_cast<int>(*n);
        }
        f.width = 1;
        return f;
    }
    const auto name = item->reference() ? RefName(item->reference()->Get()) : std::nullopt;
    if (!name) return f;  // an empty reference has no width
    f.kind = FieldLayout::Kind::Variable;
    f.name = *name;
    f.mask = item->mask().value_or(0);
    f.info = item->isInfo().value_or(false);
    f.index = item->isIndex().value_or(false);
    // An empty lookup is allowed; the field then has no type and so no width.
    if (types) f.type = types(f.name);
    if (f.type) f.width = WireWidth(*f.type);
    return f;
}

}  // namespace

// Empty when the codec has no width for this type code and size.
std::optional<std::size_t> WireWidth(const VarTypeInfo& type) {
    // The codec's rule, from the codec's table of type codes.
    const auto width = hart::WireWidth(hart::FieldTypeFromCode(type.typeCode), type.size);
    if (!width) return std::nullopt;
    return static_cast<std::size_t>(*width);
}

// Lays fields out in order. Masked fields with disjoint masks share the bytes of the group's first
// field. For example, A with mask 0x0F and width 1 sits at offset 0. B with mask 0xF0 and width 1
// joins at 0, and pos stays 1. C with mask 0x01 overlaps the group, so it starts a new field at 1.
ListLayout LayoutOfList(IDDDataItemList* list, const TypeLookup& types) {
    ListLayout out;
    auto* own = Impl<DataItemList>(list);
    if (!own) return out;
    std::optional<std::size_t> pos = 0;   // where the next field starts; nullopt once unknown
    std::optional<std::size_t> groupStart;
    std::size_t groupWidth = 0;
    int32 groupMask = 0;                  // the bits the current masked group has taken
    for (const auto& entry : own->items()) {
        FieldLayout f = FieldOf(entry.Get(), types);
        // An unmasked field sets groupMask to 0, so the field after it never joins and starts its
        // own group.
        const bool joins = f.mask != 0 && groupMask != 0 && (f.mask & groupMask) == 0;
        if (joins) {
            f.sharesByte = true;
            f.offset = groupStart;
            groupMask |= f.mask;
            // A wider member widens the shared field.
            if (f.width && *f.width > groupWidth) {
                // With a group width of 1 and a member of width 2, pos moves from 1 to 2: only the
                // extra byte is added.
                if (pos) *pos += *f.width - groupWidth;
                groupWidth = *f.width;
            } else if (!f.width) {
                pos.reset();
            }
        } else {
            // Once pos is empty it stays empty, so every later offset and the list length are
            // unknown.
            f.offset = pos;
            groupMask = f.mask;
            groupStart = pos;
            groupWidth = f.width.value_or(0);
            if (pos && f.width) {
                *pos += *f.width;
            } else {
                pos.reset();
            }
        }
        out.fields.push_back(std::move(f));
    }
    out.length = pos;
    return out;
}

// Only the first transaction is laid out. No command, no transaction list or an empty one yields
// nullopt, and a missing request or reply stays default.
std::optional<CommandLayout> LayoutOfCommand(IDDCommand* command, const TypeLookup& types) {
    auto* cmd = Impl<Command>(command);
    if (!cmd) return std::nullopt;
    auto* transactions = Impl<TransactionList>(cmd->transactions());
    if (!transactions || transactions->items().empty()) return std::nullopt;
    auto* t = Impl<Transaction>(transactions->items().front());
    if (!t) return std::nullopt;
    CommandLayout layout;
    if (t->request()) layout.request = LayoutOfList(t->request()->Get(), types);
    if (t->reply()) layout.reply = LayoutOfList(t->reply()->Get(), types);
    return layout;
}

namespace {
std::optional<VarTypeInfo> TypeOfVariable(IUnknown* object) {
    auto* var = dynamic_cast<Variable*>(object);
    if (!var) return std::nullopt;
    auto* type = Impl<VarType>(var->typeInfo());
    if (!type || !type->typeCode()) return std::nullopt;
    VarTypeInfo info{*type->typeCode(), std::nullopt};
    if (type->size()) info.size = *type->size();
    return info;
}
}  // namespace

// The lambda holds host by reference, so host must outlive the returned lookup.
TypeLookup PublishedTypes(const Host& host) {
    return [&host](const std::string& name) { return TypeOfVariable(host.Published(name, kKindVariable)); };
}

// For each name, a fresh variable goes to the model by address, after an extra reference, since
// the call may swap it. Both it and result are wrapped before the HRESULT check, so they are
// released on failure too. A returned variable wins over the one passed in.
TypeLookup ComputedTypes(Host& host, IDDDataModel* model) {
    return [&host, model](const std::string& name) -> std::optional<VarTypeInfo> {
        if (!model) return std::nullopt;
        auto var = host.NewVariable();
        IDDVariable* obj = var.Get();
        obj->AddRef();
        IDDVariable* result = nullptr;
        const HRESULT hr = model->ComputeVarAttrs(host.kernel(), host.componentModel(), plat::Bstr(name).get(), &obj,
                                                  &result);
        plat::ComPtr<IDDVariable> held = plat::ComPtr<IDDVariable>::Adopt(obj);
        plat::ComPtr<IDDVariable> returned = plat::ComPtr<IDDVariable>::Adopt(result);
        if (FAILED(hr)) return std::nullopt;
        return TypeOfVariable(returned ? returned.Get() : held.Get());
    };
}

}  // namespace hostkit
