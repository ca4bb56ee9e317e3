// ddhost dump: the whole description, computed under given current values.
#include <cstdio>
#include <memory>

#include <fmt/core.h>

#include "tools/ddhost/common.h"
#include "tools/ddhost/dump_session.h"

namespace ddhost {

namespace {

struct DumpOptions {
    ValueOptions values;
    bool json = false;
    bool summary = false;
};

// A section of the dump, read where it is (an empty one when it is missing).
const nlohmann::ordered_json& Section(const nlohmann::ordered_json& dump, const char* key,
                                      const nlohmann::ordered_json& missing) {
    const auto it = dump.find(key);
    return it == dump.end() ? missing : *it;
}

// A few lines: who the device is and how many items of each kind it declares, how many
// are valid now, and which failed.
std::string RenderSummary(const nlohmann::ordered_json& dump) {
    std::string out;
    const nlohmann::ordered_json noObject = nlohmann::ordered_json::object();
    const nlohmann::ordered_json noItems = nlohmann::ordered_json::array();
    const auto& id = Section(dump, "identity", noObject);
    out += fmt::format("{} by {}: {}, version{}\n", id.value("DeviceName", "?"), id.value("ManufacturerName", "?"),
                       id.value("DeviceDescription", "?"), id.value("LocalVersion", " ?"));
    out += fmt::format("current values set: {}\n", Section(dump, "values", noObject).size());
    std::size_t failures = 0;
    std::size_t diagnostics = 0;
    std::string failed;
    for (const char* kind : {"variables", "commands", "menus", "methods", "refreshRelations", "unitRelations",
                             "itemArrays", "collections"}) {
        const auto& items = Section(dump, kind, noItems);
        std::size_t valid = 0;
        bool has_validity = false;
        for (const auto& item : items) {
            if (item.contains("valid")) {
                has_validity = true;
                if (item["valid"] == true) ++valid;
            }
            if (item.contains("diagnostics")) diagnostics += item["diagnostics"].size();
            if (item.contains("error")) {
                ++failures;
                if (failures <= 5) {
                    failed += fmt::format("  {} {}: {} {}\n", kind, item.value("name", "?"),
                                          item["error"].value("code", ""), item["error"].value("description", ""));
                }
            }
        }
        out += has_validity ? fmt::format("{:<18} {:>4}  ({} valid now)\n", kind, items.size(), valid)
                            : fmt::format("{:<18} {:>4}\n", kind, items.size());
    }
    out += fmt::format("diagnostics reported: {}\nitems that failed: {}\n", diagnostics, failures);
    if (failures > 5) failed += fmt::format("  ... and {} more\n", failures - 5);
    return out + failed;
}

void RunDump(const DumpOptions& options) {
    DumpSession session;
    session.RunInitPasses();
    session.ApplyValues(options.values);
    const nlohmann::ordered_json dump = BuildDump(session);
    if (options.summary) {
        fmt::print("{}", RenderSummary(dump));
    } else if (options.json) {
        fmt::print("{}\n", dump.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
        fmt::print("{}", RenderDumpText(dump));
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
    dump->add_flag("--summary", options->summary,
                   "Print only a summary: the device, the number of items of each kind, how many are valid now, "
                   "and the items that failed")
        ->excludes(json);
    dump->callback([options] { RunDump(*options); });
    AddTraceCommand(app);
}

}  // namespace ddhost
