/*
 * Builds a body's locals from its definitions and fetches the method context from the component
 * model; every other member talks to that context. Prompt members write dictionary-translated text
 * into named buffer locals, hand the host a fresh collection of all locals, read the buffer back
 * and call the matching prompt service. Most host steps end with AbortCheck, which on an abort
 * runs the listed abort methods through RunBody and throws Ended. Prompts need a disp_string1
 * buffer, SelectFromList also needs disp_string2, and Send needs status; a missing one throws
 * E_UNEXPECTED from Named.
 */
#include "methods/body.h"

#include "methods/texts.h"
#include "platform/collection.h"

namespace dd::methods {
namespace {

// Buffer local names the prompt members read and write; they must match the names in the method's
// locals table.
constexpr std::string_view kPromptBuffer = "disp_string1";
constexpr std::string_view kOptionsBuffer = "disp_string2";
constexpr std::string_view kStatusBuffer = "status";

// An empty span goes to the host as a null pointer with count 0.
const int32* IdsData(Ids ids) { return ids.empty() ? nullptr : ids.data(); }
int32 IdsCount(Ids ids) { return static_cast<int32>(ids.size()); }

// Each call makes a new collection, so collections handed over earlier are not altered by later
// steps.
ComPtr<ICollection> NewCollection() {
    ComPtr<ICollection> c;
    Check(PlatCreateCollection(c.Put()), "collection creation");
    return c;
}

void AddKeyed(ICollection* collection, const Variant& value, std::string_view key) {
    // An empty key goes to Add as a null BSTR, which is how the identifier elements are added
    // without keys.
    Check(collection->Add(&value.raw(), key.empty() ? nullptr : Bstr(key).get()), "Collection.Add");
}

}  // namespace

Body::Body(const ItemCall& call, BSTR name, IDDMethod** obj, VARIANT_BOOL* in_abort, std::span<const LocalDef> locals)
    : call_(call), name_(name), obj_(obj), in_abort_(in_abort) {
    // Each definition yields one local in the same order, and HandOverLocals keeps that order.
    // Each local stores a pointer to its definition, so the span's elements must outlive the Body.
    locals_.reserve(locals.size());
    for (const LocalDef& def : locals) {
        Local& local = locals_.emplace_back(Local{&def, {}, 0, {}});
        switch (def.kind) {
            case LocalDef::Kind::Buffer:
                local.buffer = New<IDDCharArray>(CLSID_DDCharArray);
                // A definition's value means the buffer size, the integer's start value or the
                // identifier count. For example, Buffer("disp_string1", 60) gets size 60,
                // Integer("slen1", 60) starts at 60, and IdArray("var_ids", 2) starts as {0, 0}.
                Check(local.buffer->SetSize(def.value), "CharArray.SetSize");
                break;
            case LocalDef::Kind::Integer: local.integer = def.value; break;
            case LocalDef::Kind::Ids: local.ids.assign(static_cast<std::size_t>(def.value), 0); break;
        }
    }
    if (!call_.model) plat::NotSet("component model");
    ComPtr<IUnknown> context;
    // A null obj passes a null method to MethodContext; the name goes through unchanged.
    Check(call_.model->MethodContext(obj_ ? *obj_ : nullptr, name_, context.Put()), "ComponentModel.MethodContext");
    if (!context) plat::NotSet("method context");
    // Both interfaces are required, so a context lacking either one makes the constructor throw
    // before any body step runs.
    if (FAILED(context.As(context_)) || !context_) {
        throw plat::HrError(E_NOINTERFACE, "the method context does not answer to IDDMethodContext");
    }
    if (FAILED(context.As(context2_)) || !context2_) {
        throw plat::HrError(E_NOINTERFACE, "the method context does not answer to IDDMethodContext2");
    }
}

// ---- locals ----

Body::Local& Body::Named(std::string_view name, LocalDef::Kind kind) {
    // Linear search returning the first local whose name and kind both match; the same name under
    // another kind does not count.
    for (Local& local : locals_) {
        if (local.def->name == name && local.def->kind == kind) return local;
    }
    throw plat::HrError(E_UNEXPECTED, "method body has no local " + std::string(name));
}

// Returns a reference, so a body can change the integer in place; the host sees the new value at
// the next HandOverLocals.
int32& Body::Int(std::string_view name) { return Named(name, LocalDef::Kind::Integer).integer; }

std::span<int32> Body::IdArray(std::string_view name) { return Named(name, LocalDef::Kind::Ids).ids; }

IDDCharArray* Body::BufferNamed(std::string_view name) { return Named(name, LocalDef::Kind::Buffer).buffer.Get(); }

// ---- the prompt step ----

void Body::Write(std::string_view buffer, std::string_view text) {
    Bstr translated;
    // The text is translated through the context's dictionary first, and the buffer receives the
    // translation, not the key.
    Check(context_->DictionaryString(Bstr(text).get(), translated.put()), "MethodContext.DictionaryString");
    Check(BufferNamed(buffer)->put_Text(translated.get()), "CharArray.Text");
}

Bstr Body::ReadBack(std::string_view buffer) {
    Bstr text;
    // The prompt passed to the host is what the buffer holds after put_Text, not the translated
    // string itself.
    Check(BufferNamed(buffer)->get_Text(text.put()), "CharArray.Text");
    return text;
}

// A new collection with every local under its name, in table order: buffers as the
// host's objects, integers as their current values, identifier arrays as a collection of
// their elements.
void Body::HandOverLocals() {
    auto all = NewCollection();
    for (const Local& local : locals_) {
        switch (local.def->kind) {
            case LocalDef::Kind::Buffer:
                AddKeyed(all.Get(), Variant::Object(local.buffer.Get()), local.def->name);
                break;
            // Integers go over as their values at this moment, so a later change needs another
            // hand-over to reach the host.
            case LocalDef::Kind::Integer: AddKeyed(all.Get(), Variant::I4(local.integer), local.def->name); break;
            case LocalDef::Kind::Ids: {
                auto elements = NewCollection();
                // Identifier elements are added without keys, in array order.
                for (int32 id : local.ids) AddKeyed(elements.Get(), Variant::I4(id), {});
                AddKeyed(all.Get(), Variant::Object(elements.Get()), local.def->name);
                break;
            }
        }
    }
    Check(context_->SetLocalVariables(all.Get()), "MethodContext.SetLocalVariables");
}

void Body::Acknowledge(std::string_view text, Ids ids) {
    Write(kPromptBuffer, text);
    // Locals are handed over after the buffer write, so the host's copy already holds the new
    // prompt text.
    HandOverLocals();
    Bstr prompt = ReadBack(kPromptBuffer);
    Check(context_->Acknowledge(prompt.get(), IdsData(ids), IdsCount(ids)), "MethodContext.Acknowledge");
    AbortCheck();
}

void Body::Delay(int32 seconds, std::string_view text, Ids ids) {
    Write(kPromptBuffer, text);
    HandOverLocals();
    Bstr prompt = ReadBack(kPromptBuffer);
    Check(context_->Delay(seconds, prompt.get(), IdsData(ids), IdsCount(ids)), "MethodContext.Delay");
    AbortCheck();
}

int32 Body::SelectFromList(std::string_view text, std::string_view options, Ids ids) {
    Write(kPromptBuffer, text);
    Write(kOptionsBuffer, options);
    HandOverLocals();
    Bstr prompt = ReadBack(kPromptBuffer);
    Bstr list = ReadBack(kOptionsBuffer);
    // The returned value is whatever the host writes into choice.
    int32 choice = 0;
    Check(context_->SelectFromList(prompt.get(), IdsData(ids), IdsCount(ids), list.get(), &choice),
          "MethodContext.SelectFromList");
    AbortCheck();
    return choice;
}

void Body::GetDevVarValue(std::string_view text, const BodySite& site, Ids ids) {
    Write(kPromptBuffer, text);
    const std::string variable = AnalogValue(site);
    HandOverLocals();
    Bstr prompt = ReadBack(kPromptBuffer);
    // The resolved variable name goes over as a BSTR together with the prompt and identifiers.
    Check(context_->GetDevVarValue(prompt.get(), IdsData(ids), IdsCount(ids), Bstr(variable).get()),
          "MethodContext.GetDevVarValue");
    AbortCheck();
}

// ---- commands and aborts ----

int32 Body::Send(int32 command) {
    IDDCharArray* status = BufferNamed(kStatusBuffer);
    // The host fills the status buffer; its first byte is read only if the abort check does not
    // throw, and it lies in 0..255.
    Check(context_->Send(command, status), "MethodContext.Send");
    AbortCheck();
    std::uint8_t code = 0;
    Check(status->get_Element(0, &code), "CharArray.Element");
    return code;
}

void Body::DisplayResponseStatus(int32 command, int32 code) {
    Check(context_->DisplayResponseStatus(command, code), "MethodContext.DisplayResponseStatus");
    AbortCheck();
}

void Body::ErrorExit(int32 command, int32 code) {
    DisplayResponseStatus(command, code);
    // A two-second delay with text::kError and no identifiers.
    Delay(2, text::kError);
    ProcessAbort();
}

void Body::ProcessAbort() {
    // If the context reports an abort after this, the check below ends the body; otherwise control
    // returns to the caller.
    Check(context_->ProcessAbort(), "MethodContext.ProcessAbort");
    AbortCheck();
}

int32 Body::VarId(const BodySite& site) {
    const std::string variable = AnalogValue(site);
    int32 id = 0;
    // The variable name is resolved before the context call, so resolution messages come before
    // any abort.
    Check(context_->VarId(Bstr(variable).get(), &id), "MethodContext.VarId");
    AbortCheck();
    return id;
}

void Body::AddAbortMethod(std::string_view name) {
    Check(context_->AddAbortMethod(Bstr(name).get()), "MethodContext.AddAbortMethod");
}

void Body::RemoveAbortMethod(std::string_view name) {
    Check(context_->RemoveAbortMethod(Bstr(name).get()), "MethodContext.RemoveAbortMethod");
}

void Body::Status(std::initializer_list<Setting> settings) {
    // One context call per entry, in list order: a repeated setting is sent again, and an empty
    // list sends nothing.
    for (Setting s : settings) {
        switch (s) {
            case Setting::AA: Check(context_->SetStatusActionA(0), "MethodContext.SetStatusActionA"); break;
            case Setting::AM: Check(context_->SetStatusMaskA(255, 0), "MethodContext.SetStatusMaskA"); break;
            case Setting::BA: Check(context_->SetStatusActionB(0), "MethodContext.SetStatusActionB"); break;
            case Setting::BM: Check(context_->SetStatusMaskB(255, 0), "MethodContext.SetStatusMaskB"); break;
        }
    }
}

// Aborted is read at every check; only a body that does not run as an abort method acts
// on it.
void Body::AbortCheck() {
    VARIANT_BOOL aborted = VARIANT_FALSE;
    Check(context_->get_Aborted(&aborted), "MethodContext.Aborted");
    // A null in_abort pointer counts as not running as an abort method.
    const bool in_abort = in_abort_ && *in_abort_ != VARIANT_FALSE;
    if (aborted == VARIANT_FALSE || in_abort) return;
    // If an abort method throws, that error propagates and Ended is never thrown.
    RunAbortMethods();
    throw Ended{};
}

// Each method of the list, in list order: its catalogue entry taken as a method, then its
// body through the body dispatch with InAbort true.
void Body::RunAbortMethods() {
    ComPtr<ICollection> list;
    Check(context_->get_AbortMethods(list.Put()), "MethodContext.AbortMethods");
    int32 count = 0;
    Check(Used(list, "abort-method list")->Count(&count), "AbortMethods.Count");
    // The list is indexed from 1 through Count.
    for (int32 i = 1; i <= count; ++i) {
        Variant index = Variant::I4(i);
        Variant entry;
        Check(list->Item(&index.raw(), entry.put()), "AbortMethods.Item");
        ComPtr<IDDItemRef> ref;
        // An entry must hold an object that answers to IDDItemRef; anything else reaches NotSet.
        if (entry.type() == VT_UNKNOWN || entry.type() == VT_DISPATCH) {
            ComPtr<IUnknown>::Share(entry.raw().punkVal).As(ref);
        }
        if (!ref) plat::NotSet("abort method reference");
        ComPtr<IDDItemCatalog> items;
        Check(call_.model->get_Items(items.Put()), "ComponentModel.Items");
        ComPtr<IDDItem> item;
        // The catalogue lookup and AsMethod run before the name is matched, so a failing lookup
        // throws even for a name the table lacks.
        Check(Used(items, "item catalogue")->Item(ref.Get(), item.Put()), "Catalog.Item");
        ComPtr<IDDMethod> method;
        Check(Used(item, "abort method")->get_AsMethod(method.Put()), "Item.AsMethod");
        Bstr name;
        Check(ref->get_Name(name.put()), "ItemRef.Name");
        // Each abort method runs with its own in_abort set to true, so its own abort checks return
        // instead of recursing.
        VARIANT_BOOL in_abort = VARIANT_TRUE;
        // Names that MethodKind::Find does not know are skipped.
        if (const MethodDef* def = MethodKind::Find(name.view())) RunBody(call_, *def, name.get(), obj_, &in_abort);
    }
}

// ---- values ----

std::string Body::AnalogValue(const BodySite& site) {
    // Always index 1 of dynamic_variables, resolved again on each call.
    return GuardedMemberName(call_, "dynamic_variables", ArrayIndex::Constant(1), "ANALOG_VALUE", site);
}

void Body::AssignFloat(const BodySite& site, double value) {
    const std::string variable = AnalogValue(site);
    // Unlike most value setters, VarId and the prompts, AssignFloat runs no abort check afterward.
    Check(context_->AssignFloat(Bstr(variable).get(), value), "MethodContext.AssignFloat");
}

void Body::AssignInt(std::string_view name, int32 value) {
    Check(context_->AssignInt(Bstr(name).get(), value), "MethodContext.AssignInt");
}

void Body::AssignIntVar(std::string_view name, int32 value) {
    Check(context_->AssignIntVar(Bstr(name).get(), value), "MethodContext.AssignIntVar");
}

void Body::AssignVar(std::string_view destination, std::string_view source) {
    Check(context_->AssignVar(Bstr(destination).get(), Bstr(source).get()), "MethodContext.AssignVar");
}

int32 Body::IntValue(std::string_view name) {
    int32 value = 0;
    Check(context_->IntValue(Bstr(name).get(), &value), "MethodContext.IntValue");
    return value;
}

int32 Body::VarValue(std::string_view name) {
    int32 value = 0;
    Check(context_->VarValue(Bstr(name).get(), &value), "MethodContext.VarValue");
    return value;
}

Variant Body::ActionValue() {
    Variant value;
    Check(context_->get_ActionValue(value.put()), "MethodContext.ActionValue");
    return value;
}

void Body::SetActionValue(const Variant& value) {
    Check(context_->SetActionValue(&value.raw()), "MethodContext.SetActionValue");
}

void Body::SaveValues() { Check(context_->SaveValues(), "MethodContext.SaveValues"); }

}  // namespace dd::methods
