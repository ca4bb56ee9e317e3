// Commands, menus, relations, item arrays, collections, methods and character arrays.
#include "internal.h"

namespace hostkit {

// ---- data items and transactions ----
DataItem::DataItem(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "DataItem") {}
HRESULT STDMETHODCALLTYPE DataItem::put_ItemType(int32 type) {
    return Put("ItemType", itemType_, type);
}
// Slot wraps even a null ref in an engaged optional, so writing Nothing is recorded apart from
// never writing Reference, although Held later yields nullptr for both.
HRESULT STDMETHODCALLTYPE DataItem::putref_Reference(IDDItemRef* ref) {
    return Put("Reference", reference_, Slot(ref));
}
HRESULT STDMETHODCALLTYPE DataItem::put_Mask(int32 mask) {
    return Put("Mask", mask_, mask);
}
// IsTrue counts every value other than VARIANT_FALSE as true, so a flag of 1 stores true just as
// VARIANT_TRUE does.
HRESULT STDMETHODCALLTYPE DataItem::put_IsInfo(VARIANT_BOOL flag) {
    return Put("IsInfo", isInfo_, IsTrue(flag));
}
HRESULT STDMETHODCALLTYPE DataItem::put_IsIndex(VARIANT_BOOL flag) {
    return Put("IsIndex", isIndex_, IsTrue(flag));
}
// A null VARIANT pointer stores an empty plat::Variant instead of being dereferenced.
HRESULT STDMETHODCALLTYPE DataItem::put_Constant(const VARIANT* value) {
    return Put("Constant", constant_, value ? plat::Variant(*value) : plat::Variant());
}

DataItemList::DataItemList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "DataItemList") {}
// The call is logged before InsertAt checks the position pair, so a rejected Add still shows in
// the log, and Run marks it failed with the returned HRESULT.
HRESULT STDMETHODCALLTYPE DataItemList::Add(IDDDataItem* item, int32 before, int32 after) {
    return Run([&] {
        Call("Add", [&] { return Arg(item) + ", " + Num(before) + ", " + Num(after); });
        // InsertAt takes only three (before, after) pairs: (0, 0) and (0, 1) append, (1, 0) puts
        // the item first, and any other pair, such as (2, 0), throws E_INVALIDARG inside Run and
        // leaves the list unchanged.
        InsertAt(items_, plat::ComPtr<IDDDataItem>::Share(item), before, after, "DataItemList");
    });
}

Transaction::Transaction(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Transaction") {}
HRESULT STDMETHODCALLTYPE Transaction::put_Number(int32 number) {
    return Put("Number", number_, number);
}
HRESULT STDMETHODCALLTYPE Transaction::putref_Request(IDDDataItemList* list) {
    return Put("Request", request_, Slot(list));
}
// Held gives nullptr both for a Request never written and for one written as Nothing, so Get hands
// the caller null in either case and the two cannot be told apart here.
HRESULT STDMETHODCALLTYPE Transaction::get_Request(IDDDataItemList** list) {
    return Get("Request", Held(request_), list);
}
HRESULT STDMETHODCALLTYPE Transaction::putref_Reply(IDDDataItemList* list) {
    return Put("Reply", reply_, Slot(list));
}
HRESULT STDMETHODCALLTYPE Transaction::get_Reply(IDDDataItemList** list) {
    return Get("Reply", Held(reply_), list);
}

TransactionList::TransactionList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "TransactionList") {}
// Unlike the data item, menu item and element lists, this list takes no before/after pair and only
// appends.
HRESULT STDMETHODCALLTYPE TransactionList::Add(IDDTransaction* transaction) {
    return Run([&] {
        Call("Add", [&] { return Arg(transaction); });
        items_.push_back(plat::ComPtr<IDDTransaction>::Share(transaction));
    });
}

// ---- response codes and commands ----
ResponseCode::ResponseCode(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ResponseCode") {}
HRESULT STDMETHODCALLTYPE ResponseCode::put_Value(int32 value) {
    return Put("Value", value_, value);
}
HRESULT STDMETHODCALLTYPE ResponseCode::put_Type(int32 type) {
    return Put("Type", type_, type);
}
HRESULT STDMETHODCALLTYPE ResponseCode::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE ResponseCode::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}

ResponseCodeList::ResponseCodeList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ResponseCodeList") {}
HRESULT STDMETHODCALLTYPE ResponseCodeList::Add(IDDResponseCode* code) {
    return Run([&] {
        Call("Add", [&] { return Arg(code); });
        items_.push_back(plat::ComPtr<IDDResponseCode>::Share(code));
    });
}

// The transaction list is created with the command and shares its session, so get_Transactions
// always hands out a list; there is no putref for it.
Command::Command(std::shared_ptr<Session> s) : ItemObject(std::move(s), "Command") {
    transactions_ = Upcast<IDDTransactionList>(Create<TransactionList>(session_));
}
HRESULT STDMETHODCALLTYPE Command::put_Number(int32 number) {
    return Put("Number", number_, number);
}
HRESULT STDMETHODCALLTYPE Command::put_Operation(int32 operation) {
    return Put("Operation", operation_, operation);
}
HRESULT STDMETHODCALLTYPE Command::get_Transactions(IDDTransactionList** list) {
    return Get("Transactions", transactions_.Get(), list);
}
HRESULT STDMETHODCALLTYPE Command::putref_ResponseCodes(IDDResponseCodeList* list) {
    return Put("ResponseCodes", responseCodes_, Slot(list));
}
// ResponseCodes, unlike Transactions, has no list until putref_ResponseCodes sets one, so before
// that this getter hands out null.
HRESULT STDMETHODCALLTYPE Command::get_ResponseCodes(IDDResponseCodeList** list) {
    return Get("ResponseCodes", Held(responseCodes_), list);
}

// ---- menus ----
MenuItem::MenuItem(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "MenuItem") {}
HRESULT STDMETHODCALLTYPE MenuItem::putref_Reference(IDDItemRef* ref) {
    return Put("Reference", reference_, Slot(ref));
}
// The flag is kept per code in qualifiers_; IsTrue maps any nonzero VARIANT_BOOL to true before
// both the log text and the stored value.
HRESULT STDMETHODCALLTYPE MenuItem::SetQualifier(int32 code, VARIANT_BOOL flag) {
    return Run([&] {
        Call("SetQualifier", [&] { return Num(code) + ", " + BoolText(IsTrue(flag)); });
        qualifiers_.Set(code, IsTrue(flag));
    });
}

MenuItemList::MenuItemList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "MenuItemList") {}
HRESULT STDMETHODCALLTYPE MenuItemList::Add(IDDMenuItem* entry, int32 before, int32 after) {
    return Run([&] {
        Call("Add", [&] { return Arg(entry) + ", " + Num(before) + ", " + Num(after); });
        InsertAt(items_, plat::ComPtr<IDDMenuItem>::Share(entry), before, after, "MenuItemList");
    });
}

Menu::Menu(std::shared_ptr<Session> s) : ItemObject(std::move(s), "Menu") {}
HRESULT STDMETHODCALLTYPE Menu::put_Label(BSTR text) {
    return Put("Label", label_, Str(text));
}
// Items holds the list the caller gives, or Nothing when it passes null; Menu creates no list of
// its own.
HRESULT STDMETHODCALLTYPE Menu::putref_Items(IDDMenuItemList* list) {
    return Put("Items", items_, Slot(list));
}
HRESULT STDMETHODCALLTYPE Menu::get_Items(IDDMenuItemList** list) {
    return Get("Items", Held(items_), list);
}

// ---- relations ----
RefList::RefList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "RefList") {}
HRESULT STDMETHODCALLTYPE RefList::Add(IDDItemRef* ref) {
    return Run([&] {
        Call("Add", [&] { return Arg(ref); });
        items_.push_back(plat::ComPtr<IDDItemRef>::Share(ref));
    });
}

RefreshRelation::RefreshRelation(std::shared_ptr<Session> s) : ItemObject(std::move(s), "RefreshRelation") {}
// UpdateItems and WatchItems are separate slots, each set only by its own putref and read back
// through Held.
HRESULT STDMETHODCALLTYPE RefreshRelation::putref_UpdateItems(IDDRefList* list) {
    return Put("UpdateItems", update_, Slot(list));
}
HRESULT STDMETHODCALLTYPE RefreshRelation::get_UpdateItems(IDDRefList** list) {
    return Get("UpdateItems", Held(update_), list);
}
HRESULT STDMETHODCALLTYPE RefreshRelation::putref_WatchItems(IDDRefList* list) {
    return Put("WatchItems", watch_, Slot(list));
}
HRESULT STDMETHODCALLTYPE RefreshRelation::get_WatchItems(IDDRefList** list) {
    return Get("WatchItems", Held(watch_), list);
}

UnitRelation::UnitRelation(std::shared_ptr<Session> s) : ItemObject(std::move(s), "UnitRelation") {}
HRESULT STDMETHODCALLTYPE UnitRelation::putref_UnitVariable(IDDItemRef* ref) {
    return Put("UnitVariable", unitVariable_, Slot(ref));
}
HRESULT STDMETHODCALLTYPE UnitRelation::putref_Variables(IDDRefList* list) {
    return Put("Variables", variables_, Slot(list));
}
HRESULT STDMETHODCALLTYPE UnitRelation::get_Variables(IDDRefList** list) {
    return Get("Variables", Held(variables_), list);
}

// ---- item arrays ----
Element::Element(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Element") {}
HRESULT STDMETHODCALLTYPE Element::put_Index(int32 index) {
    return Put("Index", index_, index);
}
// An Index never written reads as 0 through value_or, and the log shows that same value that is
// handed out.
HRESULT STDMETHODCALLTYPE Element::get_Index(int32* index) {
    return Run([&] {
        Need(index);
        int32 v = index_.value_or(0);
        Read("Index", [&] { return Num(v); });
        *index = v;
    });
}
HRESULT STDMETHODCALLTYPE Element::putref_Reference(IDDItemRef* ref) {
    return Put("Reference", reference_, Slot(ref));
}
HRESULT STDMETHODCALLTYPE Element::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE Element::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}

ElementList::ElementList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ElementList") {}
HRESULT STDMETHODCALLTYPE ElementList::Add(IDDElement* element, int32 before, int32 after) {
    return Run([&] {
        Call("Add", [&] { return Arg(element) + ", " + Num(before) + ", " + Num(after); });
        InsertAt(items_, plat::ComPtr<IDDElement>::Share(element), before, after, "ElementList");
    });
}
HRESULT STDMETHODCALLTYPE ElementList::get_Count(int32* count) {
    return Run([&] {
        Need(count);
        // The vector size is narrowed to int32 for the Count property.
        auto n = static_cast<int32>(items_.size());
        Read("Count", [&] { return Num(n); });
        *count = n;
    });
}
HRESULT STDMETHODCALLTYPE ElementList::get_Element(int32 position, IDDElement** element) {
    return Run([&] {
        Need(element);
        *element = nullptr;
        // Positions are zero-based; a negative position or one at or past the size is rejected
        // before any element is read.
        if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) {
            // The call is logged before the throw so that the failed lookup still appears in the
            // log for Run to mark.
            Call("Element", [&] { return Num(position); });
            // With three elements and position 3 the message reads "outside 0..2"; with an empty
            // list it reads "outside 0..-1".
            throw plat::HrError(E_INVALIDARG,
                                "ElementList.Element: position " + Num(position) + " outside 0.." +
                                    Num(static_cast<std::int64_t>(items_.size()) - 1),
                                "hostkit");
        }
        IDDElement* found = items_[static_cast<std::size_t>(position)].Get();
        // An entry can hold a null pointer, and then "Nothing" is passed to the log as the result;
        // either way OutObject adds a reference only when found is not null.
        Call("Element", [&] { return Num(position); }, found ? "" : "Nothing");
        OutObject(element, found);
    });
}

ItemArray::ItemArray(std::shared_ptr<Session> s) : ItemObject(std::move(s), "ItemArray") {}
HRESULT STDMETHODCALLTYPE ItemArray::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE ItemArray::putref_Elements(IDDElementList* list) {
    return Put("Elements", elements_, Slot(list));
}
HRESULT STDMETHODCALLTYPE ItemArray::get_Elements(IDDElementList** list) {
    return Get("Elements", Held(elements_), list);
}

// ---- collections ----
Member::Member(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "Member") {}
HRESULT STDMETHODCALLTYPE Member::put_Name(BSTR name) {
    return Put("Name", name_, Str(name));
}
HRESULT STDMETHODCALLTYPE Member::putref_Reference(IDDItemRef* ref) {
    return Put("Reference", reference_, Slot(ref));
}
HRESULT STDMETHODCALLTYPE Member::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE Member::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}

MemberList::MemberList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "MemberList") {}
HRESULT STDMETHODCALLTYPE MemberList::Add(IDDMember* member) {
    return Run([&] {
        Call("Add", [&] { return Arg(member); });
        items_.push_back(plat::ComPtr<IDDMember>::Share(member));
    });
}

Collection::Collection(std::shared_ptr<Session> s) : ItemObject(std::move(s), "Collection") {}
HRESULT STDMETHODCALLTYPE Collection::put_Label(BSTR text) {
    return Put("Label", label_, Str(text));
}
HRESULT STDMETHODCALLTYPE Collection::putref_Members(IDDMemberList* list) {
    return Put("Members", members_, Slot(list));
}
HRESULT STDMETHODCALLTYPE Collection::get_Members(IDDMemberList** list) {
    return Get("Members", Held(members_), list);
}

// ---- methods ----
Method::Method(std::shared_ptr<Session> s) : ItemObject(std::move(s), "Method") {
    // The class set is created with the method, so get_Classes always has an object to hand out.
    classes_ = Upcast<IDDMethodClassSet>(Create<MethodClassSet>(session_));
}
HRESULT STDMETHODCALLTYPE Method::put_Label(BSTR text) {
    return Put("Label", label_, Str(text));
}
HRESULT STDMETHODCALLTYPE Method::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}
HRESULT STDMETHODCALLTYPE Method::get_Classes(IDDMethodClassSet** classes) {
    return Get("Classes", classes_.Get(), classes);
}
HRESULT STDMETHODCALLTYPE Method::put_Validity(VARIANT_BOOL valid) {
    return Run([&] {
        Write("Validity", [&] { return BoolText(IsTrue(valid)); });
        // validity_ is what get_Validity reads, and validityWritten_ records the value written
        // through this property as well.
        validity_ = IsTrue(valid);
        validityWritten_ = validity_;
    });
}
HRESULT STDMETHODCALLTYPE Method::get_Validity(VARIANT_BOOL* valid) {
    return Run([&] {
        Need(valid);
        // Reads validity_ as it stands, so before any put_Validity the answer is whatever the
        // member starts as.
        Read("Validity", [&] { return BoolText(validity_); });
        *valid = validity_ ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

// ---- character arrays ----
CharArray::CharArray(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "CharArray") {}
HRESULT STDMETHODCALLTYPE CharArray::SetSize(int32 count) {
    return Run([&] {
        Call("SetSize", [&] { return Num(count); });
        // The call is logged before the check, so a negative size shows in the log as a failed
        // SetSize and the buffer keeps its old length.
        if (count < 0) throw plat::HrError(E_INVALIDARG, "CharArray.SetSize: negative size " + Num(count), "hostkit");
        // resize pads new bytes with zero when growing and drops the tail when shrinking, e.g.
        // size 5 then SetSize(2) keeps only the first two bytes.
        bytes_.resize(static_cast<std::size_t>(count), 0);
    });
}
// Reads the buffer as a zero-terminated string: bytes 'a', 'b', 0, 'c' give "ab", and a buffer
// with no zero byte is read to its end.
std::string CharArray::text() const {
    std::string out;
    for (std::uint8_t b : bytes_) {
        if (b == 0) break;
        out += static_cast<char>(b);
    }
    return out;
}
// Unlike put_Element, grows the buffer to index + 1, padding with zeros, instead of rejecting an
// index past the end, and writes nothing to the log.
void CharArray::SetByte(std::size_t index, std::uint8_t byte) {
    if (index >= bytes_.size()) bytes_.resize(index + 1, 0);
    bytes_[index] = byte;
}
HRESULT STDMETHODCALLTYPE CharArray::get_Text(BSTR* text) {
    return Run([&] {
        // The out-parameter is cleared first, so a failure leaves a null string rather than an
        // unset pointer.
        Need(text);
        *text = nullptr;
        std::string v = this->text();
        Read("Text", [&] { return Quote(v); });
        OutString(text, v);
    });
}
HRESULT STDMETHODCALLTYPE CharArray::put_Text(BSTR text) {
    return Run([&] {
        const auto v = plat::View(text);  // a copy on Windows, where BSTRs hold UTF-16
        Write("Text", [&] { return Quote(v); });
        // The buffer only grows to fit the text and is never shrunk, so a short text keeps the
        // buffer's earlier length.
        if (v.size() > bytes_.size()) bytes_.resize(v.size(), 0);
        // Every byte is zeroed before the copy, so leftover characters vanish: a 5-byte buffer
        // holding "hello" set to "hi" becomes 'h', 'i', 0, 0, 0 and text() gives "hi"; a text
        // exactly as long as the buffer leaves no zero byte after it.
        std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0});
        std::copy(v.begin(), v.end(), bytes_.begin());
    });
}
HRESULT STDMETHODCALLTYPE CharArray::get_Element(int32 index, std::uint8_t* byte) {
    return Run([&] {
        Need(byte);
        // Same bounds as put_Element: with a buffer of 4 bytes, indexes 0 to 3 are valid and 4
        // throws E_INVALIDARG; *byte is left untouched on failure.
        if (index < 0 || static_cast<std::size_t>(index) >= bytes_.size()) {
            Call("Element", [&] { return Num(index); });
            throw plat::HrError(E_INVALIDARG, "CharArray.Element: index " + Num(index) + " outside the buffer of " +
                                                  Num(static_cast<std::int64_t>(bytes_.size())),
                                "hostkit");
        }
        std::uint8_t v = bytes_[static_cast<std::size_t>(index)];
        // The success path logs the call separately, after the read, so that the byte read can go
        // in the log as the result.
        Call("Element", [&] { return Num(index); }, [&] { return Num(v); });
        *byte = v;
    });
}
HRESULT STDMETHODCALLTYPE CharArray::put_Element(int32 index, std::uint8_t byte) {
    return Run([&] {
        // The call is logged first, with the index and the byte, whether or not the index is in
        // range; unlike SetByte, this never grows the buffer.
        Call("Element", [&] { return Num(index) + ", " + Num(byte); });
        if (index < 0 || static_cast<std::size_t>(index) >= bytes_.size()) {
            throw plat::HrError(E_INVALIDARG, "CharArray.Element: index " + Num(index) + " outside the buffer of " +
                                                  Num(static_cast<std::int64_t>(bytes_.size())),
                                "hostkit");
        }
        bytes_[static_cast<std::size_t>(index)] = byte;
    });
}

}  // namespace hostkit
