// ddhost trace: the host calls of one data-model operation, one line each.
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include <fmt/core.h>

#include "platform/bstr.h"
#include "platform/collection.h"
#include "tools/ddhost/common.h"
#include "tools/ddhost/session_values.h"
#include "tools/ddhost/responses.h"

namespace ddhost {

namespace {

using plat::Bstr;
using plat::ComPtr;

// The options of one trace; choices and entries are answered to the method's list and value
// prompts in order.
struct TraceOptions {
    std::string operation;
    std::string name;
    ValueOptions values;
    std::vector<int32> choices;
    std::vector<std::string> entries;
    int abortAt = 0;
    int response = 0;
    std::vector<std::string> respond;
    std::string actionValue;
    std::string abortMethods;
    bool inAbort = false;
};

// What the operation answered besides its HRESULT.
struct Result {
    HRESULT hr = S_OK;
    std::string extra;  // " true", " (collection of 0 entries)"
    std::vector<std::string> diagnostics;  // those the session's outcome took from the host
};

using Operation = std::function<Result(HostSession&, const TraceOptions&)>;

// One function per shape of operation (host/operations.def), each on fresh objects.
Result Compiler(HostSession& s, const TraceOptions&, HRESULT (STDMETHODCALLTYPE IDDDataModel::*op)(ICollection**)) {
    ComPtr<ICollection> attrs;
    Result r;
    r.hr = (s.model()->*op)(attrs.Put());
    if (SUCCEEDED(r.hr)) {
        int32 count = 0;
        if (attrs && SUCCEEDED(attrs->Count(&count))) {
            r.extra = fmt::format(" (collection of {} entries)", count);
        } else {
            r.extra = " (no collection)";
        }
    }
    return r;
}

// Each call gets two fresh action lists from the host; what the operation puts in them is not
// reported.
Result Init(HostSession& s, const TraceOptions&, InitOperation op) {
    auto commands = s.host().NewActionList();
    auto relations = s.host().NewActionList();
    return Result{(s.model()->*op)(s.componentModel(), commands.Get(), relations.Get()), {}, {}};
}

template <class Obj>
Result Compute(HostSession& s, const TraceOptions& o, ComputeOperation<Obj> op) {
    // Only the outcome of the pair is used; its diagnostics move into the result because the
    // session already took them from the host.
    Outcome outcome = s.Compute(op, s.Fresh<Obj>(), o.name).second;
    return Result{outcome.hr, {}, std::move(outcome.diagnostics)};
}

template <class Obj>
Result Validity(HostSession& s, const TraceOptions& o, FlagOperation<Obj> op) {
    auto [valid, outcome] = s.Validity(op, o.name);
    // extra stays empty when the operation gave no validity answer.
    return Result{outcome.hr, valid ? (*valid ? " true" : " false") : "", std::move(outcome.diagnostics)};
}

template <class Obj>
Result Execute(HostSession& s, const TraceOptions& o, FlagOperation<Obj> op) {
    ComPtr<Obj> object = s.Fresh<Obj>();
    // inAbort goes by pointer, but its value after the call is not read.
    VARIANT_BOOL inAbort = o.inAbort ? VARIANT_TRUE : VARIANT_FALSE;
    return Result{(s.model()->*op)(s.kernel(), s.componentModel(), Bstr(o.name).get(), object.InOut(), &inAbort), {}, {}};
}

// Every operation by name.
const std::map<std::string, Operation>& Operations() {
    // Built once from the operation list: each DD_OPERATION line becomes its name and a lambda
    // that passes the member pointer to its shape function. The map keeps names sorted.
    static const std::map<std::string, Operation> ops = {
#define DD_OPERATION(Name, Shape, Object) \
    {#Name, [](HostSession& s, const TraceOptions& o) { return Shape(s, o, &IDDDataModel::Name); }},
#include "host/operations.def"
    };
    return ops;
}

// The kind of item an operation's NAME names (-1: none the description has).
template <class Obj>
constexpr int32 KindOf() {
    // -1 for any other object type, which makes RunTrace skip the registration check of NAME.
    if constexpr (std::is_same_v<Obj, IDDVariable>) return kKindVariable;
    else if constexpr (std::is_same_v<Obj, IDDCommand>) return kKindCommand;
    else if constexpr (std::is_same_v<Obj, IDDMenu>) return kKindMenu;
    else if constexpr (std::is_same_v<Obj, IDDMethod>) return kKindMethod;
    else if constexpr (std::is_same_v<Obj, IDDRefreshRelation>) return kKindRefreshRelation;
    else if constexpr (std::is_same_v<Obj, IDDUnitRelation>) return kKindUnitRelation;
    else if constexpr (std::is_same_v<Obj, IDDItemArray>) return kKindItemArray;
    else if constexpr (std::is_same_v<Obj, IDDCollection>) return kKindCollection;
    else return -1;
}

const std::map<std::string, int32>& OperationKinds() {
    static const std::map<std::string, int32> kinds = {
#define DD_OPERATION(Name, Shape, Object) {#Name, KindOf<Object>()},
#include "host/operations.def"
    };
    return kinds;
}

std::string OperationNames() {
    std::string out;
    // Comma-separated, alphabetical because the map is ordered.
    for (const auto& [name, op] : Operations()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

void RunTrace(const TraceOptions& options) {
    auto it = Operations().find(options.operation);
    if (it == Operations().end()) {
        std::vector<ddsession::NamedItem> operations;
        for (const auto& [name, op] : Operations()) operations.push_back({name, ""});
        // At most one nearest name is offered, then the full list follows.
        const auto nearest = ddsession::NearestNames(options.operation, operations, 1);
        throw UserError("unknown operation \"" + options.operation + "\"" +
                        (nearest.empty() ? std::string() : "; did you mean " + nearest.front() + "?") +
                        "; the operations are: " + OperationNames());
    }
    // rfind with position 0 is a prefix test: every operation whose name starts with "Init" needs
    // no NAME.
    const bool isInit = options.operation.rfind("Init", 0) == 0;
    const bool needsName = !isInit && options.operation != "GetCompilerAttrs";
    if (needsName && options.name.empty()) throw UserError(options.operation + " needs the NAME of an item");

    const std::unique_ptr<HostSession> opened = OpenSession();
    HostSession& session = *opened;
    ApplyValues(session, options.values);
    // Values are applied before the check; the check runs only when the operation needs a name and
    // has an item kind.
    if (const int32 kind = OperationKinds().at(options.operation); needsName && kind >= 0 &&
                                                                   !session.host().IsRegistered(options.name, kind)) {
        throw UserError(std::string("the component registers no ") + KindName(kind) + " \"" + options.name + "\"" +
                        session.Hint(options.name, kind));
    }
    // Lookups are published before the script and before tracing starts, so these setup calls stay
    // out of the log.
    session.PublishLookups();

    hostkit::MethodScript script;
    script.choices = options.choices;
    for (const auto& e : options.entries) script.entries.push_back(ParseSetValue(e));
    script.abortAtPrompt = options.abortAt;
    // The plan is shared so the device lambda keeps it alive once the script has moved into the
    // host.
    auto plan = std::make_shared<ResponsePlan>(options.response);
    for (const auto& spec : options.respond) plan->Add(spec);
    script.device = [plan](int32 command) { return plan->Next(command); };
    session.host().SetScript(std::move(script));
    hostkit::MethodContext& context = session.host().methodContext();
    if (!options.actionValue.empty()) context.SetActionValueSilently(ParseSetValue(options.actionValue));
    // The abort-method list the context holds when the body starts (not traced).
    for (std::string_view rest = options.abortMethods; !rest.empty();) {
        // Empty names are skipped, so "a,,b" and a trailing comma add only a and b.
        const auto comma = rest.find(',');
        if (auto name = rest.substr(0, comma); !name.empty()) context.AddAbortMethod(Bstr(name).get());
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }

    // The log is cleared and enabled only around the operation, so the setup calls above are not
    // traced.
    hostkit::CallLog& log = session.host().log();
    log.Clear();
    log.Enable();
    // The diagnostics count before the operation marks where the operation's own diagnostics start
    // for TakeDiagnostics.
    const std::size_t before = session.host().diagnostics().size();
    plat::ClearErrorInfo();
    const Result result = it->second(session, options);
    // The failure is taken right after the operation, before any other call.
    const Failure failure = FailureOf(result.hr);
    log.Disable();

    for (const auto& line : log.lines()) fmt::print("{}\n", line);
    // Operations that run through the session took theirs already; the others' are still
    // in the host.
    for (const auto& d : result.diagnostics) fmt::print("diagnostic: {}\n", d);
    for (const auto& d : session.host().TakeDiagnostics(before)) fmt::print("diagnostic: {}\n", d);
    if (SUCCEEDED(result.hr)) {
        // S_OK is printed by name; any other success code goes through FormatCode, with the
        // validity answer or collection count after it.
        fmt::print("result: {}{}\n", result.hr == S_OK ? std::string("S_OK") : FormatCode(result.hr), result.extra);
    } else {
        fmt::print("result: {} {}\n", FormatCode(result.hr), failure.description);
    }
}

}  // namespace

void AddTraceCommand(CLI::App& app) {
    // The options are shared with the callback, so they outlive this function until the command
    // runs.
    auto options = std::make_shared<TraceOptions>();
    CLI::App* trace = app.add_subcommand("trace", "Print the host calls that one operation makes, in order (after register)");
    trace->add_option("OPERATION", options->operation, "Operation of IDDDataModel, e.g. ComputeVarAttrs")
        ->required();
    trace->add_option("NAME", options->name, "Item name, e.g. mass_flow (not used by the Init operations and GetCompilerAttrs)");
    AddValueOptions(*trace, options->values);
    trace->add_option("--choose", options->choices,
                      "ExecuteMethodBody: the option chosen at each list prompt, in order (repeatable); once "
                      "they run out the user cancels")
        ->type_name("N")
        ->type_size(1)
        ->allow_extra_args(false);
    trace->add_option("--enter", options->entries,
                      "ExecuteMethodBody: the value entered at each value prompt, in order (repeatable); once "
                      "they run out the user cancels")
        ->type_name("VALUE")
        ->type_size(1)
        ->allow_extra_args(false);
    trace->add_option("--abort-at", options->abortAt, "ExecuteMethodBody: the user aborts at this prompt (1 = first)")
        ->type_name("N");
    trace->add_option("--response", options->response,
                      "ExecuteMethodBody: the response code the device gives to every command without a --respond list "
                      "(default 0)")
        ->type_name("CODE");
    AddRespondOption(*trace, options->respond);
    trace->add_option("--action-value", options->actionValue,
                      "ExecuteMethodBody: the value ActionValue delivers (the variable whose action runs the method)")
        ->type_name("VALUE");
    trace->add_option("--abort-methods", options->abortMethods,
                      "ExecuteMethodBody: the abort-method list the context holds when the body starts, in order")
        ->type_name("NAME,...");
    trace->add_flag("--in-abort", options->inAbort, "ExecuteMethodBody: run the body as an abort method");
    trace->footer(std::string(
        "Runs one operation of the component's data model on a fresh host object and prints every host call it "
        "made, one per line, then the diagnostics it reported, then its result (\"result: S_OK\", with the "
        "answer of a validity operation, or \"result: 0x80070057 <description>\"). Before that, the "
        "initialisation passes run, the given values are set and the item arrays, collections and variables "
        "are computed, without tracing, so that lookups find them. A failing operation is a result, not an "
        "error: the exit status is 0.") +
                  "\n\nOperations: " + OperationNames());
    trace->callback([options] { RunTrace(*options); });
}

}  // namespace ddhost
