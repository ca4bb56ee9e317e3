/*
 * Declares the host's device-description object model as pure abstract interfaces, with no state
 * or code of their own. An IDDItemRef names an item by name and ItemKind; the catalog, the kernel
 * and IDDItem resolve such references to objects. Each concrete item type (variable, command,
 * menu, item array, collection, the two relations and method) links back to its reference and
 * generic item through putref_Reference and get_Item. Sub-objects such as type info, lists and
 * class sets are attached with putref_ members and reached again through get_ members. Ordered
 * lists grow through Add, several of them with a before/after position pair.
 */
#pragma once
// The host's item types, as the component uses them. Every interface derives from
// IUnknown, returns HRESULT and passes only ABI types (BSTR, VARIANT, VARIANT_BOOL,
// fixed-width integers, interface pointers). Properties follow the usual shape:
// get_X(out), put_X(value), putref_X(object). Object-valued members may be written
// with nullptr (Nothing); a getter may hand out nullptr when nothing was set.
#include <cstdint>

#include "platform/bstr.h"
#include "platform/unknown.h"
#include "platform/variant.h"

using int16 = std::int16_t;
using int32 = std::int32_t;

// Identifiers fixed by the host library where known; the others are ours.
DECLARE_IID(IDDItemRef, "{729158C8-9D51-4DB2-96AA-0E9801C2A6FB}")
DECLARE_IID(IDDItem, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0001}")
DECLARE_IID(IDDItemCatalog, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0002}")
DECLARE_IID(IDDKernel, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0003}")
DECLARE_IID(IDDComponentModel, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0004}")
DECLARE_IID(IDDDiagnostics, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0005}")
DECLARE_IID(IDDVariable, "{53E47713-8A46-4618-8BA4-F6BF4F85791C}")
DECLARE_IID(IDDVarType, "{934F2C43-D1F5-4925-B7A6-BC9D4B35A663}")
DECLARE_IID(IDDClassSet, "{5CC55F24-6F93-4BE8-A475-6DB710714EEA}")
DECLARE_IID(IDDEnumValue, "{4866107D-0C09-4B67-99E1-A6855464A12D}")
DECLARE_IID(IDDBitEnumValue, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0006}")
DECLARE_IID(IDDStatusClassSet, "{C9BB3A6D-F289-4720-ABB4-BB1D373F64BB}")
DECLARE_IID(IDDOutputClassList, "{708DD2CC-B4DC-4355-89F8-AE6C4A2D5747}")
DECLARE_IID(IDDOutputClass, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0007}")
DECLARE_IID(IDDActionList, "{AD40BF40-83D5-4628-9DCA-40D6D81A7B55}")
DECLARE_IID(IDDIndexList, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0008}")
DECLARE_IID(IDDCommand, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0009}")
DECLARE_IID(IDDTransactionList, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000A}")
DECLARE_IID(IDDTransaction, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000B}")
DECLARE_IID(IDDDataItemList, "{1DC761BE-0F8F-4E9B-B382-BD04103EE901}")
DECLARE_IID(IDDDataItem, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000C}")
DECLARE_IID(IDDResponseCodeList, "{C8179C22-17C2-4D5A-B3C8-C898A6161BC5}")
DECLARE_IID(IDDResponseCode, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000D}")
DECLARE_IID(IDDMenu, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000E}")
DECLARE_IID(IDDMenuItemList, "{39B1614C-C2A1-44C0-983D-AC80F35A439F}")
DECLARE_IID(IDDMenuItem, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C000F}")
DECLARE_IID(IDDRefreshRelation, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0010}")
DECLARE_IID(IDDUnitRelation, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0011}")
DECLARE_IID(IDDRefList, "{B48AA6E3-EBF7-41C6-89B2-A438AA4A8948}")
DECLARE_IID(IDDItemArray, "{2ED13D44-6B37-4FF8-B343-691472BFBD79}")
DECLARE_IID(IDDElementList, "{F78CECCD-B492-47D0-A3EE-B9B3A1C4CC6E}")
DECLARE_IID(IDDElement, "{A424A6FE-1A8A-4FC0-B4F7-CFFC5F806249}")
DECLARE_IID(IDDCollection, "{E149AA3C-CAC2-41F6-9422-A95A28C23D57}")
DECLARE_IID(IDDMemberList, "{BB9DCF7C-D9DF-4B9F-8461-AA679EB916C7}")
DECLARE_IID(IDDMember, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0012}")
DECLARE_IID(IDDMethod, "{1298B72F-778F-4C42-A474-5E869F3D1ACD}")
DECLARE_IID(IDDMethodClassSet, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0013}")

// Item kinds (IDDItemRef.Kind).
enum ItemKind : int32 {
    kKindVariable = 0,
    kKindCommand = 1,
    kKindMenu = 2,
    kKindEditDisplay = 3,
    kKindMethod = 4,
    kKindRefreshRelation = 5,
    kKindUnitRelation = 6,
    // No enumerator has the value 7, so the kinds cannot be used as a dense index.
    kKindItemArray = 8,
    kKindCollection = 9,
};

// Init sets name and kind together; this pair is what the catalog and kernel look items up by.
struct IDDItemRef : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Init(BSTR name, int32 kind) = 0;
    // By COM convention the caller frees a BSTR returned through an out parameter and releases a
    // returned interface pointer.
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Kind(int32* kind) = 0;
};

// Typed views exist for only four kinds: variable, method, item array and collection; a command,
// menu or relation has no As view here.
struct IDDItem : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Reference(IDDItemRef** ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AsVariable(IDDVariable** v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AsMethod(IDDMethod** m) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AsItemArray(IDDItemArray** a) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AsCollection(IDDCollection** c) = 0;
};

// Add takes the item object itself, while Item resolves an IDDItemRef against the items already
// added.
struct IDDItemCatalog : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDItem* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(IDDItemRef* ref, IDDItem** item) = 0;  // nullptr when not registered
};

// The whole message is passed as one BSTR per call.
struct IDDDiagnostics : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Report(BSTR message) = 0;
};

// Lookups answer S_OK with nullptr (Nothing) for an item the kernel lacks.
struct IDDKernel : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Variable(IDDItemRef* ref, IDDVariable** v) = 0;
    virtual HRESULT STDMETHODCALLTYPE ItemArray(IDDItemRef* ref, IDDItemArray** a) = 0;
    virtual HRESULT STDMETHODCALLTYPE Collection(IDDItemRef* ref, IDDCollection** c) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method(IDDItemRef* ref, IDDMethod** m) = 0;
    // The index arrives as a const VARIANT pointer, so its type travels with the value instead of
    // being fixed to int32.
    virtual HRESULT STDMETHODCALLTYPE ArrayElement(IDDItemArray* array, const VARIANT* index, IDDItem** element) = 0;
    // A member is named by a VARIANT as well, and both element lookups answer with the generic
    // IDDItem, which its As views then narrow.
    virtual HRESULT STDMETHODCALLTYPE CollectionMember(IDDCollection* collection, const VARIANT* name, IDDItem** member) = 0;
};

// Gives access to the item catalog and the diagnostics sink through getters, and to the method
// context for a body run.
struct IDDComponentModel : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Items(IDDItemCatalog** catalog) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Diagnostics(IDDDiagnostics** diagnostics) = 0;
    // The method context for a body run; answers IDDMethodContext and IDDMethodContext2.
    virtual HRESULT STDMETHODCALLTYPE MethodContext(IDDMethod* obj, BSTR name, IUnknown** context) = 0;
};

// SetClass turns one class code on or off at a time rather than replacing the whole set.
struct IDDClassSet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) = 0;
};

// The value can be written and read back, as can the description and help texts.
struct IDDEnumValue : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Value(int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(int32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Help(BSTR* text) = 0;
};

// An output class is a kind plus indexed flags, each flag set separately with SetFlag.
struct IDDOutputClass : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Kind(int32 kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFlag(int32 index, VARIANT_BOOL flag) = 0;
};

struct IDDOutputClassList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDOutputClass* item) = 0;
};

// Has the same per-code SetClass as IDDClassSet, plus a list of output classes attached by
// reference.
struct IDDStatusClassSet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_OutputClasses(IDDOutputClassList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OutputClasses(IDDOutputClassList** list) = 0;
};

// The mask, the two texts, the action (an item reference to a method, not a method object) and the
// two class sets are set from outside; only the status classes can be read back.
struct IDDBitEnumValue : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Value(int32 mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Action(IDDItemRef* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_FunctionalClasses(IDDClassSet* classes) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_StatusClasses(IDDStatusClassSet* classes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusClasses(IDDStatusClassSet** classes) = 0;
};

struct IDDActionList : IUnknown {
    // (0, 0) appends; Before = 1 inserts as the new first entry.
    virtual HRESULT STDMETHODCALLTYPE Add(IDDItemRef* ref, int32 before, int32 after) = 0;
};

// Index values are 16-bit, narrower than the int32 index of IDDElement.
struct IDDIndexList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(int16 value) = 0;
};

// put_Index sets the element's array index and putref_Reference the item at that index; only the
// index can be read back.
struct IDDElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Index(int32 index) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Index(int32* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
};

// Add takes the same before/after pair as IDDActionList.Add, and get_Count with get_Element lets a
// caller walk the list.
struct IDDElementList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDElement* element, int32 before, int32 after) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(int32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Element(int32 position, IDDElement** element) = 0;  // 0-based, in list order
};

// The element list is attached whole with putref_Elements and reached again through get_Elements.
struct IDDItemArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Elements(IDDElementList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Elements(IDDElementList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// Minimum and maximum values take an index, so one type can carry several limits, and they arrive
// as VARIANTs rather than a fixed numeric type.
struct IDDVarType : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_TypeCode(int32 code) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Size(int16 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScalingFactor(const VARIANT* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DisplayFormat(BSTR format) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EditFormat(BSTR format) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ArithmeticOption(int16 option) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MinValue(int32 index, const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxValue(int32 index, const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxEnumValue(int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaxBitMask(int32 mask) = 0;
    // Each enumerated or bit-enumerated entry is added with its value or mask as a separate
    // argument besides the entry object.
    virtual HRESULT STDMETHODCALLTYPE AddEnumValue(int32 value, IDDEnumValue* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddBitEnumValue(int32 mask, IDDBitEnumValue* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumValue(int32 value, IDDEnumValue** item) = 0;  // nullptr when absent
    // The indexed array and the index list are each attached by reference and can be read back.
    virtual HRESULT STDMETHODCALLTYPE putref_IndexedArray(IDDItemArray* array) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IndexedArray(IDDItemArray** array) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_IndexList(IDDIndexList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IndexList(IDDIndexList** list) = 0;
};

// A variable takes its type through putref_TypeInfo, and each of its four action lists (pre-edit,
// post-edit, post-read, post-write) is attached whole.
struct IDDVariable : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Classes(IDDClassSet** classes) = 0;
    // Handling is a set of flags addressed by index, each one set separately.
    virtual HRESULT STDMETHODCALLTYPE put_Handling(int32 index, VARIANT_BOOL flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ConstantUnit(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TypeInfo(IDDVarType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_TypeInfo(IDDVarType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_PreEditActions(IDDActionList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_PostEditActions(IDDActionList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_PostReadActions(IDDActionList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_PostWriteActions(IDDActionList* list) = 0;
    // Validity can be written and read back; get_Value reads the variable's current value as a
    // VARIANT.
    virtual HRESULT STDMETHODCALLTYPE put_Validity(VARIANT_BOOL valid) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Validity(VARIANT_BOOL* valid) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// One field of a request or reply: an item type, a referenced item, a mask, info and index flags,
// or a constant value given as a VARIANT.
struct IDDDataItem : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_ItemType(int32 type) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Mask(int32 mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsInfo(VARIANT_BOOL flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsIndex(VARIANT_BOOL flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Constant(const VARIANT* value) = 0;
};

// Add takes the same before/after pair as IDDActionList.Add.
struct IDDDataItemList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDDataItem* item, int32 before, int32 after) = 0;
};

// Pairs a transaction number with its request and reply data item lists, each attached and read
// back separately.
struct IDDTransaction : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Number(int32 number) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Request(IDDDataItemList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Request(IDDDataItemList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reply(IDDDataItemList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Reply(IDDDataItemList** list) = 0;
};

// Transactions are only appended, with no position arguments.
struct IDDTransactionList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDTransaction* transaction) = 0;
};

// Value, type, description and help are each write-only here.
struct IDDResponseCode : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Value(int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Type(int32 type) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
};

struct IDDResponseCodeList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDResponseCode* code) = 0;
};

// The transaction list has no putref setter and is reached only through get_Transactions, while
// response codes are attached by reference.
struct IDDCommand : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Number(int32 number) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Operation(int32 operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Transactions(IDDTransactionList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_ResponseCodes(IDDResponseCodeList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResponseCodes(IDDResponseCodeList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// A menu entry references one item, and its qualifiers are set one code at a time.
struct IDDMenuItem : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetQualifier(int32 code, VARIANT_BOOL flag) = 0;
};

struct IDDMenuItemList : IUnknown {
    // Add takes the same before/after pair as IDDActionList.Add.
    virtual HRESULT STDMETHODCALLTYPE Add(IDDMenuItem* entry, int32 before, int32 after) = 0;
};

// The menu's item list is attached by reference and can be read back to add entries.
struct IDDMenu : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Items(IDDMenuItemList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Items(IDDMenuItemList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// A plain list of item references without position arguments, used by both relation types below.
struct IDDRefList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDItemRef* ref) = 0;
};

// The update and watch lists are attached and read back separately.
struct IDDRefreshRelation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE putref_UpdateItems(IDDRefList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UpdateItems(IDDRefList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_WatchItems(IDDRefList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WatchItems(IDDRefList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// The unit variable is attached as a single reference, and the variables as a list.
struct IDDUnitRelation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE putref_UnitVariable(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Variables(IDDRefList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Variables(IDDRefList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// A member carries its own name besides the item it references.
struct IDDMember : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
};

struct IDDMemberList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(IDDMember* member) = 0;
};

// The label is set as text and the member list is attached by reference.
struct IDDCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Members(IDDMemberList* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Members(IDDMemberList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};

// Same per-code SetClass as IDDClassSet, but a separate type reached through
// IDDMethod.get_Classes.
struct IDDMethodClassSet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) = 0;
};

// Label and help are write-only, while validity can be both written and read back.
struct IDDMethod : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Help(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Classes(IDDMethodClassSet** classes) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Validity(VARIANT_BOOL valid) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Validity(VARIANT_BOOL* valid) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) = 0;
};
