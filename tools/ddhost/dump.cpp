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
};

void RunDump(const DumpOptions& options) {
    DumpSession session;
    session.RunInitPasses();
    session.ApplyValues(options.values);
    const nlohmann::ordered_json dump = BuildDump(session);
    if (options.json) {
        fmt::print("{}\n", dump.dump(2));
    } else {
        fmt::print("{}", RenderDumpText(dump));
    }
}

}  // namespace

void AddDumpCommands(CLI::App& app) {
    auto options = std::make_shared<DumpOptions>();
    CLI::App* dump = app.add_subcommand(
        "dump",
        "Load the registered component, run its eight initialisation passes, set the given current values and "
        "compute every registered item (item arrays and collections first, then variables with their validity, "
        "commands, menus, methods with their validity, refresh and unit relations). Prints one block per item, "
        "or JSON with --json (format ddhost-dump/1, see docs/DUMP_FORMAT.md). A failing item is reported with its "
        "error and the dump goes on. Needs `ddhost register` first.");
    AddValueOptions(*dump, options->values);
    dump->add_flag("--json", options->json, "Print the dump as JSON");
    dump->callback([options] { RunDump(*options); });
    AddTraceCommand(app);
}

}  // namespace ddhost
