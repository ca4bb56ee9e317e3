// ddhost run: a method body run as a host runs it, with the user at the terminal (or a
// file of answers) and a simulated device answering the commands.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include <fmt/core.h>

#include "platform/bstr.h"
#include "platform/check.h"
#include "tools/ddhost/common.h"
#include "hostkit/layout.h"
#include "tools/ddhost/interrupt.h"
#include "tools/ddhost/responses.h"
#include "tools/ddhost/run.h"
#include "tools/ddhost/session_values.h"
#include "tools/session/language.h"
#include "tools/views/method_run.h"

namespace ddhost {

// The runner the terminal drives (tools/views/method_run.h).
using ddviews::CheckEntry;
using ddviews::ExecuteMethod;
using ddviews::ExpandPrompt;
using ddviews::MethodRun;

namespace {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// Filled by the run subcommand's options, or by RunMethodOnDevice with only method, library,
// language and answers set.
struct RunOptions {
    std::string method;
    ValueOptions values;
    std::string lang = "en";
    std::vector<std::string> respond;
    std::string answers;
    std::string actionValue;
    int maxRefusals = 20;
    // Set: the component is loaded straight from this library ("" the default one), not
    // activated through the registry.
    std::optional<std::string> library;
};

// An all-blank line yields ""; the '\r' in the set strips CRLF line ends from an answers file.
std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Empty parts are kept: "a;;b" gives "a", "", "b", and "" gives a single empty string.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> out;
    while (true) {
        const auto at = text.find(separator);
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text = text.substr(at + 1);
    }
    return out;
}

// The device at the other end of Send: response codes from --respond (0 by default). A
// command it accepts takes the values of its request's variables into the device's own
// store; every reply carries the reply's variables from that store back into the
// session, so that after a refusal the session holds the device's value again. Which
// variables a command carries comes from the component's computed command.
class SimulatedDevice final : public MethodDevice {
public:
    // For each command in the catalogue, computes its attributes, skipping any that fail or have
    // no number, and records the meaning of each response code that has both a value and a
    // description; the command's layout then gives the variable names its request and reply carry.
    // The device's store starts as the session's values.
    SimulatedDevice(HostSession& session, ResponsePlan plan, int maxRefusals)
        : host_(session.host()), plan_(std::move(plan)), maxRefusals_(maxRefusals), store_(host_.values()) {
        const auto types = hostkit::PublishedTypes(host_);
        for (const auto& entry : host_.catalogEntries(kKindCommand)) {
            auto command = host_.NewCommand();
            IDDCommand* obj = command.Get();
            IDDCommand* result = nullptr;
            const HRESULT hr = session.model()->ComputeCmdAttrs(session.kernel(), session.componentModel(),
                                                                Bstr(entry.name).get(), &obj, &result);
            // The returned object is released at once; the computed attributes are read from
            // command afterwards.
            if (result) result->Release();
            if (FAILED(hr) || !command->number()) continue;
            if (const auto& codes = command->responseCodes()) {
                if (auto* list = hostkit::Impl<hostkit::ResponseCodeList>(codes->Get())) {
                    for (const auto& item : list->items()) {
                        auto* code = hostkit::Impl<hostkit::ResponseCode>(item.Get());
                        if (code && code->value() && code->description()) {
                            meanings_[*command->number()][*code->value()] = *code->description();
                        }
                    }
                }
            }
            const auto layout = hostkit::LayoutOfCommand(command.Get(), types);
            if (!layout) continue;
            // A command with a layout gets an entry even when neither side carries a variable.
            Carried& carried = carried_[*command->number()];
            for (const auto& field : layout->request.fields) {
                if (field.kind == hostkit::FieldLayout::Kind::Variable) carried.request.push_back(field.name);
            }
            // The reply's first two items are the response code and the device status.
            for (std::size_t i = 2; i < layout->reply.fields.size(); ++i) {
                const auto& field = layout->reply.fields[i];
                if (field.kind == hostkit::FieldLayout::Kind::Variable) carried.reply.push_back(field.name);
            }
        }
    }

    // What the command's response code means, as the description names it; "" if unknown.
    std::string Meaning(int32 command, int32 code) const override {
        const auto it = meanings_.find(command);
        if (it == meanings_.end()) return {};
        const auto text = it->second.find(code);
        return text == it->second.end() ? std::string() : text->second;
    }

    // Code 0 accepts the command, ends any refusal streak and copies the request's variables from
    // the session into the store; any other code lengthens the streak. Either way, the reply's
    // variables are then copied back from the store into the session.
    int32 Answer(int32 command) override {
        const int32 code = plan_.Next(command);
        const auto it = carried_.find(command);
        // A command without a layout carries nothing.
        const Carried none;
        const Carried& carried = it != carried_.end() ? it->second : none;
        if (code == 0) {
            refusals_ = 0;
            for (const auto& name : carried.request) {
                if (auto v = host_.Value(name)) store_[name] = *v;
            }
        } else if (++refusals_ >= maxRefusals_) {
            throw plat::HrError(E_FAIL,
                                fmt::format("stopped after the device refused {} commands in a row (the last: command "
                                            "{}, response code {}); see --max-refusals",
                                            refusals_, command, code),
                                "ddhost run");
        }
        for (const auto& name : carried.reply) {
            // Only names already in the store are written back.
            if (auto stored = store_.find(name); stored != store_.end()) host_.SetValue(name, stored->second);
        }
        return code;
    }

private:
    struct Carried {
        std::vector<std::string> request, reply;
    };

    hostkit::Host& host_;
    ResponsePlan plan_;
    int maxRefusals_;
    int refusals_ = 0;
    std::map<std::string, Variant> store_;
    std::map<int32, Carried> carried_;  // by command number
    std::map<int32, std::map<int32, std::string>> meanings_;  // by command number, then code
};

// The person at the prompts: the terminal, or the lines of --answers.
class TerminalUser final : public hostkit::MethodUser {
public:
    TerminalUser(HostSession& session, const MethodDevice& device, std::istream& in, bool scripted, Language language)
        : session_(session), device_(device), in_(in), scripted_(scripted), language_(language) {}

    bool Acknowledge(const hostkit::Prompt& p) override {
        Say(p);
        // Any line other than "a" continues; an abort returns false.
        return Answer("(Enter: continue, a: abort) ").has_value();
    }

    bool Delay(const hostkit::Prompt& p) override {
        fmt::print("{} ({} s)\n", Expanded(p), p.seconds);
        std::fflush(stdout);
        // Waits only at an interactive terminal without an answers file, in 100 ms steps so that
        // Ctrl-C cuts the wait short; 3 seconds is at most 30 steps.
        if (!scripted_ && isatty(STDIN_FILENO)) {
            for (int tenth = 0; tenth < p.seconds * 10 && !InterruptGuard::Pending(); ++tenth) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return !TakeInterrupt();
    }

    std::optional<int32> Select(const hostkit::Prompt& p) override {
        Say(p);
        const auto options = Split(p.options, ';');
        for (std::size_t i = 0; i < options.size(); ++i) fmt::print("  {}) {}\n", i + 1, options[i]);
        while (true) {
            // Repeats until the answer is a whole number in range: with options "On;Off", "2"
            // returns index 1, and "3" or "x" asks again.
            auto line = Answer(fmt::format("choose 1-{} (a: abort) ", options.size()));
            if (!line) return std::nullopt;
            int choice = 0;
            auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), choice);
            if (ec == std::errc() && end == line->data() + line->size() && choice >= 1 &&
                static_cast<std::size_t>(choice) <= options.size()) {
                return choice - 1;
            }
            fmt::print("no option \"{}\"\n", *line);
        }
    }

    std::optional<Variant> Enter(const hostkit::Prompt& p) override {
        Say(p);
        while (true) {
            auto line = Answer(fmt::format("{} (a: abort) ", p.variable));
            if (!line) return std::nullopt;
            std::string problem;
            // CheckEntry fills in problem when the text is not a valid value, and the loop asks
            // again.
            if (auto value = Checked(p.variable, *line, problem)) return value;
            fmt::print("bad value \"{}\": {}\n", *line, problem);
        }
    }

    void ShowResponse(int32 command, int32 code) override {
        const std::string meaning = device_.Meaning(command, code);
        if (meaning.empty()) {
            fmt::print("device: command {} answered with response code {}\n", command, code);
        } else {
            // The description can carry texts in several languages; SelectLanguage picks the one
            // for the run's language.
            fmt::print("device: command {} answered with response code {}: {}\n", command, code,
                       SelectLanguage(meaning, language_));
        }
    }

private:
    std::string Expanded(const hostkit::Prompt& p) const { return ExpandPrompt(session_, p, language_); }

    void Say(const hostkit::Prompt& p) const { fmt::print("{}\n", Expanded(p)); }

    // A line of input; nullopt when the user aborts (an "a", the end of input, Ctrl-C).
    std::optional<std::string> Answer(const std::string& question) {
        fmt::print("{}", question);
        std::fflush(stdout);
        std::string line;
        // An interrupt is checked both before and after the read, so Ctrl-C pressed while waiting
        // for a line also aborts; the stream's error flags are then cleared.
        if (TakeInterrupt() || !std::getline(in_, line) || TakeInterrupt()) {
            in_.clear();
            fmt::print("\n");
            return std::nullopt;
        }
        line = Trim(line);
        // Answers from a file are echoed, so the output reads like a terminal session.
        if (scripted_) fmt::print("{}\n", line);
        if (line == "a") return std::nullopt;
        return line;
    }

    // Ctrl-C during a prompt aborts the run as the body sees it.
    static bool TakeInterrupt() { return InterruptGuard::Take(); }

    std::optional<Variant> Checked(const std::string& name, const std::string& text, std::string& problem) const {
        return CheckEntry(session_, name, text, problem);
    }

    HostSession& session_;
    const MethodDevice& device_;
    std::istream& in_;
    bool scripted_;
    Language language_;
};

// The language, the response codes and the answers file are all checked before the session opens;
// then values are applied, lookups are published and the method must be registered before anything
// runs.
std::string RunMethod(const RunOptions& options,
                      const std::function<std::shared_ptr<MethodDevice>(HostSession&)>& makeDevice = {}) {
    const auto language = ParseLanguage(options.lang);
    if (!language) throw UserError("--lang " + options.lang + ": expected en, fr, de or ja");
    ResponsePlan plan;
    for (const auto& spec : options.respond) plan.Add(spec);
    std::ifstream file;
    if (!options.answers.empty()) {
        // A folder opens, and then reads as empty input: the method would end aborted.
        std::error_code ec;
        if (std::filesystem::is_directory(options.answers, ec)) {
            throw UserError("the answers file " + options.answers + " is a folder");
        }
        file.open(options.answers);
        if (!file) throw UserError("cannot read the answers file " + options.answers);
    }
    // Without --answers, the answers come from the terminal through std::cin.
    std::istream& in = options.answers.empty() ? std::cin : file;

    // A library value, even "", loads the component directly; without one the session is opened by
    // activation through the registry.
    const std::unique_ptr<HostSession> opened = options.library ? OpenLibrarySession(*options.library) : OpenSession();
    HostSession& session = *opened;
    ApplyValues(session, options.values);
    session.PublishLookups();
    hostkit::Host& host = session.host();
    if (!host.IsRegistered(options.method, kKindMethod)) {
        const std::string hint = session.Hint(options.method, kKindMethod);
        throw UserError("no method \"" + options.method + "\"" + (hint.empty() ? "; `ddhost dump` lists the methods" : hint));
    }

    // A supplied makeDevice replaces the simulated device, and the response plan goes unused.
    std::shared_ptr<MethodDevice> device =
        makeDevice ? makeDevice(session) : std::make_shared<SimulatedDevice>(session, std::move(plan), options.maxRefusals);
    MethodRun run;
    {
        // The interrupt guard covers only the method's execution, not the summary that follows.
        InterruptGuard guard(false);
        run = ExecuteMethod(session, options.method, *language,
                            std::make_shared<TerminalUser>(session, *device, in, !options.answers.empty(), *language),
                            device, options.actionValue);
    }

    // What the method left behind.
    fmt::print("\n");
    if (run.assigned.empty()) fmt::print("values assigned: none\n");
    else fmt::print("values assigned:\n");
    for (const auto& [name, shown] : run.assigned) fmt::print("  {} = {}\n", name, shown);
    fmt::print("values saved: {}\n", run.saved ? "yes" : "no");
    if (run.actionValue) fmt::print("action value: {}\n", *run.actionValue);
    std::string ran;
    for (const auto& name : run.abortMethods) ran += (ran.empty() ? "" : ", ") + name;
    fmt::print("abort methods run: {}\n", ran.empty() ? "none" : ran);
    const Outcome& outcome = run.outcome;
    for (const auto& d : outcome.diagnostics) fmt::print("diagnostic: {}\n", d);
    // A failure is thrown only after the summary is printed, so the assigned values and
    // diagnostics are still shown; the "ended:" line is then left out.
    if (outcome.failure) {
        throw UserError(options.method + " failed: " + FormatCode(outcome.failure->code) + " " + outcome.failure->description);
    }
    fmt::print("{}\n", run.aborted ? "ended: aborted" : "ended: completed");
    // Callers such as RunMethodOnDevice get "aborted" or "completed".
    return run.aborted ? "aborted" : "completed";
}

}  // namespace

// Always loads the component from the given library; response codes, values, the action value and
// the refusal limit keep their defaults.
std::string RunMethodOnDevice(const std::string& method, const std::string& library, const std::string& lang,
                              const std::string& answers,
                              const std::function<std::shared_ptr<MethodDevice>(HostSession&)>& makeDevice) {
    RunOptions options;
    options.library = library;
    options.method = method;
    options.lang = lang;
    options.answers = answers;
    return RunMethod(options, makeDevice);
}

void AddRunCommand(CLI::App& app) {
    // The options are shared with the callback, so they outlive this function.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Run a method in the terminal against a simulated device (after register)");
    run->add_option("METHOD", options->method, "Method name, e.g. loop_test")->required();
    AddValueOptions(*run, options->values);
    run->add_option("--lang", options->lang, "Language of the prompts: en, fr, de or ja (default en)")->type_name("LANG");
    AddRespondOption(*run, options->respond);
    run->add_option("--answers", options->answers,
                    "Take the answers from this file, one per line, instead of the terminal")
        ->type_name("FILE");
    run->add_option("--action-value", options->actionValue,
                    "The value of the variable whose action runs the method (ActionValue)")
        ->type_name("VALUE");
    run->add_option("--max-refusals", options->maxRefusals,
                    "Stop the run when the device has refused this many commands in a row (default 20)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    run->footer(
        "Runs the body of METHOD as a host runs it. Prompts are shown in the chosen language, \"%0\" replaced by "
        "the current value of the variable it stands for. A list prompt shows numbered options: answer with the "
        "number. A value prompt asks for a value of the variable's type within its limits and asks again on bad "
        "input. Answer \"a\" at any prompt, end the input or press Ctrl-C to abort: the body then runs its abort "
        "methods. Commands are answered by a simulated device: the response code comes from --respond (default "
        "0), and a command it accepts updates the values it carries. At the end the run lists the values the "
        "method assigned, whether it saved them and the abort methods that ran.");
    run->callback([options] { RunMethod(*options); });
}

}  // namespace ddhost
