// A method body run as a host runs it, with the front end's user and device
// (method_run.h).
#include "tools/views/method_run.h"

#include <cmath>
#include <map>
#include <set>

#include <fmt/core.h>

#include "platform/bstr.h"
#include "tools/views/values.h"

namespace ddviews {
namespace {

using plat::Bstr;
using plat::Variant;
using ddsession::SelectLanguage;

// A value as the user reads it: numbers plainly, texts as they are.
std::string Shown(const Variant& v) {
    const VARIANT& raw = v.raw();
    // Texts are returned as they are, R8 and R4 in fmt's shortest form, and every other type
    // through repr.
    if (raw.vt == VT_BSTR) return std::string(plat::View(raw.bstrVal));
    if (raw.vt == VT_R8 || raw.vt == VT_R4) {
        const double d = raw.vt == VT_R8 ? raw.dblVal : raw.fltVal;
        return fmt::format("{}", d);
    }
    return v.repr();
}

}  // namespace

std::string ExpandPrompt(HostSession& session, const hostkit::Prompt& p, Language language) {
    std::string text = p.text;
    const auto at = text.find("%0");
    // Only the first "%0" is replaced, and only when the prompt has an identifier; otherwise the
    // text comes back unchanged.
    if (at == std::string::npos || p.ids.empty()) return text;
    const std::string name = session.host().methodContext().VarName(p.ids[0]);
    const auto value = session.host().Value(name);
    // A variable without a current value shows as "?".
    std::string shown = value ? Shown(*value) : "?";
    // The unit is appended only when the text does not already go on with a space and that unit.
    // For "%0 mm" with unit "mm", the value alone replaces "%0", so the result is not "5 mm mm".
    if (auto unit = EntryUnit(session, name, language); !unit.empty() && text.compare(at + 2, unit.size() + 1, " " + unit) != 0) {
        shown += " " + unit;
    }
    text.replace(at, 2, shown);
    return text;
}

std::string EntryUnit(HostSession& session, const std::string& name, Language language) {
    // The variable is computed fresh through the session and its outcome is ignored.
    auto [var, outcome] = session.ComputeVariable(name);
    auto* own = hostkit::Impl<hostkit::Variable>(var);
    if (!own || !own->constantUnit()) return {};
    return SelectLanguage(*own->constantUnit(), language);
}

// The entered text as a value of the variable's type, inside its limits.
std::optional<Variant> CheckEntry(HostSession& session, const std::string& name, const std::string& text, std::string& problem) {
    auto [var, outcome] = session.ComputeVariable(name);
    auto* own = hostkit::Impl<hostkit::Variable>(var);
    auto* type = own ? hostkit::Impl<hostkit::VarType>(own->typeInfo()) : nullptr;
    const Variant value = ParseSetValue(text);
    // A value parsed as a string never counts as a number, even when number() could give one.
    const auto number = value.type() == VT_BSTR ? std::nullopt : value.number();
    // Without a computed type code, any nonempty text is accepted as parsed.
    if (!type || !type->typeCode()) {
        if (text.empty()) problem = "a value is needed";
        return problem.empty() ? std::optional<Variant>(value) : std::nullopt;
    }
    const int32 code = *type->typeCode();
    // Only code 0 admits fractions and yields a double; the other numeric codes need whole numbers
    // and yield an integer. For example, "2.5" passes code 0 as 2.5 but fails code 2 with "a whole
    // number is needed".
    const bool numeric = code == 0 || code == 2 || code == 3 || code == 4 || code == 5 || code == 6;
    if (numeric && !number) {
        problem = "a number is needed";
        return std::nullopt;
    }
    if (code != 0 && numeric && std::trunc(*number) != *number) {
        problem = "a whole number is needed";
        return std::nullopt;
    }
    if (code == 3 && *number < 0) {
        problem = "the value cannot be negative";
        return std::nullopt;
    }
    // With listed enumeration values, code 4 accepts only one of their keys; with none listed, any
    // whole number passes.
    if (code == 4 && !type->enums().empty()) {
        bool known = false;
        for (const auto& [key, item] : type->enums()) known = known || key == *number;
        if (!known) {
            problem = "not one of the values of the enumeration";
            return std::nullopt;
        }
    }
    if (numeric) {
        // Every listed minimum and maximum is checked. The first bound broken sets the problem,
        // shown in the bound's own form.
        for (const auto& [index, min] : type->minValues()) {
            if (auto m = min.number(); m && *number < *m) {
                problem = fmt::format("below the minimum {}", Shown(min));
                return std::nullopt;
            }
        }
        for (const auto& [index, max] : type->maxValues()) {
            if (auto m = max.number(); m && *number > *m) {
                problem = fmt::format("above the maximum {}", Shown(max));
                return std::nullopt;
            }
        }
        return code == 0 ? Variant::R8(*number) : Variant::Int(static_cast<std::int64_t>(*number));
    }
    // Non-numeric types keep the entered text as a string, not the parsed value.
    return Variant::Str(text);
}

MethodRun ExecuteMethod(HostSession& session, const std::string& name, Language language,
                        std::shared_ptr<hostkit::MethodUser> user, std::shared_ptr<MethodDevice> device,
                        const std::string& actionValue) {
    hostkit::Host& host = session.host();
    hostkit::MethodScript script;
    script.user = std::move(user);
    script.dictionary = [language](std::string_view text) { return SelectLanguage(text, language); };
    // The lambda copies the device pointer, so the script keeps the device alive until
    // SetScript({}) below.
    script.device = [device](int32 command) { return device->Answer(command); };
    host.SetScript(std::move(script));
    // An action value given by the caller is parsed and set before the body runs.
    if (!actionValue.empty()) host.methodContext().SetActionValueSilently(ParseSetValue(actionValue));

    // The values are copied before the run. The union of old and new names is compared afterward,
    // so values added or removed also appear.
    const std::map<std::string, Variant> before = host.values();
    auto method = host.NewMethod();
    IDDMethod* obj = method.Get();
    VARIANT_BOOL inAbort = VARIANT_FALSE;
    MethodRun run;
    // The body runs on the new method object with inAbort starting false; Run turns its result
    // into the outcome.
    run.outcome = session.Run([&] {
        return session.model()->ExecuteMethodBody(session.kernel(), session.componentModel(), Bstr(name).get(), &obj,
                                                  &inAbort);
    });

    const hostkit::MethodContext& context = host.methodContext();
    std::set<std::string> names;
    for (const auto& [n, value] : host.values()) names.insert(n);
    for (const auto& [n, value] : before) names.insert(n);
    for (const auto& n : names) {
        auto now = host.Value(n);
        auto it = before.find(n);
        // A value counts as changed when it is gone, new, or different in repr or type. An int 5
        // replaced by a double 5 is listed even when the two reprs match, and a removed value is
        // listed as "(none)".
        const bool changed = !now || it == before.end() || now->repr() != it->second.repr() || now->type() != it->second.type();
        if (changed) run.assigned.emplace_back(n, now ? Shown(*now) : "(none)");
    }
    run.saved = context.saveCount() > 0;
    // The action value is reported when it differs from an empty variant's repr, or whenever one
    // was passed in.
    if (context.actionValue().repr() != Variant().repr() || !actionValue.empty()) run.actionValue = Shown(context.actionValue());
    const auto& requests = context.requests();
    // Every request after the first is reported as an abort method that ran, by its second
    // element.
    for (std::size_t i = 1; i < requests.size(); ++i) run.abortMethods.push_back(requests[i].second);
    run.aborted = context.aborted();
    // The script holds the user and the device; neither outlives the run in the host.
    host.SetScript({});
    return run;
}

}  // namespace ddviews
