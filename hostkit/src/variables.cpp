// Variables and what hangs off them: types, enumeration and bit values, class sets,
// status and output classes, action and index lists.
#include "internal.h"

namespace hostkit {

// ---- class sets ----
ClassSet::ClassSet(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ClassSet") {}
// Each call is appended to the flag history. For a repeated code, the latest flag wins, and its
// order follows its last switch-on.
HRESULT STDMETHODCALLTYPE ClassSet::SetClass(int32 code, VARIANT_BOOL flag) {
    return Run([&] {
        Call("SetClass", [&] { return Num(code) + ", " + BoolText(IsTrue(flag)); });
        flags_.Set(code, IsTrue(flag));
    });
}

MethodClassSet::MethodClassSet(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "MethodClassSet") {}
// Kept apart from ClassSet, with its own flag history and the same rules.
HRESULT STDMETHODCALLTYPE MethodClassSet::SetClass(int32 code, VARIANT_BOOL flag) {
    return Run([&] {
        Call("SetClass", [&] { return Num(code) + ", " + BoolText(IsTrue(flag)); });
        flags_.Set(code, IsTrue(flag));
    });
}

// ---- enumeration values ----
EnumValue::EnumValue(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "EnumValue") {}
HRESULT STDMETHODCALLTYPE EnumValue::put_Value(int32 value) {
    return Put("Value", value_, value);
}
// An unset value reads as 0.
HRESULT STDMETHODCALLTYPE EnumValue::get_Value(int32* value) {
    return Run([&] {
        Need(value);
        int32 v = value_.value_or(0);
        Read("Value", [&] { return Num(v); });
        *value = v;
    });
}
HRESULT STDMETHODCALLTYPE EnumValue::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE EnumValue::get_Description(BSTR* text) {
    // An unset description reads as an empty string.
    return Run([&] {
        Need(text);
        *text = nullptr;
        std::string v = description_.value_or("");
        Read("Description", [&] { return Quote(v); });
        OutString(text, v);
    });
}
HRESULT STDMETHODCALLTYPE EnumValue::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}
HRESULT STDMETHODCALLTYPE EnumValue::get_Help(BSTR* text) {
    return Run([&] {
        Need(text);
        *text = nullptr;
        std::string v = help_.value_or("");
        Read("Help", [&] { return Quote(v); });
        OutString(text, v);
    });
}

// ---- output classes ----
OutputClass::OutputClass(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "OutputClass") {}
HRESULT STDMETHODCALLTYPE OutputClass::put_Kind(int32 kind) {
    return Put("Kind", kind_, kind);
}
// Flags are keyed by index in a FlagSet, so a later call for the same index wins.
HRESULT STDMETHODCALLTYPE OutputClass::SetFlag(int32 index, VARIANT_BOOL flag) {
    return Run([&] {
        Call("SetFlag", [&] { return Num(index) + ", " + BoolText(IsTrue(flag)); });
        flags_.Set(index, IsTrue(flag));
    });
}

OutputClassList::OutputClassList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "OutputClassList") {}
HRESULT STDMETHODCALLTYPE OutputClassList::Add(IDDOutputClass* item) {
    return Run([&] {
        Call("Add", [&] { return Arg(item); });
        // The order of addition is kept.
        items_.push_back(plat::ComPtr<IDDOutputClass>::Share(item));
    });
}

StatusClassSet::StatusClassSet(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "StatusClassSet") {}
HRESULT STDMETHODCALLTYPE StatusClassSet::SetClass(int32 code, VARIANT_BOOL flag) {
    return Run([&] {
        Call("SetClass", [&] { return Num(code) + ", " + BoolText(IsTrue(flag)); });
        flags_.Set(code, IsTrue(flag));
    });
}
HRESULT STDMETHODCALLTYPE StatusClassSet::putref_OutputClasses(IDDOutputClassList* list) {
    // Slot wraps the list for Put, and Held reads it back in get_OutputClasses.
    return Put("OutputClasses", outputClasses_, Slot(list));
}
HRESULT STDMETHODCALLTYPE StatusClassSet::get_OutputClasses(IDDOutputClassList** list) {
    return Get("OutputClasses", Held(outputClasses_), list);
}

// ---- bit values ----
BitEnumValue::BitEnumValue(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "BitEnumValue") {}
// The value here is a bit mask, not an enumeration number.
HRESULT STDMETHODCALLTYPE BitEnumValue::put_Value(int32 mask) {
    return Put("Value", value_, mask);
}
HRESULT STDMETHODCALLTYPE BitEnumValue::put_Description(BSTR text) {
    return Put("Description", description_, Str(text));
}
HRESULT STDMETHODCALLTYPE BitEnumValue::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}
// Stores the reference given as this bit's action method.
HRESULT STDMETHODCALLTYPE BitEnumValue::putref_Action(IDDItemRef* method) {
    return Put("Action", action_, Slot(method));
}
HRESULT STDMETHODCALLTYPE BitEnumValue::putref_FunctionalClasses(IDDClassSet* classes) {
    return Put("FunctionalClasses", functionalClasses_, Slot(classes));
}
HRESULT STDMETHODCALLTYPE BitEnumValue::putref_StatusClasses(IDDStatusClassSet* classes) {
    return Put("StatusClasses", statusClasses_, Slot(classes));
}
HRESULT STDMETHODCALLTYPE BitEnumValue::get_StatusClasses(IDDStatusClassSet** classes) {
    return Get("StatusClasses", Held(statusClasses_), classes);
}

// ---- action and index lists ----
ActionList::ActionList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "ActionList") {}
HRESULT STDMETHODCALLTYPE ActionList::Add(IDDItemRef* ref, int32 before, int32 after) {
    return Run([&] {
        Call("Add", [&] { return Arg(ref) + ", " + Num(before) + ", " + Num(after); });
        // Where the reference goes is left to InsertAt, using the before and after values.
        InsertAt(items_, plat::ComPtr<IDDItemRef>::Share(ref), before, after, "ActionList");
    });
}

IndexList::IndexList(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "IndexList") {}
HRESULT STDMETHODCALLTYPE IndexList::Add(int16 value) {
    return Run([&] {
        Call("Add", [&] { return Num(value); });
        // Appended in order; duplicates are kept.
        values_.push_back(value);
    });
}

// ---- type ----
VarType::VarType(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "VarType") {}
// Every VarType setter also sets touched_, so touched_ records whether any part of the type was
// written.
HRESULT STDMETHODCALLTYPE VarType::put_TypeCode(int32 code) {
    return Run([&] {
        Write("TypeCode", [&] { return Num(code); });
        typeCode_ = code;
        touched_ = true;
    });
}
// Stored as given; the layout code reads it as the type's size.
HRESULT STDMETHODCALLTYPE VarType::put_Size(int16 size) {
    return Run([&] {
        Write("Size", [&] { return Num(size); });
        size_ = size;
        touched_ = true;
    });
}
// A null VARIANT pointer stores an empty factor.
HRESULT STDMETHODCALLTYPE VarType::put_ScalingFactor(const VARIANT* factor) {
    return Run([&] {
        Write("ScalingFactor", [&] { return Repr(factor); });
        scalingFactor_ = factor ? plat::Variant(*factor) : plat::Variant();
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::put_DisplayFormat(BSTR format) {
    return Run([&] {
        Write("DisplayFormat", [&] { return Quote(plat::View(format)); });
        displayFormat_ = Str(format);
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::put_EditFormat(BSTR format) {
    return Run([&] {
        Write("EditFormat", [&] { return Quote(plat::View(format)); });
        editFormat_ = Str(format);
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::put_ArithmeticOption(int16 option) {
    return Run([&] {
        Write("ArithmeticOption", [&] { return Num(option); });
        arithmeticOption_ = option;
        touched_ = true;
    });
}
// Limits are keyed by index, so a second value for the same index replaces the first. A null
// VARIANT pointer stores an empty value.
HRESULT STDMETHODCALLTYPE VarType::put_MinValue(int32 index, const VARIANT* value) {
    return Run([&] {
        Call("MinValue", [&] { return Num(index) + ", " + Repr(value); });
        min_[index] = value ? plat::Variant(*value) : plat::Variant();
        touched_ = true;
    });
}
// Same rules as put_MinValue, for the upper limits.
HRESULT STDMETHODCALLTYPE VarType::put_MaxValue(int32 index, const VARIANT* value) {
    return Run([&] {
        Call("MaxValue", [&] { return Num(index) + ", " + Repr(value); });
        max_[index] = value ? plat::Variant(*value) : plat::Variant();
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::put_MaxEnumValue(int32 value) {
    return Run([&] {
        Write("MaxEnumValue", [&] { return Num(value); });
        maxEnumValue_ = value;
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::put_MaxBitMask(int32 mask) {
    return Run([&] {
        Write("MaxBitMask", [&] { return Num(mask); });
        maxBitMask_ = mask;
        touched_ = true;
    });
}
// Appended without a check, so one value may appear twice; EnumValue then finds the first.
HRESULT STDMETHODCALLTYPE VarType::AddEnumValue(int32 value, IDDEnumValue* item) {
    return Run([&] {
        Call("AddEnumValue", [&] { return Num(value) + ", " + Arg(item); });
        enums_.emplace_back(value, plat::ComPtr<IDDEnumValue>::Share(item));
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::AddBitEnumValue(int32 mask, IDDBitEnumValue* item) {
    return Run([&] {
        Call("AddBitEnumValue", [&] { return Num(mask) + ", " + Arg(item); });
        // Bit entries are kept by mask, in order of addition.
        bits_.emplace_back(mask, plat::ComPtr<IDDBitEnumValue>::Share(item));
        touched_ = true;
    });
}
// A linear search for the first entry with this value. When none is found, it writes null and logs
// "Nothing".
HRESULT STDMETHODCALLTYPE VarType::EnumValue(int32 value, IDDEnumValue** item) {
    return Run([&] {
        Need(item);
        *item = nullptr;
        IDDEnumValue* found = nullptr;
        for (const auto& [key, entry] : enums_) {
            if (key == value) {
                found = entry.Get();
                break;
            }
        }
        Call("EnumValue", [&] { return Num(value); }, found ? "" : "Nothing");
        OutObject(item, found);
    });
}
HRESULT STDMETHODCALLTYPE VarType::putref_IndexedArray(IDDItemArray* array) {
    return Run([&] {
        Write("IndexedArray", [&] { return Arg(array); });
        // Slot wraps the array so that get_IndexedArray can hand it back through Held.
        indexedArray_ = Slot(array);
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::get_IndexedArray(IDDItemArray** array) {
    return Get("IndexedArray", Held(indexedArray_), array);
}
// Same pattern as putref_IndexedArray.
HRESULT STDMETHODCALLTYPE VarType::putref_IndexList(IDDIndexList* list) {
    return Run([&] {
        Write("IndexList", [&] { return Arg(list); });
        indexList_ = Slot(list);
        touched_ = true;
    });
}
HRESULT STDMETHODCALLTYPE VarType::get_IndexList(IDDIndexList** list) {
    return Get("IndexList", Held(indexList_), list);
}

// ---- variable ----
Variable::Variable(std::shared_ptr<Session> s) : ItemObject(std::move(s), "Variable") {
    classes_ = Upcast<IDDClassSet>(Create<ClassSet>(session_));
    type_ = Upcast<IDDVarType>(Create<VarType>(session_));
}
HRESULT STDMETHODCALLTYPE Variable::put_Label(BSTR text) {
    return Put("Label", label_, Str(text));
}
HRESULT STDMETHODCALLTYPE Variable::put_Help(BSTR text) {
    return Put("Help", help_, Str(text));
}
// Returns the class set made in the constructor.
HRESULT STDMETHODCALLTYPE Variable::get_Classes(IDDClassSet** classes) {
    return Get("Classes", classes_.Get(), classes);
}
// Handling flags use a FlagSet keyed by index, so the latest call for each index wins.
HRESULT STDMETHODCALLTYPE Variable::put_Handling(int32 index, VARIANT_BOOL flag) {
    return Run([&] {
        Call("Handling", [&] { return Num(index) + ", " + BoolText(IsTrue(flag)); });
        handling_.Set(index, IsTrue(flag));
    });
}
HRESULT STDMETHODCALLTYPE Variable::put_ConstantUnit(BSTR text) {
    return Put("ConstantUnit", constantUnit_, Str(text));
}
HRESULT STDMETHODCALLTYPE Variable::get_TypeInfo(IDDVarType** type) {
    return Get("TypeInfo", type_.Get(), type);
}
// Replaces the default type, and typeReplaced_ records the swap. TypeOfVariable in the layout code
// reads whichever type is held.
HRESULT STDMETHODCALLTYPE Variable::putref_TypeInfo(IDDVarType* type) {
    return Run([&] {
        Write("TypeInfo", [&] { return Arg(type); });
        type_ = plat::ComPtr<IDDVarType>::Share(type);
        typeReplaced_ = true;
    });
}
// Shared by the four action list setters; each one passes its own slot and member name.
HRESULT Variable::PutActions(const char* member, std::optional<plat::ComPtr<IDDActionList>>& slot, IDDActionList* list) {
    return Run([&] {
        Write(member, [&] { return Arg(list); });
        slot = Slot(list);
    });
}
HRESULT STDMETHODCALLTYPE Variable::putref_PreEditActions(IDDActionList* list) { return PutActions("PreEditActions", preEdit_, list); }
HRESULT STDMETHODCALLTYPE Variable::putref_PostEditActions(IDDActionList* list) { return PutActions("PostEditActions", postEdit_, list); }
HRESULT STDMETHODCALLTYPE Variable::putref_PostReadActions(IDDActionList* list) { return PutActions("PostReadActions", postRead_, list); }
HRESULT STDMETHODCALLTYPE Variable::putref_PostWriteActions(IDDActionList* list) { return PutActions("PostWriteActions", postWrite_, list); }
// validityWritten_ keeps the last value written through this setter.
HRESULT STDMETHODCALLTYPE Variable::put_Validity(VARIANT_BOOL valid) {
    return Run([&] {
        Write("Validity", [&] { return BoolText(IsTrue(valid)); });
        validity_ = IsTrue(valid);
        validityWritten_ = validity_;
    });
}
HRESULT STDMETHODCALLTYPE Variable::get_Validity(VARIANT_BOOL* valid) {
    return Run([&] {
        Need(valid);
        Read("Validity", [&] { return BoolText(validity_); });
        *valid = validity_ ? VARIANT_TRUE : VARIANT_FALSE;
    });
}
// The value is looked up in the session by the variable's name, and the read is noted first. An
// unnamed variable, or a name with no stored value, gives an empty VARIANT.
HRESULT STDMETHODCALLTYPE Variable::get_Value(VARIANT* value) {
    return Run([&] {
        Need(value);
        VariantInit(value);
        plat::Variant current;
        if (auto n = name()) {
            NoteRead(session(), *n);
            auto it = session().values.find(*n);
            if (it != session().values.end()) current = it->second;
        }
        Read("Value", [&] { return current.repr(); });
        *value = current.detach();
    });
}

}  // namespace hostkit
