#pragma once
// The host kit's item objects: in-memory implementations of every item, list and
// reference interface of host/hosttypes.h. Each object starts empty and remembers what was
// written; a member that was never written reads as std::nullopt in the C++ accessors
// below. Object-valued members distinguish "never written" (std::nullopt) from "written
// with Nothing" (an empty ComPtr).
//
// Every interface member logs one line in the session's call log (see calllog.h) and can
// be made to fail with CallLog::FailAt. The accessors are plain C++ and log nothing.
//
// From an interface pointer to the implementation: hostkit::Impl<hostkit::Variable>(p)
// (nullptr when p is not a host kit object of that class).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "host/hosttypes.h"
#include "hostkit/calllog.h"
#include "host/methodservices.h"
#include "platform/comptr.h"
#include "platform/object.h"
#include "platform/variant.h"

namespace hostkit {

struct Session;

template <class T, class I>
T* Impl(I* p) {
    if (!p) return nullptr;
    if constexpr (std::is_final_v<T> && requires { static_cast<T*>(p); }) {
        // A final class: p points into a T exactly when its dynamic type is T, which a
        // comparison of type identities tells without a search through the bases.
        return typeid(*p) == typeid(T) ? static_cast<T*>(p) : nullptr;
    } else {
        return dynamic_cast<T*>(p);
    }
}
template <class T, class I>
T* Impl(const plat::ComPtr<I>& p) {
    return Impl<T>(p.Get());
}

// The same reference as a pointer to one of the object's interfaces.
template <class I, class T>
plat::ComPtr<I> Upcast(plat::ComPtr<T> p) {
    return plat::ComPtr<I>::Adopt(p.Detach());
}

// The name and kind of a reference (host kit or foreign); nullopt for nullptr or a
// reference that was never initialised. Never logged.
std::optional<std::string> RefName(IDDItemRef* ref);
std::optional<int32> RefKind(IDDItemRef* ref);

// Flags set by code with SetClass / SetQualifier / SetFlag / Handling: every call in order,
// and the resulting state.
class FlagSet {
public:
    void Set(int32 code, bool flag);
    bool touched() const { return !history_.empty(); }
    std::optional<bool> flag(int32 code) const;
    // Codes whose flag is true now, ascending.
    std::vector<int32> Ascending() const;
    // Codes whose flag is true now, in the order they were (last) set true.
    std::vector<int32> InOrder() const;
    const std::vector<std::pair<int32, bool>>& history() const { return history_; }

private:
    // Every Set, in order; the state and the order are read from it (a set is written
    // a few times and read once, so a write only appends).
    std::vector<std::pair<int32, bool>> history_;
};

// How a written property value appears in the call log (hostkit/calllog.h): integers
// plain, Booleans as true/false, texts quoted, variants by their Repr, objects as
// arguments are written.
std::string LogText(std::int32_t value);
std::string LogText(bool value);
std::string LogText(const std::string& text);
std::string LogText(const plat::Variant& value);
std::string LogText(IUnknown* object);
template <class I>
std::string LogText(const std::optional<plat::ComPtr<I>>& slot) {
    return LogText(slot && *slot ? static_cast<IUnknown*>(slot->Get()) : nullptr);
}

// Common base of every host kit object: the session it logs to and its Who name.
class ObjectBase {
public:
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;
    virtual ~ObjectBase();

    // The interface name without "IDD" (Variable, VarType, ...).
    const char* who() const { return who_; }
    // The reference that names this object or the item it stands for, if any.
    virtual IDDItemRef* NamingRef() const { return nullptr; }
    // How the object is written as an argument in the call log.
    virtual std::string ArgText() const;
    // Names an item object that has no reference of its own (Host::Publish).
    virtual void SetPublishedRef(plat::ComPtr<IDDItemRef>) {}

protected:
    ObjectBase(std::shared_ptr<Session> session, const char* who);

    // Runs the body of one interface member: failures (plat::HrError, injected failures)
    // become the returned HRESULT plus error info, and mark the logged line as failed.
    template <class F>
    HRESULT Run(F&& body) noexcept;
    // Record one line each; they throw plat::HrError when the call is to fail. A text is
    // given as a string, or as a function that makes it: it is made only when the log
    // needs the line (CallLog::RecordLazily).
    template <class Text>
    void Write(std::string_view member, const Text& value) const {  // Who.Member = value
        log().RecordLazily([&] { return std::pair{Line(member) + " = " + TextOf(value), std::string()}; });
    }
    template <class Args, class Result = std::string_view>
    void Call(std::string_view member, const Args& args, const Result& result = {}) const {  // Who.Member(args)
        log().RecordLazily([&] { return std::pair{Line(member) + "(" + TextOf(args) + ")", TextOf(result)}; });
    }
    template <class Text>
    void Read(std::string_view member, const Text& value) const {  // Who.Member -> value
        log().RecordLazily([&] { return std::pair{Line(member), TextOf(value)}; });
    }
    void ReadObject(std::string_view member, bool nothing) const {  // Who.Member[ -> Nothing]
        Read(member, nothing ? "Nothing" : "");
    }
    // A property write: records "Who.Member = value" (the value as LogText writes it),
    // then stores the value in its slot.
    template <class Slot, class Value>
    HRESULT Put(std::string_view member, Slot& slot, Value&& value) noexcept {
        return Run([&] {
            Write(member, [&] { return LogText(value); });
            slot = std::forward<Value>(value);
        });
    }
    // A property read that gives an object: records "Who.Member" (" -> Nothing" when the
    // value is Nothing) and hands out a reference of its own.
    template <class I>
    HRESULT Get(std::string_view member, std::type_identity_t<I>* value, I** out) noexcept;

    Session& session() const { return *session_; }
    std::shared_ptr<Session> session_;

private:
    template <class Text>
    static std::string TextOf(const Text& text) {
        if constexpr (std::is_invocable_v<const Text&>) {
            return std::string(text());
        } else {
            return std::string(text);
        }
    }
    CallLog& log() const;
    // "Who.Member", the start of every line but a creation's.
    std::string Line(std::string_view member) const;

    const char* who_;
};

// An object that is an item: it takes its own reference and gives its IDDItem view.
// The view holds the object, the object never holds its view.
template <class I>
class ItemObject : public plat::Object<I>, public ObjectBase {
public:
    HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE get_Item(IDDItem** item) override;

    // The reference the component wrote (nullopt: never; empty: Nothing).
    const std::optional<plat::ComPtr<IDDItemRef>>& reference() const { return reference_; }
    // The written reference, else the one Host::Publish gave it.
    IDDItemRef* NamingRef() const override;
    std::optional<std::string> name() const { return RefName(NamingRef()); }
    void SetPublishedRef(plat::ComPtr<IDDItemRef> ref) override { published_ = std::move(ref); }

protected:
    ItemObject(std::shared_ptr<Session> session, const char* who) : ObjectBase(std::move(session), who) {}

private:
    std::optional<plat::ComPtr<IDDItemRef>> reference_;
    plat::ComPtr<IDDItemRef> published_;
};

class ItemRef final : public plat::Object<IDDItemRef>, public ObjectBase {
public:
    explicit ItemRef(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Init(BSTR name, int32 kind) override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE get_Kind(int32* kind) override;

    bool initialised() const { return name_.has_value(); }
    const std::optional<std::string>& name() const { return name_; }
    std::optional<int32> kind() const { return kind_; }
    // Fills the reference without logging (host helpers).
    void Set(std::string name, int32 kind) { name_ = std::move(name); kind_ = kind; }
    std::string ArgText() const override { return name_ ? *name_ : "?"; }

private:
    std::optional<std::string> name_;
    std::optional<int32> kind_;
};

// The common item view. Either of an object (its reference is the object's, or the
// fallback given here when the object has none) or a light view carrying only a reference.
class ItemView final : public plat::Object<IDDItem>, public ObjectBase {
public:
    // `base`: the object as a host kit object, when the caller knows it (found otherwise).
    ItemView(std::shared_ptr<Session> s, plat::ComPtr<IUnknown> object, plat::ComPtr<IDDItemRef> fallback,
             const ObjectBase* base = nullptr);
    HRESULT STDMETHODCALLTYPE get_Reference(IDDItemRef** ref) override;
    HRESULT STDMETHODCALLTYPE get_AsVariable(IDDVariable** v) override;
    HRESULT STDMETHODCALLTYPE get_AsMethod(IDDMethod** m) override;
    HRESULT STDMETHODCALLTYPE get_AsItemArray(IDDItemArray** a) override;
    HRESULT STDMETHODCALLTYPE get_AsCollection(IDDCollection** c) override;

    IUnknown* object() const { return object_.Get(); }
    IDDItemRef* NamingRef() const override;

private:
    template <class T>
    HRESULT As(const char* member, T** out);
    plat::ComPtr<IUnknown> object_;
    plat::ComPtr<IDDItemRef> fallback_;
    const ObjectBase* base_;
};

class ClassSet final : public plat::Object<IDDClassSet>, public ObjectBase {
public:
    explicit ClassSet(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) override;
    const FlagSet& flags() const { return flags_; }

private:
    FlagSet flags_;
};

class MethodClassSet final : public plat::Object<IDDMethodClassSet>, public ObjectBase {
public:
    explicit MethodClassSet(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) override;
    const FlagSet& flags() const { return flags_; }

private:
    FlagSet flags_;
};

class EnumValue final : public plat::Object<IDDEnumValue>, public ObjectBase {
public:
    explicit EnumValue(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Value(int32 value) override;
    HRESULT STDMETHODCALLTYPE get_Value(int32* value) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_Help(BSTR* text) override;

    std::optional<int32> value() const { return value_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::string>& help() const { return help_; }

private:
    std::optional<int32> value_;
    std::optional<std::string> description_, help_;
};

class OutputClass final : public plat::Object<IDDOutputClass>, public ObjectBase {
public:
    explicit OutputClass(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Kind(int32 kind) override;
    HRESULT STDMETHODCALLTYPE SetFlag(int32 index, VARIANT_BOOL flag) override;

    std::optional<int32> kind() const { return kind_; }
    const FlagSet& flags() const { return flags_; }  // index 0 manual, 1 bad

private:
    std::optional<int32> kind_;
    FlagSet flags_;
};

class OutputClassList final : public plat::Object<IDDOutputClassList>, public ObjectBase {
public:
    explicit OutputClassList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDOutputClass* item) override;
    const std::vector<plat::ComPtr<IDDOutputClass>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDOutputClass>> items_;
};

class StatusClassSet final : public plat::Object<IDDStatusClassSet>, public ObjectBase {
public:
    explicit StatusClassSet(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE SetClass(int32 code, VARIANT_BOOL flag) override;
    HRESULT STDMETHODCALLTYPE putref_OutputClasses(IDDOutputClassList* list) override;
    HRESULT STDMETHODCALLTYPE get_OutputClasses(IDDOutputClassList** list) override;

    const FlagSet& flags() const { return flags_; }
    const std::optional<plat::ComPtr<IDDOutputClassList>>& outputClasses() const { return outputClasses_; }

private:
    FlagSet flags_;
    std::optional<plat::ComPtr<IDDOutputClassList>> outputClasses_;
};

class BitEnumValue final : public plat::Object<IDDBitEnumValue>, public ObjectBase {
public:
    explicit BitEnumValue(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Value(int32 mask) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;
    HRESULT STDMETHODCALLTYPE putref_Action(IDDItemRef* method) override;
    HRESULT STDMETHODCALLTYPE putref_FunctionalClasses(IDDClassSet* classes) override;
    HRESULT STDMETHODCALLTYPE putref_StatusClasses(IDDStatusClassSet* classes) override;
    HRESULT STDMETHODCALLTYPE get_StatusClasses(IDDStatusClassSet** classes) override;

    std::optional<int32> value() const { return value_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::string>& help() const { return help_; }
    const std::optional<plat::ComPtr<IDDItemRef>>& action() const { return action_; }
    const std::optional<plat::ComPtr<IDDClassSet>>& functionalClasses() const { return functionalClasses_; }
    const std::optional<plat::ComPtr<IDDStatusClassSet>>& statusClasses() const { return statusClasses_; }

private:
    std::optional<int32> value_;
    std::optional<std::string> description_, help_;
    std::optional<plat::ComPtr<IDDItemRef>> action_;
    std::optional<plat::ComPtr<IDDClassSet>> functionalClasses_;
    std::optional<plat::ComPtr<IDDStatusClassSet>> statusClasses_;
};

// Reference list with positional Add: (0, 0) appends, (1, 0) inserts first, (0, 1)
// appends as the last entry; anything else is E_INVALIDARG. Also the host's CommandList
// and RelationList.
class ActionList final : public plat::Object<IDDActionList>, public ObjectBase {
public:
    explicit ActionList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDItemRef* ref, int32 before, int32 after) override;
    const std::vector<plat::ComPtr<IDDItemRef>>& items() const { return items_; }
    std::vector<std::string> names() const;  // "?" for an uninitialised reference, "" for Nothing

private:
    std::vector<plat::ComPtr<IDDItemRef>> items_;
};

class IndexList final : public plat::Object<IDDIndexList>, public ObjectBase {
public:
    explicit IndexList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(int16 value) override;
    const std::vector<int16>& values() const { return values_; }

private:
    std::vector<int16> values_;
};

class VarType final : public plat::Object<IDDVarType>, public ObjectBase {
public:
    explicit VarType(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_TypeCode(int32 code) override;
    HRESULT STDMETHODCALLTYPE put_Size(int16 size) override;
    HRESULT STDMETHODCALLTYPE put_ScalingFactor(const VARIANT* factor) override;
    HRESULT STDMETHODCALLTYPE put_DisplayFormat(BSTR format) override;
    HRESULT STDMETHODCALLTYPE put_EditFormat(BSTR format) override;
    HRESULT STDMETHODCALLTYPE put_ArithmeticOption(int16 option) override;
    HRESULT STDMETHODCALLTYPE put_MinValue(int32 index, const VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE put_MaxValue(int32 index, const VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE put_MaxEnumValue(int32 value) override;
    HRESULT STDMETHODCALLTYPE put_MaxBitMask(int32 mask) override;
    HRESULT STDMETHODCALLTYPE AddEnumValue(int32 value, IDDEnumValue* item) override;
    HRESULT STDMETHODCALLTYPE AddBitEnumValue(int32 mask, IDDBitEnumValue* item) override;
    HRESULT STDMETHODCALLTYPE EnumValue(int32 value, IDDEnumValue** item) override;
    HRESULT STDMETHODCALLTYPE putref_IndexedArray(IDDItemArray* array) override;
    HRESULT STDMETHODCALLTYPE get_IndexedArray(IDDItemArray** array) override;
    HRESULT STDMETHODCALLTYPE putref_IndexList(IDDIndexList* list) override;
    HRESULT STDMETHODCALLTYPE get_IndexList(IDDIndexList** list) override;

    // True once any member was written or any value added.
    bool touched() const { return touched_; }
    std::optional<int32> typeCode() const { return typeCode_; }
    std::optional<int16> size() const { return size_; }
    const std::optional<plat::Variant>& scalingFactor() const { return scalingFactor_; }
    const std::optional<std::string>& displayFormat() const { return displayFormat_; }
    const std::optional<std::string>& editFormat() const { return editFormat_; }
    std::optional<int16> arithmeticOption() const { return arithmeticOption_; }
    const std::map<int32, plat::Variant>& minValues() const { return min_; }  // by index
    const std::map<int32, plat::Variant>& maxValues() const { return max_; }
    std::optional<int32> maxEnumValue() const { return maxEnumValue_; }
    std::optional<int32> maxBitMask() const { return maxBitMask_; }
    // (value given to AddEnumValue, item), in the order added.
    const std::vector<std::pair<int32, plat::ComPtr<IDDEnumValue>>>& enums() const { return enums_; }
    const std::vector<std::pair<int32, plat::ComPtr<IDDBitEnumValue>>>& bits() const { return bits_; }
    const std::optional<plat::ComPtr<IDDItemArray>>& indexedArray() const { return indexedArray_; }
    const std::optional<plat::ComPtr<IDDIndexList>>& indexList() const { return indexList_; }

private:
    bool touched_ = false;
    std::optional<int32> typeCode_;
    std::optional<int16> size_;
    std::optional<plat::Variant> scalingFactor_;
    std::optional<std::string> displayFormat_, editFormat_;
    std::optional<int16> arithmeticOption_;
    std::map<int32, plat::Variant> min_, max_;
    std::optional<int32> maxEnumValue_, maxBitMask_;
    std::vector<std::pair<int32, plat::ComPtr<IDDEnumValue>>> enums_;
    std::vector<std::pair<int32, plat::ComPtr<IDDBitEnumValue>>> bits_;
    std::optional<plat::ComPtr<IDDItemArray>> indexedArray_;
    std::optional<plat::ComPtr<IDDIndexList>> indexList_;
};

class Variable final : public ItemObject<IDDVariable> {
public:
    // A fresh variable: an empty type object on TypeInfo, an empty class set on Classes,
    // validity true.
    explicit Variable(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Label(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_Classes(IDDClassSet** classes) override;
    HRESULT STDMETHODCALLTYPE put_Handling(int32 index, VARIANT_BOOL flag) override;
    HRESULT STDMETHODCALLTYPE put_ConstantUnit(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_TypeInfo(IDDVarType** type) override;
    HRESULT STDMETHODCALLTYPE putref_TypeInfo(IDDVarType* type) override;
    HRESULT STDMETHODCALLTYPE putref_PreEditActions(IDDActionList* list) override;
    HRESULT STDMETHODCALLTYPE putref_PostEditActions(IDDActionList* list) override;
    HRESULT STDMETHODCALLTYPE putref_PostReadActions(IDDActionList* list) override;
    HRESULT STDMETHODCALLTYPE putref_PostWriteActions(IDDActionList* list) override;
    HRESULT STDMETHODCALLTYPE put_Validity(VARIANT_BOOL valid) override;
    HRESULT STDMETHODCALLTYPE get_Validity(VARIANT_BOOL* valid) override;
    // The host's current value for the variable's reference name; Empty when none.
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override;

    const std::optional<std::string>& label() const { return label_; }
    const std::optional<std::string>& help() const { return help_; }
    const std::optional<std::string>& constantUnit() const { return constantUnit_; }
    IDDClassSet* classes() const { return classes_.Get(); }
    const FlagSet& handling() const { return handling_; }  // index 0 write, 1 read
    // The current type object (nullptr when Nothing was written); typeReplaced() tells
    // whether the component wrote TypeInfo.
    IDDVarType* typeInfo() const { return type_.Get(); }
    bool typeReplaced() const { return typeReplaced_; }
    const std::optional<plat::ComPtr<IDDActionList>>& preEditActions() const { return preEdit_; }
    const std::optional<plat::ComPtr<IDDActionList>>& postEditActions() const { return postEdit_; }
    const std::optional<plat::ComPtr<IDDActionList>>& postReadActions() const { return postRead_; }
    const std::optional<plat::ComPtr<IDDActionList>>& postWriteActions() const { return postWrite_; }
    bool validity() const { return validity_; }
    std::optional<bool> validityWritten() const { return validityWritten_; }
    void SetValidity(bool valid) { validity_ = valid; }  // not logged, not "written"

private:
    HRESULT PutActions(const char* member, std::optional<plat::ComPtr<IDDActionList>>& slot, IDDActionList* list);
    std::optional<std::string> label_, help_, constantUnit_;
    plat::ComPtr<IDDClassSet> classes_;
    FlagSet handling_;
    plat::ComPtr<IDDVarType> type_;
    bool typeReplaced_ = false;
    std::optional<plat::ComPtr<IDDActionList>> preEdit_, postEdit_, postRead_, postWrite_;
    bool validity_ = true;
    std::optional<bool> validityWritten_;
};

class DataItem final : public plat::Object<IDDDataItem>, public ObjectBase {
public:
    explicit DataItem(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_ItemType(int32 type) override;
    HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE put_Mask(int32 mask) override;
    HRESULT STDMETHODCALLTYPE put_IsInfo(VARIANT_BOOL flag) override;
    HRESULT STDMETHODCALLTYPE put_IsIndex(VARIANT_BOOL flag) override;
    HRESULT STDMETHODCALLTYPE put_Constant(const VARIANT* value) override;

    std::optional<int32> itemType() const { return itemType_; }
    const std::optional<plat::ComPtr<IDDItemRef>>& reference() const { return reference_; }
    std::optional<int32> mask() const { return mask_; }
    std::optional<bool> isInfo() const { return isInfo_; }
    std::optional<bool> isIndex() const { return isIndex_; }
    const std::optional<plat::Variant>& constant() const { return constant_; }
    IDDItemRef* NamingRef() const override { return reference_ ? reference_->Get() : nullptr; }

private:
    std::optional<int32> itemType_, mask_;
    std::optional<plat::ComPtr<IDDItemRef>> reference_;
    std::optional<bool> isInfo_, isIndex_;
    std::optional<plat::Variant> constant_;
};

class DataItemList final : public plat::Object<IDDDataItemList>, public ObjectBase {
public:
    explicit DataItemList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDDataItem* item, int32 before, int32 after) override;
    const std::vector<plat::ComPtr<IDDDataItem>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDDataItem>> items_;
};

class Transaction final : public plat::Object<IDDTransaction>, public ObjectBase {
public:
    explicit Transaction(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Number(int32 number) override;
    HRESULT STDMETHODCALLTYPE putref_Request(IDDDataItemList* list) override;
    HRESULT STDMETHODCALLTYPE get_Request(IDDDataItemList** list) override;
    HRESULT STDMETHODCALLTYPE putref_Reply(IDDDataItemList* list) override;
    HRESULT STDMETHODCALLTYPE get_Reply(IDDDataItemList** list) override;

    std::optional<int32> number() const { return number_; }
    const std::optional<plat::ComPtr<IDDDataItemList>>& request() const { return request_; }
    const std::optional<plat::ComPtr<IDDDataItemList>>& reply() const { return reply_; }

private:
    std::optional<int32> number_;
    std::optional<plat::ComPtr<IDDDataItemList>> request_, reply_;
};

class TransactionList final : public plat::Object<IDDTransactionList>, public ObjectBase {
public:
    explicit TransactionList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDTransaction* transaction) override;
    const std::vector<plat::ComPtr<IDDTransaction>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDTransaction>> items_;
};

class ResponseCode final : public plat::Object<IDDResponseCode>, public ObjectBase {
public:
    explicit ResponseCode(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Value(int32 value) override;
    HRESULT STDMETHODCALLTYPE put_Type(int32 type) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;

    std::optional<int32> value() const { return value_; }
    std::optional<int32> type() const { return type_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::string>& help() const { return help_; }

private:
    std::optional<int32> value_, type_;
    std::optional<std::string> description_, help_;
};

class ResponseCodeList final : public plat::Object<IDDResponseCodeList>, public ObjectBase {
public:
    explicit ResponseCodeList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDResponseCode* code) override;
    const std::vector<plat::ComPtr<IDDResponseCode>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDResponseCode>> items_;
};

class Command final : public ItemObject<IDDCommand> {
public:
    // A fresh command has an empty transaction list on Transactions.
    explicit Command(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Number(int32 number) override;
    HRESULT STDMETHODCALLTYPE put_Operation(int32 operation) override;
    HRESULT STDMETHODCALLTYPE get_Transactions(IDDTransactionList** list) override;
    HRESULT STDMETHODCALLTYPE putref_ResponseCodes(IDDResponseCodeList* list) override;
    HRESULT STDMETHODCALLTYPE get_ResponseCodes(IDDResponseCodeList** list) override;

    std::optional<int32> number() const { return number_; }
    std::optional<int32> operation() const { return operation_; }
    IDDTransactionList* transactions() const { return transactions_.Get(); }
    const std::optional<plat::ComPtr<IDDResponseCodeList>>& responseCodes() const { return responseCodes_; }

private:
    std::optional<int32> number_, operation_;
    plat::ComPtr<IDDTransactionList> transactions_;
    std::optional<plat::ComPtr<IDDResponseCodeList>> responseCodes_;
};

class MenuItem final : public plat::Object<IDDMenuItem>, public ObjectBase {
public:
    explicit MenuItem(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE SetQualifier(int32 code, VARIANT_BOOL flag) override;

    const std::optional<plat::ComPtr<IDDItemRef>>& reference() const { return reference_; }
    const FlagSet& qualifiers() const { return qualifiers_; }
    IDDItemRef* NamingRef() const override { return reference_ ? reference_->Get() : nullptr; }

private:
    std::optional<plat::ComPtr<IDDItemRef>> reference_;
    FlagSet qualifiers_;
};

class MenuItemList final : public plat::Object<IDDMenuItemList>, public ObjectBase {
public:
    explicit MenuItemList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDMenuItem* entry, int32 before, int32 after) override;
    const std::vector<plat::ComPtr<IDDMenuItem>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDMenuItem>> items_;
};

class Menu final : public ItemObject<IDDMenu> {
public:
    explicit Menu(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Label(BSTR text) override;
    HRESULT STDMETHODCALLTYPE putref_Items(IDDMenuItemList* list) override;
    HRESULT STDMETHODCALLTYPE get_Items(IDDMenuItemList** list) override;

    const std::optional<std::string>& label() const { return label_; }
    const std::optional<plat::ComPtr<IDDMenuItemList>>& items() const { return items_; }

private:
    std::optional<std::string> label_;
    std::optional<plat::ComPtr<IDDMenuItemList>> items_;
};

class RefList final : public plat::Object<IDDRefList>, public ObjectBase {
public:
    explicit RefList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDItemRef* ref) override;
    const std::vector<plat::ComPtr<IDDItemRef>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDItemRef>> items_;
};

class RefreshRelation final : public ItemObject<IDDRefreshRelation> {
public:
    explicit RefreshRelation(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE putref_UpdateItems(IDDRefList* list) override;
    HRESULT STDMETHODCALLTYPE get_UpdateItems(IDDRefList** list) override;
    HRESULT STDMETHODCALLTYPE putref_WatchItems(IDDRefList* list) override;
    HRESULT STDMETHODCALLTYPE get_WatchItems(IDDRefList** list) override;

    const std::optional<plat::ComPtr<IDDRefList>>& updateItems() const { return update_; }
    const std::optional<plat::ComPtr<IDDRefList>>& watchItems() const { return watch_; }

private:
    std::optional<plat::ComPtr<IDDRefList>> update_, watch_;
};

class UnitRelation final : public ItemObject<IDDUnitRelation> {
public:
    explicit UnitRelation(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE putref_UnitVariable(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE putref_Variables(IDDRefList* list) override;
    HRESULT STDMETHODCALLTYPE get_Variables(IDDRefList** list) override;

    const std::optional<plat::ComPtr<IDDItemRef>>& unitVariable() const { return unitVariable_; }
    const std::optional<plat::ComPtr<IDDRefList>>& variables() const { return variables_; }

private:
    std::optional<plat::ComPtr<IDDItemRef>> unitVariable_;
    std::optional<plat::ComPtr<IDDRefList>> variables_;
};

class Element final : public plat::Object<IDDElement>, public ObjectBase {
public:
    explicit Element(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Index(int32 index) override;
    HRESULT STDMETHODCALLTYPE get_Index(int32* index) override;
    HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;

    std::optional<int32> index() const { return index_; }
    const std::optional<plat::ComPtr<IDDItemRef>>& reference() const { return reference_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::string>& help() const { return help_; }
    IDDItemRef* NamingRef() const override { return reference_ ? reference_->Get() : nullptr; }

private:
    std::optional<int32> index_;
    std::optional<plat::ComPtr<IDDItemRef>> reference_;
    std::optional<std::string> description_, help_;
};

class ElementList final : public plat::Object<IDDElementList>, public ObjectBase {
public:
    explicit ElementList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDElement* element, int32 before, int32 after) override;
    HRESULT STDMETHODCALLTYPE get_Count(int32* count) override;
    HRESULT STDMETHODCALLTYPE get_Element(int32 position, IDDElement** element) override;
    const std::vector<plat::ComPtr<IDDElement>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDElement>> items_;
};

class ItemArray final : public ItemObject<IDDItemArray> {
public:
    explicit ItemArray(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE putref_Elements(IDDElementList* list) override;
    HRESULT STDMETHODCALLTYPE get_Elements(IDDElementList** list) override;

    const std::optional<std::string>& description() const { return description_; }
    const std::optional<plat::ComPtr<IDDElementList>>& elements() const { return elements_; }

private:
    std::optional<std::string> description_;
    std::optional<plat::ComPtr<IDDElementList>> elements_;
};

class Member final : public plat::Object<IDDMember>, public ObjectBase {
public:
    explicit Member(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override;
    HRESULT STDMETHODCALLTYPE putref_Reference(IDDItemRef* ref) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;

    const std::optional<std::string>& name() const { return name_; }
    const std::optional<plat::ComPtr<IDDItemRef>>& reference() const { return reference_; }
    const std::optional<std::string>& description() const { return description_; }
    const std::optional<std::string>& help() const { return help_; }
    IDDItemRef* NamingRef() const override { return reference_ ? reference_->Get() : nullptr; }

private:
    std::optional<std::string> name_;
    std::optional<plat::ComPtr<IDDItemRef>> reference_;
    std::optional<std::string> description_, help_;
};

class MemberList final : public plat::Object<IDDMemberList>, public ObjectBase {
public:
    explicit MemberList(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE Add(IDDMember* member) override;
    const std::vector<plat::ComPtr<IDDMember>>& items() const { return items_; }

private:
    std::vector<plat::ComPtr<IDDMember>> items_;
};

class Collection final : public ItemObject<IDDCollection> {
public:
    explicit Collection(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Label(BSTR text) override;
    HRESULT STDMETHODCALLTYPE putref_Members(IDDMemberList* list) override;
    HRESULT STDMETHODCALLTYPE get_Members(IDDMemberList** list) override;

    const std::optional<std::string>& label() const { return label_; }
    const std::optional<plat::ComPtr<IDDMemberList>>& members() const { return members_; }

private:
    std::optional<std::string> label_;
    std::optional<plat::ComPtr<IDDMemberList>> members_;
};

class Method final : public ItemObject<IDDMethod> {
public:
    // A fresh method has an empty class set on Classes and validity true.
    explicit Method(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE put_Label(BSTR text) override;
    HRESULT STDMETHODCALLTYPE put_Help(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_Classes(IDDMethodClassSet** classes) override;
    HRESULT STDMETHODCALLTYPE put_Validity(VARIANT_BOOL valid) override;
    HRESULT STDMETHODCALLTYPE get_Validity(VARIANT_BOOL* valid) override;

    const std::optional<std::string>& label() const { return label_; }
    const std::optional<std::string>& help() const { return help_; }
    IDDMethodClassSet* classes() const { return classes_.Get(); }
    bool validity() const { return validity_; }
    std::optional<bool> validityWritten() const { return validityWritten_; }
    void SetValidity(bool valid) { validity_ = valid; }

private:
    std::optional<std::string> label_, help_;
    plat::ComPtr<IDDMethodClassSet> classes_;
    bool validity_ = true;
    std::optional<bool> validityWritten_;
};

// A character-array local of a method body: a byte buffer. SetSize resizes (new bytes are
// 0); Text reads up to the first 0 byte; writing Text stores the bytes and a 0 after them,
// growing the buffer when the text does not fit; Element(i) outside the buffer fails with
// E_INVALIDARG.
class CharArray final : public plat::Object<IDDCharArray>, public ObjectBase {
public:
    explicit CharArray(std::shared_ptr<Session> s);
    HRESULT STDMETHODCALLTYPE SetSize(int32 count) override;
    HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE put_Text(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_Element(int32 index, std::uint8_t* byte) override;
    HRESULT STDMETHODCALLTYPE put_Element(int32 index, std::uint8_t byte) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string text() const;
    void SetByte(std::size_t index, std::uint8_t byte);  // not logged; grows when needed

private:
    std::vector<std::uint8_t> bytes_;
};

// Convenience views for tests and the dump (nothing is logged).
// Names of the references in a reference list; "" for a Nothing entry, "?" uninitialised.
std::vector<std::string> RefNames(IDDActionList* list);
std::vector<std::string> RefNames(IDDRefList* list);

}  // namespace hostkit
