// The generic builder: turns a command entry into host calls on a fresh command object.
#include <cstddef>

#include "commands/commands.h"

namespace dd {
namespace {

// Name of the array whose element 1 holds the members that DynamicMember fields name.
constexpr std::string_view kDynamicVariables = "dynamic_variables";
constexpr std::string_view kIndexVariable = "variable_array_index";
// The value written, as a two-byte integer, into every Constant field. kIdentity opens with one of
// these.
constexpr std::int16_t kConstantValue = 254;
// Values for DataItem.ItemType: 0 marks an item holding a constant, 1 marks an item holding a
// reference.
constexpr std::int32_t kConstantItem = 0;
constexpr std::int32_t kReferenceItem = 1;

// Every reply opens with the two HART status bytes.
constexpr FieldDef kStatusBytes[] = {
    {.form = FieldDef::Form::Variable, .name = "response_code"},
    {.form = FieldDef::Form::Variable, .name = "device_status"},
};

using ListGetter = HRESULT (STDMETHODCALLTYPE IDDTransaction::*)(IDDDataItemList**);
using ListSetter = HRESULT (STDMETHODCALLTYPE IDDTransaction::*)(IDDDataItemList*);

// The reference of a field, resolved now; empty when it does not resolve.
ComPtr<IDDItemRef> ReferenceOf(const ItemCall& call, const FieldDef& f) {
    // Variable makes a plain reference by name. DynamicMember resolves dynamic_variables[1].name.
    // ArrayElement resolves name[variable_array_index], with the index taken from that variable's
    // value. Constant breaks out to the empty result.
    switch (f.form) {
        case FieldDef::Form::Variable: return NewRef(f.name, kKindVariable);
        case FieldDef::Form::DynamicMember:
            return CheckedElementMember(call, kDynamicVariables, ArrayIndex::Constant(1), f.name, RefUse::CommandItem, f.at);
        case FieldDef::Form::ArrayElement: return CheckedElement(call, f.name, ArrayIndex::ValueOf(kIndexVariable), f.at);
        case FieldDef::Form::Constant: break;
    }
    return {};
}

// One data item, made and then added as the new first entry of the list the transaction
// holds now.
void AddField(const ItemCall& call, IDDTransaction* transaction, ListGetter list_of, const char* what,
              const FieldDef& f) {
    auto item = New<IDDDataItem>(CLSID_DDDataItem);
    if (f.form == FieldDef::Form::Constant) {
        Check(item->put_ItemType(kConstantItem), "DataItem.ItemType");
        const Variant constant = Variant::I2(kConstantValue);
        Check(item->put_Constant(&constant.raw()), "DataItem.Constant");
    } else {
        Check(item->put_ItemType(kReferenceItem), "DataItem.ItemType");
        auto ref = ReferenceOf(call, f);
        Check(item->putref_Reference(ref.Get()), "DataItem.Reference");
        // When the reference did not resolve, the mask is written as 0 instead of the field's
        // mask.
        Check(item->put_Mask(ref ? f.mask : 0), "DataItem.Mask");
        if (f.info) Check(item->put_IsInfo(VARIANT_TRUE), "DataItem.IsInfo");
        if (f.index) Check(item->put_IsIndex(VARIANT_TRUE), "DataItem.IsIndex");
    }
    ComPtr<IDDDataItemList> list;
    // The list is fetched again from the transaction on every call. AddField relies on BuildList
    // having already set a list there.
    Check((transaction->*list_of)(list.Put()), what);
    // Each item goes in as the list's new first entry, which is why BuildList walks its fields
    // backwards.
    Check(Used(list, "data item list")->Add(item.Get(), 1, 0), "DataItemList.Add");
}

// A new list set on the transaction, then the fields from the last to the first.
void BuildList(const ItemCall& call, IDDTransaction* transaction, ListSetter set, ListGetter get, const char* what,
               std::span<const FieldDef> fields, std::span<const FieldDef> leading = {}) {
    auto list = New<IDDDataItemList>(CLSID_DDDataItemList);
    // The new list is set before any field is added, because AddField reaches the list only
    // through the getter.
    Check((transaction->*set)(list.Get()), what);
    // Fields are inserted at the front from last to first, so they end up in declaration order.
    // The leading fields go in after them and therefore end up ahead. For example, command 144's
    // reply becomes response_code, device_status, variable_array_index, unit_array[...],
    // variable_array[...].
    for (std::size_t i = fields.size(); i-- > 0;) AddField(call, transaction, get, what, fields[i]);
    for (std::size_t i = leading.size(); i-- > 0;) AddField(call, transaction, get, what, leading[i]);
}

void AddResponseCode(IDDCommand* obj, const ResponseCodeDef& def) {
    auto code = New<IDDResponseCode>(CLSID_DDResponseCode);
    Check(code->put_Value(def.value), "ResponseCode.Value");
    Check(code->put_Type(def.type), "ResponseCode.Type");
    Check(code->put_Description(Bstr(def.description).get()), "ResponseCode.Description");
    // Help is always written as an empty string. Only value, type and description come from the
    // definition.
    Check(code->put_Help(Bstr("").get()), "ResponseCode.Help");
    ComPtr<IDDResponseCodeList> list;
    Check(obj->get_ResponseCodes(list.Put()), "Command.ResponseCodes");
    Check(Used(list, "response code list")->Add(code.Get()), "ResponseCodeList.Add");
}

}  // namespace

void CommandKind::Fill(const ItemCall& call, const CommandDef& def, IDDCommand* obj) {
    // A null command object goes to plat::NotSet before anything is written to it.
    if (!obj) plat::NotSet("command object");
    Check(obj->put_Number(def.number), "Command.Number");
    Check(obj->put_Operation(static_cast<std::int32_t>(def.operation)), "Command.Operation");

    // One transaction, numbered 0, carries both directions. Only the reply gets kStatusBytes ahead
    // of its own fields, so a command with no reply fields still replies with two items.
    auto transaction = New<IDDTransaction>(CLSID_DDTransaction);
    Check(transaction->put_Number(0), "Transaction.Number");
    BuildList(call, transaction.Get(), &IDDTransaction::putref_Request, &IDDTransaction::get_Request,
              "Transaction.Request", def.request);
    BuildList(call, transaction.Get(), &IDDTransaction::putref_Reply, &IDDTransaction::get_Reply, "Transaction.Reply",
              def.reply, kStatusBytes);
    ComPtr<IDDTransactionList> transactions;
    Check(obj->get_Transactions(transactions.Put()), "Command.Transactions");
    Check(Used(transactions, "transaction list")->Add(transaction.Get()), "TransactionList.Add");

    // A fresh response code list is set on the command first. AddResponseCode then fetches that
    // list back and appends each code in the order def.codes gives.
    auto codes = New<IDDResponseCodeList>(CLSID_DDResponseCodeList);
    Check(obj->putref_ResponseCodes(codes.Get()), "Command.ResponseCodes");
    for (const ResponseCodeDef* code : def.codes) AddResponseCode(obj, *code);
}

}  // namespace dd
