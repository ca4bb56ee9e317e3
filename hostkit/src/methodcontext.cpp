// The scripted method context.
#include "hostkit/methodcontext.h"

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "platform/collection.h"

namespace hostkit {

namespace {

// The default text of a multilingual string: the part before the first language tag;
// when that is empty, the "|en|" part.
std::string DefaultText(std::string_view text) {
    // No bar at all returns the whole text, so "hello" stays "hello".
    auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::string(text);
    if (bar > 0) return std::string(text.substr(0, bar));
    // With a leading tag, as in "|fr|bonjour|en|hello", the result is the text after "|en|" up to
    // the next bar, here "hello". Without an "|en|" tag the result is empty.
    if (auto en = text.find("|en|"); en != std::string_view::npos) {
        auto rest = text.substr(en + 4);
        return std::string(rest.substr(0, rest.find('|')));
    }
    return {};
}

// Truncates toward zero and clamps to int32. 3.9 gives 3, -3.9 gives -3 and 1e10 gives 2147483647.
// A non-number, NaN or infinity gives 0.
std::int32_t AsInt(const plat::Variant& v) {
    auto n = v.number();
    if (!n || !std::isfinite(*n)) return 0;
    double r = std::trunc(*n);
    if (r > 2147483647.0) return 2147483647;
    // The minimum is written as an expression because the literal 2147483648 alone does not fit an
    // int.
    if (r < -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(r);
}
}  // namespace

MethodContext::MethodContext(std::shared_ptr<Session> s) : ObjectBase(std::move(s), "MethodContext") {}

// Clears the per-run state so the context can run another script; the values held in the session
// are kept.
void MethodContext::Reset(MethodScript script) {
    script_ = std::move(script);
    aborted_ = false;
    prompts_seen_ = 0;
    services_ = 0;
    nextChoice_ = nextEntry_ = 0;
    abortMethods_.clear();
    prompts_.clear();
    sent_.clear();
    shown_.clear();
    saves_ = 0;
    maskA_.reset();
    maskB_.reset();
    actionA_.reset();
    actionB_.reset();
    locals_ = nullptr;
    varIds_.clear();
    requests_.clear();
}

// Ids are 1-based positions in varIds_, as handed out by VarId. Zero, negatives and ids past the
// end give an empty name.
std::string MethodContext::VarName(int32 id) const {
    if (id < 1 || static_cast<std::size_t>(id) > varIds_.size()) return {};
    return varIds_[static_cast<std::size_t>(id) - 1];
}

void MethodContext::BeginService() {
    // The count rises before the check. With a limit of 3, the fourth prompt or command throws and
    // the count stays at 4.
    if (++services_ > script_.maxServiceCalls) {
        throw plat::HrError(E_FAIL,
                            "method run exceeded " + Num(script_.maxServiceCalls) + " prompts and commands",
                            "hostkit");
    }
}

HRESULT STDMETHODCALLTYPE MethodContext::get_Aborted(VARIANT_BOOL* aborted) {
    return Run([&] {
        Need(aborted);
        Read("Aborted", [&] { return BoolText(aborted_); });
        *aborted = aborted_ ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

// Builds a new collection on each call, with one method reference per name in the order added; a
// name added twice appears twice.
HRESULT STDMETHODCALLTYPE MethodContext::get_AbortMethods(ICollection** methods) {
    return Run([&] {
        Need(methods);
        *methods = nullptr;
        ReadObject("AbortMethods", false);
        plat::ComPtr<ICollection> list;
        plat::Check(PlatCreateCollection(list.Put()), "collection creation");
        for (const auto& name : abortMethods_) {
            auto ref = Create<ItemRef>(session_);
            ref->Set(name, kKindMethod);
            plat::Variant entry = plat::Variant::Object(static_cast<IDDItemRef*>(ref.Get()));
            plat::Check(list->Add(&entry.raw(), nullptr), "collection Add");
        }
        *methods = list.Detach();
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::AddAbortMethod(BSTR name) {
    return Run([&] {
        Call("AddAbortMethod", [&] { return Quote(plat::View(name)); });
        abortMethods_.push_back(Str(name));
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::RemoveAbortMethod(BSTR name) {
    return Run([&] {
        Call("RemoveAbortMethod", [&] { return Quote(plat::View(name)); });
        // Removes only the first match, so a name added twice needs two removals.
        auto it = std::find(abortMethods_.begin(), abortMethods_.end(), plat::View(name));
        if (it != abortMethods_.end()) abortMethods_.erase(it);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::ProcessAbort() {
    return Run([&] {
        Call("ProcessAbort", "");
        // Only sets the flag; the abort methods are not run here.
        aborted_ = true;
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::SetStatusMaskA(int32 mask, int32 value) {
    return Run([&] {
        Call("SetStatusMaskA", [&] { return Num(mask) + ", " + Num(value); });
        // A later call replaces the stored mask and value pair.
        maskA_ = std::make_pair(mask, value);
    });
}
HRESULT STDMETHODCALLTYPE MethodContext::SetStatusActionA(int32 action) {
    return Run([&] {
        Call("SetStatusActionA", [&] { return Num(action); });
        actionA_ = action;
    });
}
HRESULT STDMETHODCALLTYPE MethodContext::SetStatusMaskB(int32 mask, int32 value) {
    return Run([&] {
        Call("SetStatusMaskB", [&] { return Num(mask) + ", " + Num(value); });
        maskB_ = std::make_pair(mask, value);
    });
}
HRESULT STDMETHODCALLTYPE MethodContext::SetStatusActionB(int32 action) {
    return Run([&] {
        Call("SetStatusActionB", [&] { return Num(action); });
        actionB_ = action;
    });
}

// The device callback turns the command into a response code, or 0 without a device. The low byte
// of that code goes into byte 0 of the status buffer. The service count rises before the null
// check, so a null buffer still uses up a call.
HRESULT STDMETHODCALLTYPE MethodContext::Send(int32 command, IDDCharArray* status) {
    return Run([&] {
        Call("Send", [&] { return Num(command) + ", " + Arg(status); });
        BeginService();
        if (!status) throw plat::HrError(E_POINTER, "MethodContext.Send: no status buffer", "hostkit");
        const int32 code = script_.device ? script_.device(command) : 0;
        sent_.push_back(command);
        // Only the low 8 bits survive, so code 257 writes 1.
        const auto byte = static_cast<std::uint8_t>(code);
        // The host's own buffer is set directly; any other buffer goes through put_Element.
        if (auto* own = Impl<CharArray>(status)) {
            own->SetByte(0, byte);
        } else {
            plat::Check(status->put_Element(0, byte), "status buffer");
        }
    });
}

// Recorded and shown to the user if there is one. It is not counted as a service call.
HRESULT STDMETHODCALLTYPE MethodContext::DisplayResponseStatus(int32 command, int32 code) {
    return Run([&] {
        Call("DisplayResponseStatus", [&] { return Num(command) + ", " + Num(code); });
        shown_.emplace_back(command, code);
        if (script_.user) script_.user->ShowResponse(command, code);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::DictionaryString(BSTR text, BSTR* result) {
    return Run([&] {
        Need(result);
        *result = nullptr;
        // The dictionary callback wins; without it the default-language part is taken. The log
        // line comes after so that it can hold the result.
        std::string value = script_.dictionary ? script_.dictionary(plat::View(text)) : DefaultText(plat::View(text));
        Call("DictionaryString", [&] { return Quote(plat::View(text)); }, [&] { return Quote(value); });
        OutString(result, value);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::SetLocalVariables(ICollection* locals) {
    return Run([&] {
        Call("SetLocalVariables", [&] { return Arg(locals); });
        locals_ = plat::ComPtr<IUnknown>::Share(locals);
    });
}

// Prompts are numbered from 1 over the run. The scripted abort number aborts without asking the
// user, and a user refusal aborts too. With neither, the run goes on. A negative count is taken as
// no ids.
HRESULT STDMETHODCALLTYPE MethodContext::Acknowledge(BSTR prompt, const int32* ids, int32 count) {
    return Run([&] {
        Call("Acknowledge", [&] { return Quote(plat::View(prompt)) + ", " + Ids(ids, count); });
        BeginService();
        const int number = ++prompts_seen_;
        prompts_.push_back(Prompt{"Acknowledge", Str(prompt), ids ? std::vector<int32>(ids, ids + std::max(count, 0)) : std::vector<int32>{}, {}, {}, 0});
        if (script_.abortAtPrompt == number) {
            aborted_ = true;
        } else if (script_.user && !script_.user->Acknowledge(prompts_.back())) {
            aborted_ = true;
        }
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::Delay(int32 seconds, BSTR prompt, const int32* ids, int32 count) {
    return Run([&] {
        Call("Delay", [&] { return Num(seconds) + ", " + Quote(plat::View(prompt)) + ", " + Ids(ids, count); });
        BeginService();
        const int number = ++prompts_seen_;
        // Same flow as Acknowledge, with the seconds kept in the prompt.
        prompts_.push_back(Prompt{"Delay", Str(prompt), ids ? std::vector<int32>(ids, ids + std::max(count, 0)) : std::vector<int32>{}, {}, {}, seconds});
        if (script_.abortAtPrompt == number) {
            aborted_ = true;
        } else if (script_.user && !script_.user->Delay(prompts_.back())) {
            aborted_ = true;
        }
    });
}

// The answer is worked out before logging, so the log line carries it. The prompt number is
// committed only after BeginService passes. Without a user, scripted choices are used in order:
// with choices {2, 5}, the third call aborts and writes 0. The choice is written even on abort.
HRESULT STDMETHODCALLTYPE MethodContext::SelectFromList(BSTR prompt, const int32* ids, int32 count, BSTR options, int32* choice) {
    return Run([&] {
        Need(choice);
        const auto args = [&] {
            return Quote(plat::View(prompt)) + ", " + Ids(ids, count) + ", " + Quote(plat::View(options));
        };
        // When the budget is already spent, the call is logged without an answer, and BeginService
        // throws before the user is asked.
        if (services_ >= script_.maxServiceCalls) {
            Call("SelectFromList", args);
            BeginService();
        }
        const int number = prompts_seen_ + 1;
        Prompt shown{"SelectFromList", Str(prompt), ids ? std::vector<int32>(ids, ids + std::max(count, 0)) : std::vector<int32>{}, Str(options), {}, 0};
        bool aborts = script_.abortAtPrompt == number;
        int32 answer = 0;
        if (script_.user) {
            // A matching abort number skips the user; a user who gives nothing aborts the run.
            const std::optional<int32> picked = aborts ? std::nullopt : script_.user->Select(shown);
            aborts = !picked;
            answer = picked.value_or(0);
        } else {
            const bool scripted = nextChoice_ < script_.choices.size();
            aborts = aborts || !scripted;
            answer = aborts ? 0 : script_.choices[nextChoice_];
            if (!aborts) ++nextChoice_;
        }
        Call("SelectFromList", args, [&] { return Num(answer); });
        BeginService();
        prompts_seen_ = number;
        if (aborts) aborted_ = true;
        prompts_.push_back(std::move(shown));
        *choice = answer;
    });
}

// The entered value is stored in the session under the given name. Without a user, scripted
// entries are used in order. When they run out, or on a scripted abort, the run aborts and the
// value is left as it was.
HRESULT STDMETHODCALLTYPE MethodContext::GetDevVarValue(BSTR prompt, const int32* ids, int32 count, BSTR name) {
    return Run([&] {
        Call("GetDevVarValue", [&] { return Quote(plat::View(prompt)) + ", " + Ids(ids, count) + ", " + Quote(plat::View(name)); });
        BeginService();
        const int number = ++prompts_seen_;
        prompts_.push_back(Prompt{"GetDevVarValue", Str(prompt), ids ? std::vector<int32>(ids, ids + std::max(count, 0)) : std::vector<int32>{}, {}, Str(name), 0});
        if (script_.abortAtPrompt == number) {
            aborted_ = true;
            return;
        }
        if (script_.user) {
            std::optional<plat::Variant> entered = script_.user->Enter(prompts_.back());
            if (!entered) {
                aborted_ = true;
                return;
            }
            session().values[Str(name)] = std::move(*entered);
            return;
        }
        if (nextEntry_ >= script_.entries.size()) {
            aborted_ = true;
            return;
        }
        session().values[Str(name)] = script_.entries[nextEntry_++];
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::AssignFloat(BSTR name, double value) {
    return Run([&] {
        plat::Variant v = plat::Variant::R8(value);
        Call("AssignFloat", [&] { return Quote(plat::View(name)) + ", " + v.repr(); });
        session().values[Str(name)] = std::move(v);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::AssignInt(BSTR name, int32 value) {
    return Run([&] {
        Call("AssignInt", [&] { return Quote(plat::View(name)) + ", " + Num(value); });
        // AssignInt and AssignIntVar store the same I4 value; only the logged name differs.
        session().values[Str(name)] = plat::Variant::I4(value);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::AssignIntVar(BSTR name, int32 value) {
    return Run([&] {
        Call("AssignIntVar", [&] { return Quote(plat::View(name)) + ", " + Num(value); });
        session().values[Str(name)] = plat::Variant::I4(value);
    });
}

// A missing source stores an empty Variant in the destination, which is created either way.
HRESULT STDMETHODCALLTYPE MethodContext::AssignVar(BSTR destination, BSTR source) {
    return Run([&] {
        Call("AssignVar", [&] { return Quote(plat::View(destination)) + ", " + Quote(plat::View(source)); });
        auto& values = session().values;
        auto it = values.find(Str(source));
        plat::Variant v = it != values.end() ? it->second : plat::Variant();
        values[Str(destination)] = std::move(v);
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::IntValue(BSTR name, int32* value) {
    return Run([&] {
        Need(value);
        auto& values = session().values;
        auto it = values.find(Str(name));
        // A missing name or a non-numeric value reads as 0; AsInt gives the truncation and
        // clamping.
        const int32 v = it != values.end() ? AsInt(it->second) : 0;
        Call("IntValue", [&] { return Quote(plat::View(name)); }, [&] { return Num(v); });
        *value = v;
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::VarValue(BSTR name, int32* value) {
    return Run([&] {
        Need(value);
        auto& values = session().values;
        auto it = values.find(Str(name));
        // Same result as IntValue, under another logged name.
        const int32 v = it != values.end() ? AsInt(it->second) : 0;
        Call("VarValue", [&] { return Quote(plat::View(name)); }, [&] { return Num(v); });
        *value = v;
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::get_ActionValue(VARIANT* value) {
    return Run([&] {
        Need(value);
        VariantInit(value);
        Read("ActionValue", [&] { return actionValue_.repr(); });
        // The caller gets its own copy, and the stored value is kept.
        plat::Variant copy = actionValue_;
        *value = copy.detach();
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::SetActionValue(const VARIANT* value) {
    return Run([&] {
        Call("SetActionValue", [&] { return Repr(value); });
        // A null VARIANT pointer stores an empty value.
        actionValue_ = value ? plat::Variant(*value) : plat::Variant();
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::VarId(BSTR name, int32* id) {
    return Run([&] {
        Need(id);
        const std::string n = Str(name);
        auto it = std::find(varIds_.begin(), varIds_.end(), n);
        // Computed before any append, so a new name gets size + 1. With {"a", "b"}, "c" gets 3 and
        // "a" gets 1.
        const auto v = static_cast<int32>(it - varIds_.begin()) + 1;
        Call("VarId", [&] { return Quote(n); }, [&] { return Num(v); });
        if (it == varIds_.end()) varIds_.push_back(n);
        *id = v;
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::SaveValues() {
    return Run([&] {
        Call("SaveValues", "");
        // Only counted; nothing is written here.
        ++saves_;
    });
}

HRESULT STDMETHODCALLTYPE MethodContext::Reserved() {
    return Run([&] { Call("Reserved", ""); });
}

}  // namespace hostkit
