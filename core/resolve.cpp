/*
 * Resolves array elements and collection members by chaining kernel calls: a new reference fetches
 * the array or collection, its item view is turned back into an array or collection, and the
 * kernel steps to an element or member whose reference and kind are then read. Each helper does
 * one step and throws on a failed HRESULT; the public functions order the steps per site and
 * decide which empty results are reported, which return a fallback and which are left to fail in
 * Used.
 */
#include "core/resolve.h"

#include <cstdio>

namespace dd {
namespace {

IDDKernel* KernelOf(const ItemCall& ctx) {
    if (!ctx.kernel) plat::NotSet("kernel");
    return ctx.kernel;
}

// Array fetch: a new reference (name, 8) and the kernel's array; then its item view.
ComPtr<IDDItemArray> FetchArray(const ItemCall& ctx, std::string_view name) {
    auto ref = NewRef(name, kKindItemArray);
    ComPtr<IDDItemArray> array;
    Check(KernelOf(ctx)->ItemArray(ref.Get(), array.Put()), "Kernel.ItemArray");
    return array;
}

ComPtr<IDDItem> ArrayItem(const ComPtr<IDDItemArray>& array) {
    ComPtr<IDDItem> item;
    Check(Used(array, "item array")->get_Item(item.Put()), "ItemArray.Item");
    return item;
}

// A constant index travels as a 16-bit integer variant; a variable index costs one more lookup and
// read, made after the array fetch.
Variant IndexValue(const ItemCall& ctx, const ArrayIndex& index) {
    if (index.is_variable()) return CurrentValue(ctx, index.variable());
    return Variant::I2(index.constant());
}

// Element step on an array item: its AsItemArray, then the kernel's element for the index.
ComPtr<IDDItem> ElementOf(const ItemCall& ctx, const ComPtr<IDDItem>& array_item, const Variant& index) {
    ComPtr<IDDItemArray> array;
    Check(Used(array_item, "item array")->get_AsItemArray(array.Put()), "Item.AsItemArray");
    ComPtr<IDDItem> element;
    Check(KernelOf(ctx)->ArrayElement(array.Get(), &index.raw(), element.Put()), "Kernel.ArrayElement");
    return element;
}

// Array fetch, index, element step, in the order the sites perform them.
ComPtr<IDDItem> FetchElement(const ItemCall& ctx, std::string_view array, const ArrayIndex& index) {
    auto item = ArrayItem(FetchArray(ctx, array));
    Variant value = IndexValue(ctx, index);
    return ElementOf(ctx, item, value);
}

// Member step on an item that stands for a collection.
ComPtr<IDDItem> MemberOf(const ItemCall& ctx, const ComPtr<IDDItem>& collection_item, std::string_view member) {
    ComPtr<IDDCollection> collection;
    Check(Used(collection_item, "collection")->get_AsCollection(collection.Put()), "Item.AsCollection");
    Variant name = Variant::Str(member);
    ComPtr<IDDItem> result;
    Check(KernelOf(ctx)->CollectionMember(collection.Get(), &name.raw(), result.Put()), "Kernel.CollectionMember");
    return result;
}

ComPtr<IDDItemRef> ReferenceOf(const ComPtr<IDDItem>& item) {
    ComPtr<IDDItemRef> ref;
    Check(Used(item, "item")->get_Reference(ref.Put()), "Item.Reference");
    return ref;
}

int32 KindOf(const ComPtr<IDDItemRef>& ref) {
    int32 kind = 0;
    Check(Used(ref, "item reference")->get_Kind(&kind), "ItemRef.Kind");
    return kind;
}

bool Accepts(RefUse use, int32 kind) {
    switch (use) {
        // Command items take variables only; every other kind, collections and arrays included, is
        // refused.
        case RefUse::CommandItem: return kind == kKindVariable;
        case RefUse::MenuEntry:
            return kind == kKindVariable || kind == kKindMenu || kind == kKindEditDisplay || kind == kKindMethod;
    }
    return false;
}

std::string_view KindMessage(RefUse use) {
    // Any use other than CommandItem gets the menu-entry wording.
    return use == RefUse::CommandItem ? kMustBeVariable : kMustBeMenuEntry;
}

}  // namespace

std::string PositionedMessage(const SourcePos& at, std::string_view text) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, ":%4d,%3d: ", at.line, at.column);
    std::string message(at.file);
    message += numbers;
    message += text;
    return message;
}

void ReportAt(const ItemCall& ctx, const SourcePos& at, std::string_view text) {
    // Diagnostics are fetched anew for every report; a missing component model fails before
    // anything is sent.
    if (!ctx.model) plat::NotSet("component model");
    ComPtr<IDDDiagnostics> diagnostics;
    Check(ctx.model->get_Diagnostics(diagnostics.Put()), "ComponentModel.Diagnostics");
    Check(Used(diagnostics, "diagnostics")->Report(Bstr(PositionedMessage(at, text)).get()), "Diagnostics.Report");
}

ComPtr<IDDItemRef> PlainMember(const ItemCall& ctx, std::string_view collection, std::string_view member) {
    auto ref = NewRef(collection, kKindCollection);
    ComPtr<IDDCollection> fetched;
    Check(KernelOf(ctx)->Collection(ref.Get(), fetched.Put()), "Kernel.Collection");
    ComPtr<IDDItem> item;
    Check(Used(fetched, "collection")->get_Item(item.Put()), "Collection.Item");
    // The member step is not checked: a missing member ends in ReferenceOf's "object not set"
    // failure, never in a report.
    return ReferenceOf(MemberOf(ctx, item, member));
}

ComPtr<IDDItemRef> CheckedElement(const ItemCall& ctx, std::string_view array, const ArrayIndex& index, const SourcePos& at) {
    auto element = FetchElement(ctx, array, index);
    // Only a missing element is reported; a missing array has already failed in ArrayItem.
    if (!element) {
        ReportAt(ctx, at, kEvaluatesToNothing);
        return {};
    }
    return ReferenceOf(element);
}

ComPtr<IDDItemRef> CheckedElementMember(const ItemCall& ctx, std::string_view array, const ArrayIndex& index,
                                        std::string_view member, RefUse use, const SourcePos& at) {
    auto element = FetchElement(ctx, array, index);
    ComPtr<IDDItem> result;
    if (!element) {
        ReportAt(ctx, at, kEvaluatesToNothing);
    } else {
        result = MemberOf(ctx, element, member);
    }
    // Also reached when the element was missing, since result stayed empty.
    if (!result) {
        ReportAt(ctx, at, kEvaluatesToNothing);
        return {};
    }
    auto ref = ReferenceOf(result);
    // The kind is checked only once the member resolved: a menu, for example, is refused for
    // CommandItem but taken for MenuEntry.
    if (!Accepts(use, KindOf(ref))) {
        ReportAt(ctx, at, KindMessage(use));
        return {};
    }
    return ref;
}

std::string GuardedMemberName(const ItemCall& ctx, std::string_view array, const ArrayIndex& index,
                              std::string_view member, const BodySite& at) {
    const std::string nothing(kNothingName);
    auto fetched = FetchArray(ctx, array);
    // Unlike the other ways, a missing array returns the fallback name before any index lookup or
    // report.
    if (!fetched) return nothing;
    auto item = ArrayItem(fetched);
    // The index is read after the array item, as in FetchElement; a variable index can still throw
    // from its own lookup.
    auto element = ElementOf(ctx, item, IndexValue(ctx, index));
    if (!element) return nothing;
    if (KindOf(ReferenceOf(element)) != kKindCollection) {
        // Kind failures of the element point at the collection column, all later failures at the
        // member column of the same line.
        ReportAt(ctx, {at.file, at.line, at.collection_column}, kMustBeCollection);
        return nothing;
    }
    auto found = MemberOf(ctx, element, member);
    const SourcePos member_pos{at.file, at.line, at.member_column};
    if (!found) {
        ReportAt(ctx, member_pos, kEvaluatesToNothing);
        return nothing;
    }
    auto ref = ReferenceOf(found);
    if (KindOf(ref) != kKindVariable) {
        ReportAt(ctx, member_pos, kMustBeVariableInBody);
        return nothing;
    }
    Bstr name;
    // The body receives the variable's name, not its value.
    Check(ref->get_Name(name.put()), "ItemRef.Name");
    return name.str();
}

}  // namespace dd
