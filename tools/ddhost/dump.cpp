// ddhost dump: the whole description, computed under given current values.
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "tools/ddhost/common.h"
#include "tools/ddhost/dump.h"
#include "tools/ddhost/session_values.h"
#include "tools/session/names.h"

namespace ddhost {

namespace {

struct DumpOptions {
    ValueOptions values;
    bool json = false;
    bool summary = false;
    std::vector<std::string> only;
};

// The kinds of items a dump holds.
constexpr int32 kDumpKinds[] = {kKindVariable,        kKindCommand,       kKindMenu,      kKindMethod,
                                kKindRefreshRelation, kKindUnitRelation, kKindItemArray, kKindCollection};

// The names of --only, each one of a registered item; a UserError with the nearest names
// and labels of every kind for one that is not.
std::set<std::string> OnlyNames(HostSession& session, const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (const auto& name : names) {
        bool known = false;
        for (int32 kind : kDumpKinds) known = known || session.host().IsRegistered(name, kind);
        if (!known) {
            std::vector<ddsession::NamedItem> items;
            for (int32 kind : kDumpKinds) {
                for (auto& item : session.Labelled(kind)) items.push_back(std::move(item));
            }
            throw UserError("unknown item \"" + name + "\" in --only: the component registers no item of that name" +
                            ddsession::DidYouMean(name, items));
        }
        out.insert(name);
    }
    return out;
}

// Counts what the summary shows while the walk hands the items on: how many items of
// each kind, how many are valid now, the diagnostics and the failures.
class SummaryReader final : public DumpReader {
public:
    void Item(const char* kind, const std::string& name, std::optional<bool> valid, const Outcome& outcome) override {
        for (Kind& k : kinds_) {
            if (std::string_view(k.name) == kind) Count(k, name, valid, outcome);
        }
    }

    // A few lines: who the device is and how many items of each kind it declares, how
    // many are valid now, and which failed (the first five, in the order of the kinds).
    std::string Render(const nlohmann::ordered_json& identity, std::size_t values) const {
        std::string out = fmt::format("{} by {}: {}, version{}\n", identity.value("DeviceName", "?"),
                                      identity.value("ManufacturerName", "?"), identity.value("DeviceDescription", "?"),
                                      identity.value("LocalVersion", " ?"));
        out += fmt::format("current values set: {}\n", values);
        std::size_t failures = 0;
        std::size_t diagnostics = 0;
        std::string failed;
        for (const Kind& kind : kinds_) {
            diagnostics += kind.diagnostics;
            for (const auto& line : kind.failed) {
                if (++failures <= 5) failed += line;
            }
            out += kind.hasValidity ? fmt::format("{:<18} {:>4}  ({} valid now)\n", kind.name, kind.items, kind.valid)
                                    : fmt::format("{:<18} {:>4}\n", kind.name, kind.items);
        }
        out += fmt::format("diagnostics reported: {}\nitems that failed: {}\n", diagnostics, failures);
        if (failures > 5) failed += fmt::format("  ... and {} more\n", failures - 5);
        return out + failed;
    }

private:
    struct Kind {
        explicit Kind(const char* n) : name(n) {}
        const char* name;
        std::size_t items = 0;
        std::size_t valid = 0;
        bool hasValidity = false;
        std::size_t diagnostics = 0;
        std::vector<std::string> failed;
    };

    static void Count(Kind& kind, const std::string& name, std::optional<bool> valid, const Outcome& outcome) {
        ++kind.items;
        if (valid) {
            kind.hasValidity = true;
            if (*valid) ++kind.valid;
        }
        kind.diagnostics += outcome.diagnostics.size();
        if (outcome.failure) {
            kind.failed.push_back(fmt::format("  {} {}: {} {}\n", kind.name, name, FormatCode(outcome.failure->code),
                                              outcome.failure->description));
        }
    }

    // In the order the summary shows them.
    Kind kinds_[8] = {Kind("variables"),        Kind("commands"),      Kind("menus"),      Kind("methods"),
                      Kind("refreshRelations"), Kind("unitRelations"), Kind("itemArrays"), Kind("collections")};
};

void RunDump(const DumpOptions& options) {
    const std::unique_ptr<HostSession> opened = OpenSession();
    HostSession& session = *opened;
    ApplyValues(session, options.values);
    if (options.summary) {
        // Only counts: the items are computed as for the whole dump, but not read.
        const std::size_t values = session.host().values().size();
        const nlohmann::ordered_json identity = Identity();
        SummaryReader reader;
        session.WalkItems(reader);
        fmt::print("{}", reader.Render(identity, values));
        return;
    }
    std::optional<std::set<std::string>> only;
    if (!options.only.empty()) only = OnlyNames(session, options.only);
    const std::set<std::string>* chosen = only ? &*only : nullptr;
    if (options.json) {
        // Written while the walk goes: no document is kept.
        JsonStream out(stdout);
        WriteDump(session, out, chosen);
        out.Raw("\n");
        out.Flush();  // a write that fails throws here, with its reason
    } else {
        fmt::print("{}", RenderDumpText(BuildDump(session, chosen)));
    }
}

}  // namespace

void AddDumpCommands(CLI::App& app) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* dump = app.add_subcommand("dump", "Print the whole description under given current values (after register)");
    dump->footer(
        "Loads the registered component, runs its eight initialisation passes, sets the given current values and "
        "computes every registered item (item arrays and collections first, then variables with their validity, "
        "commands, menus, methods with their validity, refresh and unit relations). Prints one block per item, "
        "or JSON with --json (format ddhost-dump/1, see docs/DUMP_FORMAT.md), or a few lines with --summary. A "
        "failing item is reported with its error and the dump goes on. Each command also shows its wire layout: "
        "the byte offset and width of every field in the request's and the reply's data field, from the computed "
        "types of the variables it references.");
    AddValueOptions(*dump, options->values);
    auto* json = dump->add_flag("--json", options->json, "Print the dump as JSON");
    auto* summary = dump->add_flag("--summary", options->summary,
                                   "Print only a summary: the device, the number of items of each kind, how many are "
                                   "valid now, and the items that failed")
                        ->excludes(json);
    dump->add_option("--only", options->only,
                     "Print only the item of this name, of any kind (repeatable): its block, or its entry in its "
                     "kind's list with --json; the identity, the values and the two lists are left out")
        ->type_name("NAME")
        ->excludes(summary);
    dump->callback([options] { RunDump(*options); });
    AddTraceCommand(app);
}

}  // namespace ddhost
