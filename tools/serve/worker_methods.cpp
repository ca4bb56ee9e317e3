// Methods as dialogs, from the worker (worker.h): the method's body runs on the worker
// through ExecuteMethod; its commands go to the device over the worker's conversation
// (SessionDevice), its prompts to the page and back through the method dialog
// (PageUser).
#include "tools/serve/worker.h"

#include <memory>
#include <string_view>

#include <fmt/core.h>

#include "platform/check.h"

namespace ddhost::serve {

// ---- methods as dialogs ----

namespace {

// The device of a method run: the worker's conversation with the device.
class SessionDevice final : public MethodDevice {
public:
    // The online flag is fixed when the run starts, so a method begun without a link never sends
    // to the device, even if the link comes back during the run.
    SessionDevice(Worker& worker, bool online) : worker_(worker), online_(online) {}
    int32 Answer(int32 command) override {
        // Without a device every command is refused with an E_FAIL error that names the command.
        if (!online_ || !worker_.conversation()) {
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": offline, there is no device", "ddhost serve");
        }
        try {
            // The method receives the response code of the device's reply.
            return worker_.conversation()->Deliver(command).code;
        } catch (const hart::LinkError& e) {
            // A lost link is marked down on the worker before the error goes back to the method,
            // so the link state changes even though the method only sees an E_FAIL error.
            worker_.LinkLost(e.what());
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": " + e.what(), "ddhost serve");
        } catch (const std::exception& e) {
            throw plat::HrError(E_FAIL, "command " + std::to_string(command) + ": " + e.what(), "ddhost serve");
        }
    }
    std::string Meaning(int32 command, int32 code) const override {
        // An empty text means the description has no command with that number or no text for that
        // code; ShowResponse then shows the code alone.
        auto name = worker_.description().CommandName(command);
        if (!name) return {};
        const ddonline::CommandInfo info = worker_.description().Command(*name);
        const ddonline::ResponseCodeInfo* rc = info.Code(code);
        return rc ? rc->text : std::string();
    }

private:
    Worker& worker_;
    bool online_;
};

// The person at the prompts: the page, through the dialog.
class PageUser final : public hostkit::MethodUser {
public:
    PageUser(Worker& worker, MethodDialog& dialog, const MethodDevice& device, Language language,
             std::chrono::milliseconds wait)
        : worker_(worker), dialog_(dialog), device_(device), language_(language), wait_(wait) {}

    bool Acknowledge(const hostkit::Prompt& p) override {
        // The acknowledgement counts only when the dialog returns an answer within the wait; no
        // answer gives false.
        return dialog_.Ask(json{{"kind", "acknowledge"}, {"text", Text(p)}}, wait_).has_value();
    }
    bool Delay(const hostkit::Prompt& p) override {
        return dialog_.Wait(json{{"kind", "delay"}, {"text", Text(p)}, {"seconds", p.seconds}}, p.seconds);
    }
    std::optional<int32> Select(const hostkit::Prompt& p) override {
        json options = json::array();
        // The options are split on ';': "Low;High" gives two options, and a trailing ';' as in
        // "Low;High;" adds a third, empty one.
        std::string_view rest = p.options;
        while (true) {
            const auto at = rest.find(';');
            options.push_back(std::string(rest.substr(0, at)));
            if (at == std::string_view::npos) break;
            rest = rest.substr(at + 1);
        }
        json prompt = json{{"kind", "select"}, {"text", Text(p)}, {"options", options}};
        while (true) {
            auto answer = dialog_.Ask(prompt, wait_);
            if (!answer) return std::nullopt;
            const json& c = (*answer)["choice"];
            // The choice must be an integer index into the options; with 3 options, 3 or -1 sends
            // the prompt again with an error, and only a missing answer gives up.
            if (c.is_number_integer() && c.get<std::int64_t>() >= 0 &&
                c.get<std::int64_t>() < static_cast<std::int64_t>(options.size())) {
                return static_cast<int32>(c.get<std::int64_t>());
            }
            prompt["error"] = "choose one of the " + std::to_string(options.size()) + " options";
        }
    }
    std::optional<plat::Variant> Enter(const hostkit::Prompt& p) override {
        json prompt = json{{"kind", "enter"}, {"text", Text(p)}, {"variable", p.variable}};
        auto& session = worker_.session();
        auto* v = hostkit::Impl<hostkit::Variable>(session.host().Published(p.variable, kKindVariable));
        // The label falls back to the variable's name when it is not published or has no label.
        prompt["label"] = v && v->label() ? SelectLanguage(*v->label(), language_) : p.variable;
        if (auto unit = EntryUnit(session, p.variable, language_); !unit.empty()) prompt["unit"] = unit;
        try {
            // Bounds are added only when the description knows the variable; any exception here
            // just leaves them out.
            const ddonline::VariableInfo info = worker_.description().Variable(p.variable);
            if (info.min) prompt["min"] = *info.min;
            if (info.max) prompt["max"] = *info.max;
        } catch (const std::exception&) {
        }
        // The current value, when held, is offered to the page as the starting entry.
        if (auto value = session.host().Value(p.variable)) prompt["value"] = VariantJson(*value);
        while (true) {
            auto answer = dialog_.Ask(prompt, wait_);
            if (!answer) return std::nullopt;
            const json& given = (*answer)["value"];
            // A string is taken as typed and a number as its JSON text, so 12.5 becomes "12.5";
            // anything else becomes an empty string for CheckEntry to judge.
            std::string text = given.is_string() ? given.get<std::string>() : given.is_number() ? given.dump() : "";
            std::string problem;
            if (auto value = CheckEntry(session, p.variable, text, problem)) return value;
            // A rejected entry asks again with the reason, until a value passes or no answer
            // comes.
            prompt["error"] = "bad value \"" + text + "\": " + problem;
        }
    }
    void ShowResponse(int32 command, int32 code) override {
        const std::string meaning = device_.Meaning(command, code);
        // The meaning, when found, is given in the page's language after the code.
        dialog_.Note(meaning.empty()
                         ? fmt::format("device: command {} answered with response code {}", command, code)
                         : fmt::format("device: command {} answered with response code {}: {}", command, code,
                                       SelectLanguage(meaning, language_)));
    }

private:
    std::string Text(const hostkit::Prompt& p) { return ExpandPrompt(worker_.session(), p, language_); }
    Worker& worker_;
    MethodDialog& dialog_;
    const MethodDevice& device_;
    Language language_;
    std::chrono::milliseconds wait_;
};

}  // namespace

json Worker::RunMethod(const std::string& name, Language language) {
    // The device counts as online only when the server is online and the link is up as the run
    // begins.
    auto device = std::make_shared<SessionDevice>(*this, online() && linkUp_);
    // The user holds a reference to the device, which its shared owner keeps alive for the whole
    // run.
    auto user = std::make_shared<PageUser>(*this, host_.dialog_, *device, language,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(options_.promptWait));
    const MethodRun run = ExecuteMethod(session_, name, language, user, device);
    json result = json::object();
    json assigned = json::array();
    for (const auto& [n, shown] : run.assigned) {
        // Values assigned to secret variables are shown as four asterisks.
        assigned.push_back(json{{"name", n}, {"shown", ddonline::IsSecret(n) ? std::string("****") : shown}});
    }
    result["assigned"] = std::move(assigned);
    result["saved"] = run.saved;
    result["abortMethods"] = run.abortMethods;
    result["diagnostics"] = run.outcome.diagnostics;
    if (run.outcome.failure) {
        result["failure"] = FormatCode(run.outcome.failure->code) + " " + run.outcome.failure->description;
    }
    // When both a failure and an abort are set, the run is reported as failed.
    result["outcome"] = run.outcome.failure ? "failed" : run.aborted ? "aborted" : "completed";
    ddhistory::Event e;
    e.kind = "method";
    e.item = name;
    // The history keeps the outcome, such as "completed (ddhost serve)".
    e.detail = result["outcome"].get<std::string>() + " (ddhost serve)";
    Record(std::move(e));
    session_.host().ClearDiagnostics();
    // Lookups are published so the pages see the values the method assigned.
    session_.PublishLookups();
    session_.host().ClearDiagnostics();
    return result;
}

}  // namespace ddhost::serve
