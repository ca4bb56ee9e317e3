// ddhost online read: names (or --all) read with the fewest commands, one outcome per name.
#include <unistd.h>

#include <cstdio>

#include "tools/ddhost/online_bench.h"

namespace ddhost {

// Reads the named variables, or every readable one with --all, through a plan that groups them
// into commands, then prints one line or JSON item for each name.
void ReadCommand(const OnlineOptions& o) {
    // The condition is true when both names and --all are given or neither is, so exactly one of
    // them is required.
    if (o.all == !o.names.empty()) throw UserError("give the variable names to read, or --all");
    WithBench(o, [&](Bench& b) {
        const std::vector<std::string> names =
            o.all ? ddonline::ReadableVariables(b.description, b.carriers()) : o.names;
        const ddonline::ReadPlan plan = ddonline::PlanReads(b.description, b.carriers(), names);
        // The progress line is shown only for --all and only when stderr is a terminal; "\r"
        // redraws it in place, and the escape sequence after the run clears it.
        const bool bar = o.all && ::isatty(STDERR_FILENO);
        const auto outcomes = ddonline::RunReads(b.session, plan, &b.carriers(), [&](std::size_t done, std::size_t total) {
            if (bar) std::fprintf(stderr, "\rreading %zu/%zu commands", done, total);
        });
        if (bar) std::fprintf(stderr, "\r\033[K");
        int failed = 0;
        nlohmann::ordered_json out;
        if (o.json) b.MarkJson(out);
        else b.MarkText();
        auto& items = out["items"] = nlohmann::ordered_json::array();
        for (const auto& r : outcomes) {
            // A failed name is reported on stderr and as an error item in JSON; the run carries on
            // so that every other reading is still printed before the final error.
            if (!r.reading) {
                ++failed;
                std::fprintf(stderr, "ddhost: %s not read: %s\n", r.name.c_str(), r.error.c_str());
                if (o.json) items.push_back({{"name", r.name}, {"error", r.error}});
                continue;
            }
            if (o.json) {
                items.push_back(ReadingJson(*r.reading));
            } else {
                // Secret names are hidden only in the text output.
                const std::string text = ddonline::IsSecret(r.name) ? "(hidden)" : r.reading->text;
                std::printf("%-28s %-24s %s\n", r.name.c_str(), text.c_str(), r.reading->label.c_str());
            }
        }
        // The command count is stored in both modes but printed only in the JSON.
        out["commands"] = plan.steps.size();
        if (o.json) std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        if (failed) {
            throw UserError(std::to_string(failed) + " of " + std::to_string(outcomes.size()) + " names not read");
        }
    });
}

}  // namespace ddhost
