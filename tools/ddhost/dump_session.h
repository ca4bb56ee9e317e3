#pragma once
// The host session behind `ddhost dump` and `ddhost trace`: a host kit host with the
// component's data model activated through the registry, initialised, given current
// values and with its arrays, collections and variables computed and published.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/hostcomponents.h"
#include "hostkit/host.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/variant.h"

namespace ddhost {

// Current values from the command line: --values FILE (a JSON object) first, then every
// --set NAME=VALUE in order.
struct ValueOptions {
    std::vector<std::string> sets;
    std::string valuesFile;
};
void AddValueOptions(CLI::App& command, ValueOptions& options);

// "--set" text: an integer (16-bit when it fits, else 32-bit), else a real, else text.
plat::Variant ParseSetValue(std::string_view text);
// A JSON value of --values; nullopt for arrays and objects.
std::optional<plat::Variant> ValueFromJson(const nlohmann::ordered_json& value);
// A variant as plain JSON: numbers, strings, Booleans; null for Empty.
nlohmann::ordered_json VariantJson(const plat::Variant& value);

// "0x80070057" and the description of the failure from the thread's error info.
struct Failure {
    HRESULT code;
    std::string description;
};
Failure FailureOf(HRESULT hr);
std::string FormatCode(HRESULT hr);

// The outcome of one call of the data model: its failure, if any, and the diagnostics
// reported while it ran.
struct Outcome {
    std::optional<Failure> failure;
    std::vector<std::string> diagnostics;
};

class DumpSession {
public:
    // Selects the registry and activates DDDataModel (a UserError when the component is
    // not registered). The log is off until EnableLog.
    DumpSession();
    ~DumpSession();

    hostkit::Host& host() { return host_; }
    IDDDataModel* model() const { return model_.Get(); }
    IDDKernel* kernel() const { return host_.kernel(); }
    IDDComponentModel* componentModel() const { return host_.componentModel(); }

    // The eight initialisation passes with the host's CommandList and RelationList;
    // a UserError when one fails.
    void RunInitPasses();
    // A UserError for an unknown name, a malformed value or a damaged file.
    void ApplyValues(const ValueOptions& options);

    // One compute call: `call` makes it and returns its HRESULT.
    template <class F>
    Outcome Run(F&& call) {
        const std::size_t before = host_.diagnostics().size();
        plat::ClearErrorInfo();
        const HRESULT hr = call();
        Outcome out;
        if (FAILED(hr)) out.failure = FailureOf(hr);
        const auto& all = host_.diagnostics();
        out.diagnostics.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        return out;
    }

    // Computes into a fresh object and publishes it where the kernel finds it; the
    // object (the one the component returned, else the one given) and the outcome.
    std::pair<plat::ComPtr<IDDItemArray>, Outcome> ComputeArray(const std::string& name);
    std::pair<plat::ComPtr<IDDCollection>, Outcome> ComputeCollection(const std::string& name);
    std::pair<plat::ComPtr<IDDVariable>, Outcome> ComputeVariable(const std::string& name);
    // Validity asked with a separate fresh variable holding true.
    std::pair<std::optional<bool>, Outcome> VariableValidity(const std::string& name);
    std::pair<std::optional<bool>, Outcome> MethodValidity(const std::string& name);

    // Arrays and collections, then variables, in registration order (for lookups).
    void ComputeLookupItems();

    // The identity block: every IKernelInformation getter that answers.
    nlohmann::ordered_json Identity();

private:
    hostkit::Host host_;
    plat::ComPtr<IDDDataModel> model_;
};

// The whole dump as JSON (format "ddhost-dump/1", docs/DUMP_FORMAT.md).
nlohmann::ordered_json BuildDump(DumpSession& session);
// The readable text form of a dump.
std::string RenderDumpText(const nlohmann::ordered_json& dump);

void AddTraceCommand(CLI::App& app);

}  // namespace ddhost
