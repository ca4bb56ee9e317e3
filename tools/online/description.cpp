// The description seen from the wire.
#include "tools/online/description.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "hostkit/component.h"
#include "hostkit/layout.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "platform/library.h"
#include "tools/session/language.h"
#include "tools/session/names.h"

namespace ddonline {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

namespace {

// Builds the message "WHAT NAME failed: 0xXXXXXXXX" and adds the error description the platform
// reports, when there is one. For example, ("ComputeVarAttrs", "x", 0x80004005) gives
// "ComputeVarAttrs x failed: 0x80004005". Call it right after the failing call, because it reads
// whatever error info is current at that moment.
std::string Fail(const char* what, const std::string& name, HRESULT hr) {
    const plat::ErrorInfo info = plat::GetErrorInfo();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return std::string(what) + " " + name + " failed: " + code + (info.description.empty() ? "" : " " + info.description);
}

// Hands a fresh object to a call that takes it by reference and keeps what comes back.
template <class I, class F>
ComPtr<I> ByRef(ComPtr<I> object, F&& call, HRESULT& hr) {
    // Ownership of the fresh object moves to a raw slot that the call may replace. Whatever the
    // slot holds afterwards is adopted again, so neither object leaks. The call's own result is
    // preferred; without one, the object left in the slot is returned instead. `hr` receives the
    // call's code, unchecked.
    I* slot = object.Detach();
    ComPtr<I> result;
    hr = call(&slot, result.Put());
    ComPtr<I> left = ComPtr<I>::Adopt(slot);
    return result ? result : left;
}

// Only these variant kinds count as numbers: booleans give 1 or 0, and every other kind gives
// nullopt. Min and max limits of other kinds are therefore simply absent.
std::optional<double> Number(const Variant& v) {
    const VARIANT& r = v.raw();
    switch (r.vt) {
        case VT_I1: return r.cVal;
        case VT_UI1: return r.bVal;
        case VT_I2: return r.iVal;
        case VT_I4: return r.lVal;
        case VT_R4: return r.fltVal;
        case VT_R8: return r.dblVal;
        case VT_BOOL: return r.boolVal != VARIANT_FALSE ? 1 : 0;
        default: return std::nullopt;
    }
}

// Returns "" for an absent or null reference and for a reference whose name cannot be resolved.
std::string RefNameOf(const std::optional<ComPtr<IDDItemRef>>& ref) {
    if (!ref || !*ref) return "";
    return hostkit::RefName(ref->Get()).value_or("");
}

// Gives one entry per reference, with "" where a name cannot be resolved. A list that is not the
// host kit's own implementation yields nothing.
std::vector<std::string> RefNames(const std::optional<ComPtr<IDDRefList>>& list) {
    std::vector<std::string> out;
    if (!list || !*list) return out;
    if (auto* impl = hostkit::Impl<hostkit::RefList>(*list)) {
        for (const auto& r : impl->items()) out.push_back(hostkit::RefName(r.Get()).value_or(""));
    }
    return out;
}

// The diagnostics an operation of the description reports are that operation's: handed
// on (CommandInfo) or dropped when it ends, never left in the host, which may serve a
// simulator or a watch for as long as they run. Earlier ones, the host's user's, stay.
class OwnDiagnostics {
public:
    // Records how many diagnostics the host already holds. The destructor takes away and drops
    // every diagnostic added after that point, while earlier ones stay in the host.
    explicit OwnDiagnostics(hostkit::Host& host) : host_(host), first_(host.diagnostics().size()) {}
    // Swallows everything, because a destructor that throws during unwinding would terminate the
    // program.
    ~OwnDiagnostics() {
        try {
            host_.TakeDiagnostics(first_);
        } catch (...) {
        }
    }
    OwnDiagnostics(const OwnDiagnostics&) = delete;
    OwnDiagnostics& operator=(const OwnDiagnostics&) = delete;
    // Hands over the diagnostics gathered so far. The destructor then drops only those added after
    // the call.
    std::vector<std::string> Take() { return host_.TakeDiagnostics(first_); }

private:
    hostkit::Host& host_;
    std::size_t first_;
};

}  // namespace

// Returns the first enumeration entry with this value, or "" when none has it.
std::string VariableInfo::EnumName(std::int64_t value) const {
    for (const auto& e : enums) {
        if (e.value == value) return e.text;
    }
    return "";
}

bool VariableInfo::HasEnum(std::int64_t value) const {
    for (const auto& e : enums) {
        if (e.value == value) return true;
    }
    return false;
}

// Matches without regard to letter case (byte by byte, through tolower), so "off" finds "OFF". The
// first matching entry wins.
std::optional<std::int64_t> VariableInfo::EnumValue(const std::string& text) const {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& e : enums) {
        if (lower(e.text) == lower(text)) return e.value;
    }
    return std::nullopt;
}

// The pointer is into `codes`. It stays valid only while this CommandInfo lives and its codes are
// left unchanged.
const ResponseCodeInfo* CommandInfo::Code(int value) const {
    for (const auto& c : codes) {
        if (c.value == value) return &c;
    }
    return nullptr;
}

std::string Description::DefaultLibrary() { return hostkit::DefaultComponentLibrary(); }

// Borrows the session, which must therefore outlive this Description. The variable and command
// names are listed before ComputeLookups needs them.
Description::Description(ddsession::HostSession& session)
    : session_(&session), host_(&session.host()), model_(plat::ComPtr<IDDDataModel>::Share(session.model())) {
    variables_ = session_->Names(kKindVariable);
    commands_ = session_->Names(kKindCommand);
    ComputeLookups();
}

// Runs the method with no device: every command it sends is answered with response code 64.
// Diagnostics are dropped when the run ends. Both a failing call and a method abort throw.
void Description::RunMethod(const std::string& name) {
    if (!host_->IsRegistered(name, kKindMethod)) throw DescriptionError("the description has no method " + name);
    hostkit::MethodScript script;
    script.device = [](int32) { return 64; };  // "Command not implemented": this run has no device
    host_->SetScript(std::move(script));
    OwnDiagnostics own(*host_);
    auto method = host_->NewMethod();
    IDDMethod* obj = method.Get();
    VARIANT_BOOL inAbort = VARIANT_FALSE;
    // Clearing first makes sure the description in any failure message belongs to this run.
    plat::ClearErrorInfo();
    const HRESULT hr = model_->ExecuteMethodBody(host_->kernel(), host_->componentModel(), plat::Bstr(name).get(), &obj,
                                                 &inAbort);
    if (FAILED(hr)) {
        throw DescriptionError(name + " failed: " + plat::GetErrorInfo().description);
    }
    if (host_->methodContext().aborted()) throw DescriptionError(name + " was aborted");
}

// An empty library name means the default library. Load failures throw DescriptionError from
// inside the activation instead of returning a failing HRESULT. The handle is never freed.
ddsession::Activation Description::LibraryActivation(const std::string& library) {
    const std::string path = library.empty() ? DefaultLibrary() : library;
    return ddsession::Activation{
        [path](IDDDataModel** out) -> HRESULT {
            // The library stays loaded: objects of the host may still hold its code.
            std::string why;
            void* handle = plat::LoadLibraryFile(path, why);
            if (!handle) throw DescriptionError("cannot load the component library " + path + ": " + why);
            auto getClass = reinterpret_cast<DllGetClassObjectFn>(plat::LibrarySymbol(handle, "DllGetClassObject"));
            if (!getClass) throw DescriptionError(path + " has no DllGetClassObject");
            ComPtr<IClassFactory> factory;
            HRESULT hr = getClass(CLSID_DDDataModel, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
            if (FAILED(hr) || !factory) throw DescriptionError(Fail("DllGetClassObject", "DDDataModel", hr));
            hr = factory->CreateInstance(nullptr, IID_IDDDataModel, reinterpret_cast<void**>(out));
            if (FAILED(hr) || !*out) throw DescriptionError(Fail("creating", "DDDataModel", hr));
            return hr;
        },
        {}};
}

// Creates and owns its own session, reporting a failed activation or initialisation as a
// DescriptionError. The order of steps matters: session_, host_ and model_ can only point into
// owned_ after it exists.
Description::Description(const std::string& library) {
    try {
        owned_ = std::make_unique<ddsession::HostSession>(LibraryActivation(library));
        owned_->Initialise();
    } catch (const ddsession::SessionError& e) {
        throw DescriptionError(std::string("the pass ") + e.what());
    }
    session_ = owned_.get();
    host_ = &owned_->host();
    model_ = plat::ComPtr<IDDDataModel>::Share(owned_->model());
    variables_ = session_->Names(kKindVariable);
    commands_ = session_->Names(kKindCommand);
    ComputeLookups();
}

// Computes every command once to map command numbers to names. The log is switched off meanwhile
// so these computations do not fill it, and it is restored to its earlier state afterwards.
void Description::ComputeLookups() {
    OwnDiagnostics own(*host_);
    const bool logging = host_->log().enabled();
    host_->log().Disable();
    // Arrays and collections where the kernel finds them, for the commands' references;
    // variables on demand (enumerations that take their values from a code-table
    // variable find it computed).
    if (session_->stage() < ddsession::Stage::Lookups) session_->PublishLookups();
    for (const auto& name : commands_) {
        try {
            const CommandInfo info = Command(name);
            // The first command in name order wins a number. Commands without a number (-1) are
            // skipped, and so are commands that fail to compute.
            if (info.number >= 0 && !byNumber_.count(info.number)) byNumber_[info.number] = name;
        } catch (const DescriptionError&) {
        }
    }
    host_->log().Enable(logging);
}

// Each name can keep several results, each stored with the reads its computation made. The first
// result whose reads still hold for the host is the valid one; when none holds, nullptr is
// returned and the caller computes again.
template <class T>
const T* Description::Memory<T>::Find(const std::string& name, const hostkit::Host& host) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    for (const auto& [reads, value] : it->second) {
        if (reads.Holds(host)) return &value;
    }
    return nullptr;
}

template <class T>
const T& Description::Memory<T>::Keep(const std::string& name, ddsession::Reads reads, T value) {
    // At most 8 results are kept per name. The oldest one is dropped when a ninth arrives.
    constexpr std::size_t kPerName = 8;
    auto& list = entries_[name];
    if (list.size() >= kPerName) list.erase(list.begin());
    list.emplace_back(std::move(reads), std::move(value));
    // The returned reference points into the list. It can dangle after a later Keep for the same
    // name, because erase and emplace move the elements.
    return list.back().second;
}

Description::~Description() {
    // The model is released before the other members go. The component library itself is not
    // unloaded.
    model_ = nullptr;
    // The library stays loaded: objects of the host may still hold its code.
}

ComPtr<IDDItemArray> Description::ComputeArray(const std::string& name) {
    OwnDiagnostics own(*host_);
    HRESULT hr = S_OK;
    // The array's computed result, or the fresh array when the call returns none.
    auto a = ByRef(hostkit::Upcast<IDDItemArray>(host_->NewItemArray()), [&](IDDItemArray** o, IDDItemArray** r) {
        return model_->ComputeArrayAttrs(host_->kernel(), host_->componentModel(), Bstr(name).get(), o, r);
    }, hr);
    // Published under its name, so later computations in the kernel find the array.
    if (a) host_->Publish(name, kKindItemArray, a.Get());
    return a;
}

// Only the variable and command memories are emptied: they hold translated texts. The unit and
// array memories hold names only and are kept.
void Description::SetLanguage(ddsession::Language language) {
    if (language == language_) return;
    language_ = language;
    // Remembered texts are in the language of before.
    variableMemory_ = {};
    commandMemory_ = {};
}

// Returns "" for an absent text. Otherwise it returns the part for the current language, as
// SelectLanguage picks it.
std::string Description::Text(const std::optional<std::string>& text) const {
    return text ? ddsession::SelectLanguage(*text, language_) : std::string();
}

bool Description::IsVariable(const std::string& name) const { return host_->IsRegistered(name, kKindVariable); }

void Description::SetValue(const std::string& name, const hart::Value& value) {
    // An empty value clears the host's value instead of storing an empty variant.
    if (std::holds_alternative<std::monostate>(value)) {
        host_->ClearValue(name);
        return;
    }
    host_->SetValue(name, ToVariant(value));
}

std::optional<hart::Value> Description::Value(const std::string& name) const {
    // nullopt when the host holds no value for the name.
    auto v = host_->Value(name);
    if (!v) return std::nullopt;
    return FromVariant(*v);
}

void Description::SetValue(ValuePlace& place, const hart::Value& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        host_->ClearValue(place.name());
        return;
    }
    host_->SetValue(place, ToVariant(value));
}

std::optional<hart::Value> Description::Value(ValuePlace& place) const {
    const Variant* v = host_->Value(place);
    if (!v) return std::nullopt;
    return FromVariant(*v);
}

// Unknown names throw before anything is computed. Results are remembered together with the reads
// made while computing them. Failures are remembered too: a failed computation throws again on
// each call until the reads it depended on change.
VariableInfo Description::Variable(const std::string& name) {
    if (!IsVariable(name)) throw DescriptionError("the description has no variable \"" + name + "\"");
    const Computed* done = variableMemory_.Find(name, *host_);
    if (!done) {
        Computed computed;
        ddsession::Reads reads = session_->Watched([&] { computed = ComputeVariable(name); });
        done = &variableMemory_.Keep(name, std::move(reads), std::move(computed));
    }
    if (!done->error.empty()) throw DescriptionError(done->error);
    return done->info;
}

// Computes without using the memory, and counts each computation in computations_. Diagnostics are
// dropped at the end. Errors are returned in `error` instead of being thrown, so that they can be
// remembered.
Description::Computed Description::ComputeVariable(const std::string& name) {
    ++computations_;
    Computed out;
    VariableInfo& info = out.info;
    info.name = name;
    OwnDiagnostics own(*host_);
    HRESULT hr = S_OK;
    plat::ClearErrorInfo();
    auto var = ByRef(hostkit::Upcast<IDDVariable>(host_->NewVariable()), [&](IDDVariable** o, IDDVariable** r) {
        return model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), Bstr(name).get(), o, r);
    }, hr);
    if (FAILED(hr)) {
        out.error = Fail("ComputeVarAttrs", name, hr);
        return out;
    }
    auto* impl = hostkit::Impl<hostkit::Variable>(var);
    if (!impl) {
        out.error = "ComputeVarAttrs " + name + " returned a foreign object";
        return out;
    }
    // Published before the remaining attributes are read, so that computations depending on this
    // variable find it.
    host_->Publish(name, kKindVariable, var.Get());
    info.label = Text(impl->label());
    info.help = Text(impl->help());
    if (auto* classes = hostkit::Impl<hostkit::ClassSet>(impl->classes())) {
        for (auto c : classes->flags().Ascending()) info.classes.push_back(c);
    }
    info.constantUnit = Text(impl->constantUnit());
    // The handling flags are applied only when the description sets them: flag 0 means writable,
    // flag 1 means readable. Otherwise VariableInfo's defaults stay.
    if (impl->handling().touched()) {
        info.writable = impl->handling().flag(0).value_or(false);
        info.readable = impl->handling().flag(1).value_or(false);
    }
    VARIANT_BOOL valid = VARIANT_TRUE;
    // Validity is computed on another fresh variable. If that call fails, info.valid keeps its
    // default.
    auto fresh = hostkit::Upcast<IDDVariable>(host_->NewVariable());
    IDDVariable* slot = fresh.Get();
    if (SUCCEEDED(model_->ComputeVarValidity(host_->kernel(), host_->componentModel(), Bstr(name).get(), &slot, &valid))) {
        info.valid = valid != VARIANT_FALSE;
    }
    if (auto* type = hostkit::Impl<hostkit::VarType>(impl->typeInfo())) {
        info.typeCode = type->typeCode().value_or(-1);
        info.size = type->size().value_or(0);
        info.type = hart::FieldTypeFromCode(info.typeCode);
        // Sizes are forced to the wire widths, whatever the description says: 4 bytes for a float
        // and 3 for a date.
        if (info.type == hart::FieldType::Float) info.size = 4;
        if (info.type == hart::FieldType::Date) info.size = 3;
        info.displayFormat = type->displayFormat().value_or("");
        // Only the first entry of the minimum and maximum lists is taken. A non-numeric one leaves
        // the limit as nullopt.
        if (auto it = type->minValues().begin(); it != type->minValues().end()) info.min = Number(it->second);
        if (auto it = type->maxValues().begin(); it != type->maxValues().end()) info.max = Number(it->second);
        for (const auto& [value, item] : type->enums()) {
            auto* e = hostkit::Impl<hostkit::EnumValue>(item);
            // An entry's own value takes precedence over its key in the list. Enumeration entries
            // come first, then bit entries in the same vector.
            info.enums.push_back({e && e->value() ? *e->value() : value, e ? Text(e->description()) : "", e ? Text(e->help()) : "", {}});
        }
        for (const auto& [mask, item] : type->bits()) {
            auto* b = hostkit::Impl<hostkit::BitEnumValue>(item);
            EnumText bit{b && b->value() ? *b->value() : mask, b ? Text(b->description()) : "", b ? Text(b->help()) : "", {}};
            if (b && b->statusClasses() && *b->statusClasses()) {
                if (auto* set = hostkit::Impl<hostkit::StatusClassSet>(b->statusClasses()->Get())) {
                    for (auto c : set->flags().InOrder()) bit.statusClasses.push_back(c);
                }
            }
            info.enums.push_back(std::move(bit));
        }
    }
    return out;
}

// Sets only the name, type and size. Mask, index and width keep hart::Field's defaults.
hart::Field Description::FieldOf(const std::string& variable) {
    const VariableInfo v = Variable(variable);
    hart::Field f;
    f.variable = variable;
    f.type = v.type;
    f.size = v.size;
    return f;
}

// A constant field is one wide. A variable field gets its type, size and width only when both a
// type and a width were derived; otherwise it carries just its name. Fields of any other kind keep
// only mask, info and index.
hart::Layout Description::LayoutOf(IDDDataItemList* list) {
    // The layout as the host kit derives it from the computed types of the variables;
    // here it only becomes the codec's description of the fields.
    const hostkit::ListLayout derived = hostkit::LayoutOfList(list, session_->Types());
    hart::Layout layout;
    for (const hostkit::FieldLayout& d : derived.fields) {
        hart::Field f;
        f.mask = static_cast<std::uint32_t>(d.mask);
        f.info = d.info;
        f.index = d.index;
        if (d.kind == hostkit::FieldLayout::Kind::Constant) {
            f.type = hart::FieldType::Constant;
            f.constant = d.constant.value_or(0);
            f.width = 1;
        } else if (d.kind == hostkit::FieldLayout::Kind::Variable) {
            f.variable = d.name;
            if (d.type && d.width) {
                f.type = hart::FieldTypeFromCode(d.type->typeCode);
                f.size = d.type->size.value_or(0);
                f.width = static_cast<int>(*d.width);
                if (f.type == hart::FieldType::Float) f.size = 4;
                if (f.type == hart::FieldType::Date) f.size = 3;
            }
        }
        layout.fields.push_back(std::move(f));
    }
    return layout;
}

// Returns a copy, which stays valid across later computations. CommandRef's reference does not.
CommandInfo Description::Command(const std::string& name) { return CommandRef(name); }

const CommandInfo& Description::CommandRef(const std::string& name) {
    const ComputedCommand* done = commandMemory_.Find(name, *host_);
    if (!done) {
        ComputedCommand computed;
        ddsession::Reads reads = session_->Watched([&] { computed = ComputeCommand(name); });
        done = &commandMemory_.Keep(name, std::move(reads), std::move(computed));
    }
    if (!done->error.empty()) throw DescriptionError(done->error);
    return done->info;
}

// Only the first transaction's request and reply become layouts. Response codes lacking a value or
// type get 0. The diagnostics are kept in info.diagnostics, so they are remembered together with
// the command.
Description::ComputedCommand Description::ComputeCommand(const std::string& name) {
    ++computations_;
    ComputedCommand out;
    CommandInfo& info = out.info;
    info.name = name;
    HRESULT hr = S_OK;
    OwnDiagnostics own(*host_);
    plat::ClearErrorInfo();
    auto cmd = ByRef(hostkit::Upcast<IDDCommand>(host_->NewCommand()), [&](IDDCommand** o, IDDCommand** r) {
        return model_->ComputeCmdAttrs(host_->kernel(), host_->componentModel(), Bstr(name).get(), o, r);
    }, hr);
    if (FAILED(hr)) {
        out.error = Fail("ComputeCmdAttrs", name, hr);
        return out;
    }
    auto* impl = hostkit::Impl<hostkit::Command>(cmd);
    if (!impl) {
        out.error = "ComputeCmdAttrs " + name + " returned a foreign object";
        return out;
    }
    info.number = impl->number().value_or(-1);
    info.operation = impl->operation().value_or(0);
    if (auto* list = hostkit::Impl<hostkit::TransactionList>(impl->transactions()); list && !list->items().empty()) {
        auto* t = hostkit::Impl<hostkit::Transaction>(list->items().front());
        if (t && t->request() && *t->request()) info.request = LayoutOf(t->request()->Get());
        if (t && t->reply() && *t->reply()) info.reply = LayoutOf(t->reply()->Get());
    }
    if (impl->responseCodes() && *impl->responseCodes()) {
        if (auto* codes = hostkit::Impl<hostkit::ResponseCodeList>(*impl->responseCodes())) {
            for (const auto& c : codes->items()) {
                auto* rc = hostkit::Impl<hostkit::ResponseCode>(c);
                if (!rc) continue;
                info.codes.push_back({rc->value().value_or(0), rc->type().value_or(0), Text(rc->description())});
            }
        }
    }
    info.diagnostics = own.Take();
    return out;
}

// Looks the number up in the map ComputeLookups built at construction. The map is not rebuilt
// later.
std::optional<std::string> Description::CommandName(int number) const {
    auto it = byNumber_.find(number);
    if (it == byNumber_.end()) return std::nullopt;
    return it->second;
}

// Computes every unit relation in the catalogue on each call, skipping those that fail. The
// visitor returns false to stop the walk early.
void Description::ForEachUnitRelation(
    const std::function<bool(const std::string& unit, const std::vector<std::string>& variables)>& visit) {
    for (const auto& e : host_->catalogEntries(kKindUnitRelation)) {
        HRESULT hr = S_OK;
        auto rel = ByRef(hostkit::Upcast<IDDUnitRelation>(host_->NewUnitRelation()), [&](IDDUnitRelation** o, IDDUnitRelation** r) {
            return model_->ComputeUnitSpecifier(host_->kernel(), host_->componentModel(), Bstr(e.name).get(), o, r);
        }, hr);
        auto* impl = hostkit::Impl<hostkit::UnitRelation>(rel);
        if (FAILED(hr) || !impl) continue;
        if (!visit(RefNameOf(impl->unitVariable()), RefNames(impl->variables()))) return;
    }
}

// Remembered like Variable. An empty result, meaning no unit, is remembered as well.
std::string Description::UnitOf(const std::string& variable) {
    if (const std::string* done = unitMemory_.Find(variable, *host_)) return *done;
    std::string unit;
    ddsession::Reads reads = session_->Watched([&] { unit = ComputeUnitOf(variable); });
    return unitMemory_.Keep(variable, std::move(reads), std::move(unit));
}

// The first unit relation listing the variable names its unit. Failing that, the unit_array
// element with the same index as the variable is used: index 3 gives unit_array's element 3. ""
// means neither gives a unit.
std::string Description::ComputeUnitOf(const std::string& variable) {
    OwnDiagnostics own(*host_);
    std::string unit;
    ForEachUnitRelation([&](const std::string& unitVariable, const std::vector<std::string>& vars) {
        if (std::find(vars.begin(), vars.end(), variable) == vars.end()) return true;
        unit = unitVariable;
        return false;
    });
    if (!unit.empty()) return unit;
    if (auto index = ArrayIndexOf(variable)) {
        for (const auto& [i, name] : ArrayElements("unit_array")) {
            if (i == *index) return name;
        }
    }
    return "";
}

// Example: if "pv" is element 0 of variable_array, unit_array's element 0 is "u0", and a relation
// names "u1" for pv, the result is pv → "u1". Relations override the arrays.
std::map<std::string, std::string> Description::Units() {
    std::map<std::string, std::string> out;
    // The elements of variable_array take the element of unit_array at the same index,
    // unless a unit relation names their unit (as UnitOf).
    std::map<int, std::string> unitAt;
    for (const auto& [i, name] : ArrayElements("unit_array")) unitAt[i] = name;
    for (const auto& [i, name] : ArrayElements("variable_array")) {
        // A name that occurs in variable_array more than once keeps the unit of its first index.
        if (auto it = unitAt.find(i); it != unitAt.end() && !name.empty() && !out.count(name)) out[name] = it->second;
    }
    std::map<std::string, std::string> related;
    ForEachUnitRelation([&](const std::string& unit, const std::vector<std::string>& vars) {
        for (const auto& v : vars) related.emplace(v, unit);  // the first relation wins
        return true;
    });
    for (const auto& [v, unit] : related) out[v] = unit;
    return out;
}

// Collects, without duplicates and in first-seen order, the update items of every refresh relation
// that watches this variable. Relations are computed anew on each call.
std::vector<std::string> Description::RefreshAfterWrite(const std::string& variable) {
    OwnDiagnostics own(*host_);
    std::vector<std::string> out;
    for (const auto& e : host_->catalogEntries(kKindRefreshRelation)) {
        HRESULT hr = S_OK;
        auto rel = ByRef(hostkit::Upcast<IDDRefreshRelation>(host_->NewRefreshRelation()),
                         [&](IDDRefreshRelation** o, IDDRefreshRelation** r) {
                             return model_->ComputeRefreshSpecifier(host_->kernel(), host_->componentModel(),
                                                                    Bstr(e.name).get(), o, r);
                         }, hr);
        auto* impl = hostkit::Impl<hostkit::RefreshRelation>(rel);
        if (FAILED(hr) || !impl) continue;
        const auto watch = RefNames(impl->watchItems());
        if (std::find(watch.begin(), watch.end(), variable) == watch.end()) continue;
        for (const auto& u : RefNames(impl->updateItems())) {
            if (!u.empty() && std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
        }
    }
    return out;
}

// Remembered per array like the others. Returns a copy.
std::vector<std::pair<int, std::string>> Description::ArrayElements(const std::string& array) {
    if (const auto* done = arrayMemory_.Find(array, *host_)) return *done;
    std::vector<std::pair<int, std::string>> elements;
    ddsession::Reads reads = session_->Watched([&] { elements = ComputeArrayElements(array); });
    return arrayMemory_.Keep(array, std::move(reads), std::move(elements));
}

// Elements without an index are skipped. An element whose reference has no resolvable name is kept
// with "". Computing the array also publishes it.
std::vector<std::pair<int, std::string>> Description::ComputeArrayElements(const std::string& array) {
    std::vector<std::pair<int, std::string>> out;
    auto a = ComputeArray(array);
    auto* impl = hostkit::Impl<hostkit::ItemArray>(a);
    if (!impl || !impl->elements() || !*impl->elements()) return out;
    if (auto* list = hostkit::Impl<hostkit::ElementList>(*impl->elements())) {
        for (const auto& el : list->items()) {
            auto* e = hostkit::Impl<hostkit::Element>(el);
            if (e && e->index()) out.emplace_back(*e->index(), RefNameOf(e->reference()));
        }
    }
    return out;
}

// Finds the variables read while computing this one by logging one computation and parsing lines
// like "Kernel.Variable(x)…" into "x". The memory is bypassed on purpose: a remembered result
// would compute nothing and log nothing. The result excludes the variable itself, has no
// duplicates, and keeps reading order.
std::vector<std::string> Description::DependenciesOf(const std::string& variable) {
    const bool logging = host_->log().enabled();
    if (!IsVariable(variable)) throw DescriptionError("the description has no variable \"" + variable + "\"");
    // Clears the log first, so only this computation's lines are parsed. An unknown name throws
    // before the log is touched.
    host_->log().Clear();
    host_->log().Enable();
    const Computed computed = ComputeVariable(variable);
    // Logging is restored before a failure is thrown, so an error leaves the log's enabled state
    // unchanged.
    host_->log().Enable(logging);
    if (!computed.error.empty()) throw DescriptionError(computed.error);
    std::vector<std::string> out;
    const std::string prefix = "Kernel.Variable(";
    for (const auto& line : host_->log().lines()) {
        if (line.rfind(prefix, 0) != 0) continue;
        const auto end = line.find(')', prefix.size());
        if (end == std::string::npos) continue;
        const std::string name = line.substr(prefix.size(), end - prefix.size());
        if (name != variable && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    // The log is left empty afterwards, including whatever it held before the call.
    host_->log().Clear();
    return out;
}

std::string UnknownVariable(Description& d, const std::string& name) {
    return "the description has no variable \"" + name + "\"" +
           ddsession::DidYouMean(name, d.session().Labelled(kKindVariable)) +
           "; `ddhost list PATTERN` lists the variables with their labels";
}

// Returns false for a name that is not a variable, instead of throwing. Returns true when
// computing the variable reads kAccessCodeVariable.
bool Description::NeedsAccessCode(const std::string& variable) {
    if (!IsVariable(variable)) return false;
    const auto deps = DependenciesOf(variable);
    return std::find(deps.begin(), deps.end(), kAccessCodeVariable) != deps.end();
}

// Returns the index of the first element with this name.
std::optional<int> Description::ArrayIndexOf(const std::string& variable, const std::string& array) {
    for (const auto& [index, name] : ArrayElements(array)) {
        if (name == variable) return index;
    }
    return std::nullopt;
}

// For each variable, lists the command numbers that read it or write it, sorted and without
// duplicates. Commands whose operation is neither 0 nor 1 contribute nothing.
std::map<std::string, Description::Carriage> Description::Carriages() {
    std::map<std::string, Carriage> out;
    auto add = [](std::vector<int>& numbers, int number) {
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    };
    for (const auto& name : commands_) {
        CommandInfo c;
        try {
            c = Command(name);
        } catch (const DescriptionError&) {
            continue;  // a command that does not compute carries nothing
        }
        // Commands 128 and above (144 and 145 among them, whose fields follow an index)
        // are not taken for plain reads and writes.
        if (c.number < 0 || c.number >= 128) continue;
        // A read must have operation 0, an empty request and a reply whose Width is not negative.
        // Every variable field in the reply is marked as read by that command.
        if (c.operation == 0 && c.request.fields.empty() && c.reply.Width() >= 0) {
            for (const auto& f : c.reply.fields) {
                if (!f.variable.empty()) add(out[f.variable].readBy, c.number);
            }
        } else if (c.operation == 1 && c.request.Width() >= 0) {
            for (const auto& f : c.request.fields) {
                if (!f.variable.empty()) add(out[f.variable].writtenBy, c.number);
            }
        }
    }
    // Command 144 is added as a reader of every element of both arrays, but only when the
    // description defines a command numbered 144. Command 145 likewise becomes a writer of
    // variable_array's elements.
    if (CommandName(144)) {
        for (const char* array : {"variable_array", "unit_array"}) {
            for (const auto& [index, name] : ArrayElements(array)) {
                if (!name.empty()) add(out[name].readBy, 144);
            }
        }
    }
    if (CommandName(145)) {
        for (const auto& [index, name] : ArrayElements("variable_array")) {
            if (!name.empty()) add(out[name].writtenBy, 145);
        }
    }
    for (auto& [name, carriage] : out) {
        std::sort(carriage.readBy.begin(), carriage.readBy.end());
        std::sort(carriage.writtenBy.begin(), carriage.writtenBy.end());
    }
    return out;
}

// Integers become 8-byte integer variants and reals become doubles. Dates travel as their
// formatted text, and an empty value becomes an empty variant.
Variant ToVariant(const hart::Value& v) {
    struct V {
        Variant operator()(std::monostate) const { return Variant(); }
        Variant operator()(std::int64_t i) const { return Variant::Int(i); }
        Variant operator()(double d) const { return Variant::R8(d); }
        Variant operator()(const std::string& s) const { return Variant::Str(s); }
        Variant operator()(const hart::Date& d) const { return Variant::Str(hart::FormatDate(d)); }
    };
    return std::visit(V{}, v);
}

// Strings come back as text, and everything else through NumberFromVariant. A date stored via
// ToVariant therefore returns as its text, not as a hart::Date.
hart::Value FromVariant(const Variant& v) {
    if (v.raw().vt == VT_BSTR) return std::string(plat::View(v.raw().bstrVal));
    return NumberFromVariant(v);
}

}  // namespace ddonline
