// The generic variable writer: turns one catalogue entry into host calls, group by
// group: validity, classes, handling, label/help/constant unit, type, action lists.
#include "core/condition.h"
#include "core/conditions.h"
#include "variables/catalogue.h"
#include "variables/variables.h"
#include "variables/writer.h"

namespace dd::vars {

namespace {
// Condition texts are evaluated against the host item context by Evaluate. The write-protect,
// communication-status and header-state texts select the host access in WriteHandling.
constexpr const char* kWriteProtected = "write_protect != 0";
constexpr const char* kLastCommunicationFailed = "__DDC__LASTCOMMUNICATIONSTATUS != 0";
constexpr const char* kHeaderStateZero = "header_state = 0";
// The four condition texts that WriteHandling may evaluate. They are exposed unchanged through
// HandlingConditions, in this order.
constexpr const char* kHandlingConditions[] = {cond::kServiceAccess, kWriteProtected, kLastCommunicationFailed,
                                               kHeaderStateZero};

// Only these three types receive the scaling, format and min/max defaults in WriteType. Enum,
// BitEnum and the other types skip them.
bool IsArithmetic(Type t) { return t == Type::Float || t == Type::Integer || t == Type::Unsigned; }
}  // namespace

// Every condition in this writer goes through the call context captured at construction, so custom
// procedures see the same evaluation as the built-in groups.
bool Writer::Condition(const char* text) const { return Evaluate(ctx_, text); }

// Only ValidIf returns the condition as is. ValidUnless and InvalidIf both return its negation,
// matching the final value WriteValidity leaves. For example, InvalidIf with a true condition
// gives false both here and on the host.
bool Writer::ValidityHolds() {
    const bool r = Condition(def_.validity.condition);
    return def_.validity.form == ValidityForm::ValidIf ? r : !r;
}

void Writer::WriteValidity() {
    if (def_.validity.form == ValidityForm::None) return;
    // Validity is first forced to true so that InvalidIf, which writes only when its condition is
    // true, otherwise leaves the variable valid rather than keeping an earlier state.
    RequireObject();
    Check(obj_->put_Validity(VARIANT_TRUE), "Variable.Validity");
    const bool r = Condition(def_.validity.condition);
    switch (def_.validity.form) {
        case ValidityForm::ValidIf: Check(obj_->put_Validity(VBool(r)), "Variable.Validity"); break;
        case ValidityForm::ValidUnless: Check(obj_->put_Validity(VBool(!r)), "Variable.Validity"); break;
        case ValidityForm::InvalidIf:
            if (r) Check(obj_->put_Validity(VARIANT_FALSE), "Variable.Validity");
            break;
        case ValidityForm::None: break;
    }
}

// Reports through plat::NotSet when no host object was given. Every later write dereferences obj_
// without its own check.
void Writer::RequireObject() const {
    if (!obj_) plat::NotSet("variable object");
}

void Writer::WriteAll() {
    // The group order matters. WriteType must run before anything that uses type_, and
    // type_custom, values_custom and label_custom procedures run inside their groups after the
    // earlier groups are written.
    RequireObject();
    WriteValidity();
    WriteClasses();
    WriteHandling();
    WriteTexts();
    WriteType();
    WriteActions();
}

void Writer::WriteClasses() {
    ComPtr<IDDClassSet> classes;
    Check(obj_->get_Classes(classes.Put()), "Variable.Classes");
    Used(classes, "class set");
    // Codes 0 to 12 are all cleared first, so classes set earlier on the host object do not
    // survive.
    for (int code = 0; code <= 12; ++code) Check(classes->SetClass(code, VARIANT_FALSE), "ClassSet.SetClass");
    Codes codes = def_.classes.codes;
    // With whenValid set and validity failing, the listed codes are replaced by class 12 alone.
    // For example, codes {3, 5} on an invalid variable end up with only 12 set.
    if (def_.classes.whenValid && !ValidityHolds()) codes = Codes{12};
    for (auto code : codes.list()) Check(classes->SetClass(code, VARIANT_TRUE), "ClassSet.SetClass");
}

void Writer::WriteHandling() {
    if (def_.handling == Handling::NotSet) return;
    // Index 0 is write access and index 1 is read access, per the lambdas below. Both are cleared
    // so each case only adds what it grants.
    Check(obj_->put_Handling(0, VARIANT_FALSE), "Variable.Handling");
    Check(obj_->put_Handling(1, VARIANT_FALSE), "Variable.Handling");
    auto read = [&] { Check(obj_->put_Handling(1, VARIANT_TRUE), "Variable.Handling"); };
    auto write = [&] { Check(obj_->put_Handling(0, VARIANT_TRUE), "Variable.Handling"); };
    switch (def_.handling) {
        case Handling::Read: read(); break;
        case Handling::Write: write(); break;
        case Handling::ReadWrite: read(); write(); break;
        case Handling::ServiceLock:
            // ServiceLock always grants read and adds write only while the service access
            // condition holds.
            if (Condition(cond::kServiceAccess)) { read(); write(); } else { read(); }
            break;
        case Handling::WriteProtect:
            // WriteProtect grants read always and write only while write_protect is 0.
            if (Condition(kWriteProtected)) { read(); } else { read(); write(); }
            break;
        case Handling::HeaderStatus:
            // A failed last communication leaves the status editable; otherwise the
            // working value decides between write only (0) and read only.
            if (Condition(kLastCommunicationFailed)) {
                read();
                write();
            } else if (Condition(kHeaderStateZero)) {
                write();
            } else {
                read();
            }
            break;
        case Handling::NotSet: break;
    }
}

// Public so label_custom procedures can write a computed label through the same conversion.
void Writer::Label(std::string_view text) { Check(obj_->put_Label(Bstr(text).get()), "Variable.Label"); }

void Writer::WriteTexts() {
    // A custom label procedure takes precedence over the static label. Null help or constant unit
    // texts are simply not written.
    if (def_.label_custom) def_.label_custom(*this);
    else if (def_.label) Label(def_.label);
    if (def_.help) Check(obj_->put_Help(Bstr(def_.help).get()), "Variable.Help");
    if (def_.constantUnit) Check(obj_->put_ConstantUnit(Bstr(def_.constantUnit).get()), "Variable.ConstantUnit");
}

void Writer::WriteType() {
    // Float and Integer get a newly created type object that replaces the host's. Every other type
    // edits the type object the host already holds.
    if (def_.type == Type::Float || def_.type == Type::Integer) {
        auto fresh = New<IDDVarType>(CLSID_DDVarType);
        Check(obj_->putref_TypeInfo(fresh.Get()), "Variable.TypeInfo");
        type_ = fresh;
    } else {
        Check(obj_->get_TypeInfo(type_.Put()), "Variable.TypeInfo");
        Used(type_, "type object");
    }
    Check(type_->put_TypeCode(static_cast<int32>(def_.type)), "VarType.TypeCode");
    // Float never gets a size written.
    if (def_.type != Type::Float) Check(type_->put_Size(def_.size), "VarType.Size");
    // The custom procedure runs before the arithmetic defaults below. For arithmetic types, any
    // scaling factor, format or arithmetic option it writes is overwritten.
    if (def_.type_custom) def_.type_custom(*this);
    if (IsArithmetic(def_.type)) {
        // Defaults are a scaling factor of 1, %G formats and option 0. WriteFormats and the
        // entry's own scaling, min and max then override them where present.
        Check(type_->put_ScalingFactor(&Variant::I2(1).raw()), "VarType.ScalingFactor");
        Check(type_->put_DisplayFormat(Bstr("%G").get()), "VarType.DisplayFormat");
        Check(type_->put_EditFormat(Bstr("%G").get()), "VarType.EditFormat");
        Check(type_->put_ArithmeticOption(0), "VarType.ArithmeticOption");
        WriteFormats();
        if (def_.scaling.present()) Check(type_->put_ScalingFactor(&def_.scaling.variant().raw()), "VarType.ScalingFactor");
        if (def_.min.present()) Check(type_->put_MinValue(0, &def_.min.variant().raw()), "VarType.MinValue");
        if (def_.max.present()) Check(type_->put_MaxValue(0, &def_.max.variant().raw()), "VarType.MaxValue");
    }
    if (def_.type == Type::Enum) {
        // A negative maxCode means no maximum is written. WriteBits uses the same rule for the bit
        // mask.
        if (def_.maxCode >= 0) Check(type_->put_MaxEnumValue(def_.maxCode), "VarType.MaxEnumValue");
        if (def_.values_custom) def_.values_custom(*this);
        else Values(def_.values);
    }
    if (def_.type == Type::BitEnum) WriteBits();
}

void Writer::WriteFormats() {
    const char* display = def_.display;
    const char* edit = def_.edit;
    // The first choice whose condition is absent or true wins, and both of its formats replace the
    // entry's defaults. For example, with choices {when x} and {no when} and x false, the second
    // applies. A null format keeps the %G default.
    for (const auto& choice : def_.formats) {
        if (!choice.when || Condition(choice.when)) {
            display = choice.display;
            edit = choice.edit;
            break;
        }
    }
    if (display) Check(type_->put_DisplayFormat(Bstr(display).get()), "VarType.DisplayFormat");
    if (edit) Check(type_->put_EditFormat(Bstr(edit).get()), "VarType.EditFormat");
}

void Writer::Values(std::span<const EnumDef> values) {
    for (const auto& e : values) {
        // Entries whose condition is false are skipped. The others are added in span order.
        if (e.when && !Condition(e.when)) continue;
        Value(e);
    }
}

void Writer::Value(const EnumDef& e) {
    auto item = New<IDDEnumValue>(CLSID_DDEnumValue);
    Check(item->put_Value(e.value), "EnumValue.Value");
    if (e.copyFrom) {
        // The text lives in the code table: its entry for the same value, looked up anew.
        Check(item->put_Description(CopiedDescription(e.copyFrom, e.value).get()), "EnumValue.Description");
        // Copied entries always get an empty help text.
        Check(item->put_Help(Bstr("").get()), "EnumValue.Help");
    } else {
        Check(item->put_Description(Bstr(e.description).get()), "EnumValue.Description");
        Check(item->put_Help(Bstr(e.help).get()), "EnumValue.Help");
    }
    // The entry is registered under its own value.
    Check(type_->AddEnumValue(e.value, item.Get()), "VarType.AddEnumValue");
}

// The text of a code table's entry for a value, through the whole lookup chain, anew for
// every value. The table must have been computed before, or its entry is missing.
Bstr Writer::CopiedDescription(const char* table_name, std::int32_t value) {
    // Each link of the chain is passed through Used, with a name for reporting, before it is
    // dereferenced.
    auto table = LookupVariable(ctx_, table_name);
    ComPtr<IDDItem> view;
    Check(Used(table, table_name)->get_Item(view.Put()), "Variable.Item");
    ComPtr<IDDVariable> var;
    Check(Used(view, "item view")->get_AsVariable(var.Put()), "Item.AsVariable");
    ComPtr<IDDVarType> type;
    Check(Used(var, "variable view")->get_TypeInfo(type.Put()), "Variable.TypeInfo");
    ComPtr<IDDEnumValue> entry;
    Check(Used(type, "type object")->EnumValue(value, entry.Put()), "VarType.EnumValue");
    Bstr text;
    Check(Used(entry, "enumeration entry")->get_Description(text.put()), "EnumValue.Description");
    return text;
}

void Writer::WriteBits() {
    if (def_.maxCode >= 0) Check(type_->put_MaxBitMask(def_.maxCode), "VarType.MaxBitMask");
    // The mask serves both as the bit's value and as the lookup key for a copied description.
    for (const auto& b : def_.bits) {
        auto bit = New<IDDBitEnumValue>(CLSID_DDBitEnumValue);
        Check(bit->put_Value(b.mask), "BitEnumValue.Value");
        if (b.copyFrom) {
            Check(bit->put_Description(CopiedDescription(b.copyFrom, b.mask).get()), "BitEnumValue.Description");
        } else {
            Check(bit->put_Description(Bstr(b.description).get()), "BitEnumValue.Description");
        }
        // Help is always empty and functional classes are always cleared for bits.
        Check(bit->put_Help(Bstr("").get()), "BitEnumValue.Help");
        if (b.action) {
            auto ref = NewRef(b.action, kKindMethod);
            Check(bit->putref_Action(ref.Get()), "BitEnumValue.Action");
        } else {
            Check(bit->putref_Action(nullptr), "BitEnumValue.Action");
        }
        Check(bit->putref_FunctionalClasses(nullptr), "BitEnumValue.FunctionalClasses");
        if (b.hasStatus) {
            auto status = New<IDDStatusClassSet>(CLSID_DDStatusClassSet);
            // The status class set is attached to the bit, and an empty output class list to the
            // set, before any class or output is added.
            Check(bit->putref_StatusClasses(status.Get()), "BitEnumValue.StatusClasses");
            auto outputs = New<IDDOutputClassList>(CLSID_DDOutputClassList);
            Check(status->putref_OutputClasses(outputs.Get()), "StatusClassSet.OutputClasses");
            for (auto code : b.status.list()) Check(status->SetClass(code, VARIANT_TRUE), "StatusClassSet.SetClass");
            for (const auto& oc : b.outputs) {
                auto out = New<IDDOutputClass>(CLSID_DDOutputClass);
                Check(out->put_Kind(oc.kind), "OutputClass.Kind");
                Check(out->SetFlag(0, VBool(oc.manual)), "OutputClass.SetFlag");
                Check(out->SetFlag(1, VBool(oc.bad)), "OutputClass.SetFlag");
                ComPtr<IDDOutputClassList> list;
                // The list is fetched back from the status set for each output class rather than
                // reusing the local outputs pointer.
                Check(status->get_OutputClasses(list.Put()), "StatusClassSet.OutputClasses");
                Check(Used(list, "output class list")->Add(out.Get()), "OutputClassList.Add");
            }
        } else {
            Check(bit->putref_StatusClasses(nullptr), "BitEnumValue.StatusClasses");
        }
        Check(type_->AddBitEnumValue(b.mask, bit.Get()), "VarType.AddBitEnumValue");
    }
}

void Writer::WriteActionList(const char* const (&methods)[2], HRESULT (STDMETHODCALLTYPE IDDVariable::*put)(IDDActionList*),
                             const char* what) {
    // A null first method means no list is created, and the host's existing list is left
    // untouched. A null second method ends the loop after one entry.
    if (!methods[0]) return;
    auto list = New<IDDActionList>(CLSID_DDActionList);
    for (const char* m : methods) {
        if (!m) break;
        auto ref = NewRef(m, kKindMethod);
        // Before = 1: each method becomes the new first entry.
        Check(list->Add(ref.Get(), 1, 0), "ActionList.Add");
    }
    // The member pointer chooses which of the four host action-list properties receives the list.
    Check((obj_->*put)(list.Get()), what);
}

void Writer::WriteActions() {
    WriteActionList(def_.preEdit, &IDDVariable::putref_PreEditActions, "Variable.PreEditActions");
    WriteActionList(def_.postEdit, &IDDVariable::putref_PostEditActions, "Variable.PostEditActions");
    WriteActionList(def_.postRead, &IDDVariable::putref_PostReadActions, "Variable.PostReadActions");
    WriteActionList(def_.postWrite, &IDDVariable::putref_PostWriteActions, "Variable.PostWriteActions");
}

// Each call builds a temporary Writer, so no state carries over between variables.
void WriteAttributes(const ItemCall& call, const VarDef& def, IDDVariable* obj) { Writer(call, def, obj).WriteAll(); }
void WriteValidity(const ItemCall& call, const VarDef& def, IDDVariable* obj) { Writer(call, def, obj).WriteValidity(); }

// The span points into the static array, so it stays valid for the whole program.
std::span<const char* const> HandlingConditions() { return kHandlingConditions; }

}  // namespace dd::vars
