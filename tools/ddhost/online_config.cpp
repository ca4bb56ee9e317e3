// ddhost online upload, compare and download: the device's configuration as a file.
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tools/ddhost/interrupt.h"
#include "tools/ddhost/online_bench.h"
#include "tools/online/config.h"

namespace ddhost {

namespace {

// Trouble in compare: exit status 2, as diff and cmp have it (1 means "they differ").
struct CompareTrouble : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole configuration from the device. Names that could not be read are appended to
// `failed` rather than thrown, so the caller decides whether a partial upload is an error.
ddonline::Configuration UploadFrom(Bench& b, std::vector<std::string>& failed) {
    // The progress line uses carriage returns, so it is drawn only when stderr is a terminal;
    // redirected stderr gets none of it.
    const bool bar = ::isatty(STDERR_FILENO);
    b.Tagged();
    ddonline::Configuration c = ddonline::Upload(
        b.session, b.description, b.carriers(), b.device, b.expected, b.mismatch,
        [&](std::size_t done, std::size_t total) {
            if (bar) std::fprintf(stderr, "\rreading %zu/%zu commands", done, total);
        },
        failed);
    // "\r\033[K" moves the cursor to the start of the line and erases it, so the progress line
    // does not stay in front of what follows.
    if (bar) std::fprintf(stderr, "\r\033[K");
    // A configuration read without a tag takes the tag the bench already holds for this device.
    // Messages and the saved file can then still name the device.
    if (c.device.tag.empty()) c.device.tag = b.device.tag;
    return c;
}

// The file, refused when it is for another device type or description revision.
ddonline::Configuration LoadChecked(ddonline::Description& d, const std::string& path, const ddonline::Identity& expected,
                                    bool force) {
    // Load parses the file against this description; its ConfigError passes to the caller, which
    // turns it into a UserError or a compare trouble.
    ddonline::Configuration c = ddonline::Load(d, path);
    // An empty string means the file fits the expected device type and revision. Otherwise it
    // describes the mismatch, which stops the command unless --force downgrades it to a warning.
    const std::string problem = ddonline::Incompatibility(c, expected);
    if (!problem.empty()) {
        if (!force) throw UserError(problem + "; --force goes on for the variables both know");
        std::fprintf(stderr, "ddhost: %s; going on (--force)\n", problem.c_str());
    }
    return c;
}

// Formats one side of a difference. A side missing from its configuration reads "(absent)", and
// the unit follows after a space only when there is one; e.g. Display "4.5" with unit "bar" gives
// "4.5 bar".
std::string WithUnit(ddonline::Description& d, const std::string& name, const std::optional<hart::Value>& v,
                     const std::string& unit) {
    if (!v) return "(absent)";
    std::string text = ddonline::Display(d, name, *v);
    if (!unit.empty()) text += " " + unit;
    return text;
}

// Prints a diff-like report: a "---"/"+++" header per side, then one line per difference with the
// name padded to 28 columns, old -> new and the label. The time follows the source after a space
// only when the configuration has one.
void PrintDifferences(ddonline::Description& d, const ddonline::Configuration& a, const ddonline::Configuration& b,
                      const std::vector<ddonline::Difference>& diffs) {
    std::printf("--- %s%s%s\n+++ %s%s%s\n", a.source.c_str(), a.time.empty() ? "" : " ", a.time.c_str(),
                b.source.c_str(), b.time.empty() ? "" : " ", b.time.c_str());
    for (const auto& diff : diffs) {
        std::printf("%-28s %s -> %s  (%s)\n", diff.name.c_str(), WithUnit(d, diff.name, diff.a, diff.unitA).c_str(),
                    WithUnit(d, diff.name, diff.b, diff.unitB).c_str(), diff.label.c_str());
    }
    if (diffs.empty()) std::printf("no differences\n");
    else std::printf("%zu difference%s\n", diffs.size(), diffs.size() == 1 ? "" : "s");
}

}  // namespace

// Marks mismatched-device output first, then uploads, reports each unread variable on stderr,
// saves and records a history summary.
void UploadCommand(const OnlineOptions& o) {
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        std::vector<std::string> failed;
        const ddonline::Configuration c = UploadFrom(b, failed);
        for (const auto& f : failed) std::fprintf(stderr, "ddhost: not read: %s\n", f.c_str());
        try {
            // A ConfigError from writing the file becomes a UserError. Nothing reaches the history
            // then, because the throw leaves the body before Record.
            ddonline::Save(c, o.out);
        } catch (const ddonline::ConfigError& e) {
            throw UserError(e.what());
        }
        std::printf("%zu values of %s saved in %s\n", c.items.size(), c.device.tag.empty() ? "the device" : c.device.tag.c_str(),
                    o.out.c_str());
        // The summary reads e.g. "cfg.json: 120 values, 2 not read"; the ", N not read" part is
        // added only when something failed.
        b.history->Record(b.device, ddonline::SummaryEvent("upload", o.out + ": " + std::to_string(c.items.size()) +
                                                                         " values" +
                                                                         (failed.empty() ? "" : ", " + std::to_string(failed.size()) + " not read")));
        // Thrown only after the file is saved and recorded. A partial upload keeps its file, but
        // the command still fails.
        if (!failed.empty()) throw UserError(std::to_string(failed.size()) + " variables not read");
    });
}

// Exit statuses are split by exception type. Any trouble during the comparison becomes
// CompareTrouble, while differing configurations raise a plain UserError after the try block,
// which the struct's comment maps to 1 as diff does.
void CompareCommand(const OnlineOptions& o) {
    if (o.files.size() != 2) throw UserError("compare takes two configurations: FILE or device, twice");
    std::size_t differences = 0;
    try {
        auto compare = [&](ddonline::Description& d, const ddonline::Identity& expected,
                           const std::function<ddonline::Configuration()>& device) {
            // The device is read at most once. "device device" compares that one reading with
            // itself instead of uploading twice.
            std::optional<ddonline::Configuration> devicesOwn;
            auto get = [&](const std::string& which) {
                if (which == "device") {
                    if (!devicesOwn) devicesOwn = device();
                    return *devicesOwn;
                }
                // Every side that is not the word "device" is taken as a file path and checked
                // against the expected identity, with --force letting a mismatch through.
                return LoadChecked(d, which, expected, o.force);
            };
            const ddonline::Configuration a = get(o.files[0]);
            const ddonline::Configuration b = get(o.files[1]);
            const auto diffs = ddonline::Compare(a, b, o.dynamic, o.identity);
            PrintDifferences(d, a, b, diffs);
            // Only the count is kept; the exception for differing configurations is raised outside
            // the try, so it is not turned into CompareTrouble.
            differences = diffs.size();
        };
        // A device is opened only when a side names it. Otherwise the description is built from
        // --library with the --lang language, and its identity stands in for the expected one.
        if (o.files[0] == "device" || o.files[1] == "device") {
            WithBench(o, [&](Bench& b) {
                b.MarkText();
                compare(b.description, b.expected, [&] {
                    std::vector<std::string> failed;
                    // Unread variables are reported but do not fail the comparison; they are
                    // simply not in the device's configuration.
                    ddonline::Configuration c = UploadFrom(b, failed);
                    for (const auto& f : failed) std::fprintf(stderr, "ddhost: not read: %s\n", f.c_str());
                    return c;
                });
            });
        } else {
            const auto language = ParseLanguage(o.lang);
            // The language is checked here because no device is opened whose bench would select
            // it.
            if (!language) throw UserError("unknown language \"" + o.lang + "\": expected en, fr, de or ja");
            ddonline::Description d(o.library);
            d.SetLanguage(*language);
            // This device reader only throws. It is never called, because neither side is "device"
            // on this branch.
            compare(d, ddonline::DescriptionIdentity(d, o.library),
                    []() -> ddonline::Configuration { throw UserError("no device"); });
        }
    } catch (const UserError& e) {
        throw CompareTrouble(e.what());
    } catch (const ddonline::ConfigError& e) {
        throw CompareTrouble(e.what());
    } catch (const ddonline::DescriptionError& e) {
        throw CompareTrouble(e.what());
    }
    // Outside the try, so this stays a UserError and is not caught above as trouble.
    if (differences) throw UserError("the configurations differ");
}

// Loads and checks the file before anything is sent. It then runs Download with callbacks that
// draw progress, print each item's line, and record access-level changes and acknowledged writes
// in the history.
void DownloadCommand(const OnlineOptions& o) {
    WithBench(o, [&](Bench& b) {
        b.MarkText();
        ddonline::Configuration file;
        try {
            // at(0) relies on the FILE argument, which the sub-command makes required with exactly
            // one value.
            file = LoadChecked(b.description, o.files.at(0), b.expected, o.force);
        } catch (const ddonline::ConfigError& e) {
            throw UserError(e.what());
        }
        // Skipped on a dry run.
        if (!o.dryRun) b.Tagged();
        // SIGINT and SIGTERM only ask to stop between commands while it lives.
        InterruptGuard guard(true);
        ddonline::DownloadOptions options;
        options.dryRun = o.dryRun;
        options.accessCode = o.accessCode;
        // Download polls this between commands, so a Ctrl-C never cuts one command in half.
        options.interrupted = [] { return InterruptGuard::Pending(); };
        const bool bar = ::isatty(STDERR_FILENO);
        options.progress = [&](std::size_t done, std::size_t total) {
            if (!bar) return;
            std::fprintf(stderr, "\rreading %zu/%zu commands", done, total);
            // The progress line is cleared as soon as the last command is read, so the per-item
            // lines printed afterwards start on a clean line.
            if (done == total) std::fprintf(stderr, "\r\033[K");
        };
        options.accessLevel = [&](bool entered) {
            b.history->Record(b.device, ddonline::SummaryEvent("access", std::string("service access level ") +
                                                                           (entered ? "entered" : "left") + " (download " +
                                                                           o.files[0] + ")"));
        };
        // stdout is flushed after every line, so each item's result is visible even if the run is
        // later interrupted or fails.
        options.print = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
        // Each acknowledged write is recorded at once, in its own transaction.
        options.acknowledged = [&](const std::string& name, const hart::Value& before, const hart::Value& after) {
            // After the tag itself is written, b.device takes the new tag, so this record and the
            // later ones name the device by what it now holds.
            if (name == "tag") b.device.tag = ddonline::Plain(after);
            b.history->Record(b.device, ddonline::WriteEvent(name, before, after, "download " + o.files[0]));
        };
        const ddonline::DownloadReport r = ddonline::Download(b.session, b.description, b.carriers(), file, options);
        if (bar) std::fprintf(stderr, "\r\033[K");
        // snprintf cuts a summary longer than 199 characters instead of overflowing. The temporary
        // string from std::to_string lives until the end of the full expression, so its c_str
        // stays valid during the call.
        char summary[200];
        std::snprintf(summary, sizeof summary, "%d %s, %d unchanged, %d refused, %d read-only, %d process values left out%s%s",
                      r.written, o.dryRun ? "to write" : "written", r.unchanged, r.refused, r.readOnly, r.dynamic,
                      r.failed ? (", " + std::to_string(r.failed) + " failed verification").c_str() : "",
                      r.interrupted ? ", interrupted" : "");
        std::printf("%s\n", summary);
        // A dry run changes nothing on the device, so it leaves no summary in the history.
        if (!o.dryRun) {
            b.history->Record(b.device, ddonline::SummaryEvent("download", o.files[0] + ": " + summary));
        }
        // Interruption is reported first, ahead of any refusals or failures.
        if (r.interrupted) throw UserError("interrupted: the device holds what is reported above");
        if (r.refused || r.failed) {
            std::string what;
            // Counts are pluralised separately; e.g. 1 refused and 2 failed give "1 value refused,
            // 2 values not read back as written".
            if (r.refused) what = std::to_string(r.refused) + (r.refused == 1 ? " value" : " values") + " refused";
            if (r.failed) {
                what += (what.empty() ? "" : ", ") + std::to_string(r.failed) +
                        (r.failed == 1 ? " value" : " values") + " not read back as written";
            }
            throw UserError(what);
        }
    });
}

// Each callback captures the shared_ptr, so the options parsed into it stay alive until the
// callback runs.
void AddConfigCommands(CLI::App& online, const std::shared_ptr<OnlineOptions>& o) {
    auto* upload = online.add_subcommand(
        "upload",
        "Read every variable the description lets a host read and save the configuration as JSON: the device's\n"
        "identity and tag, the description's identity, the time, and each value with its label and unit (the\n"
        "service access code is never saved). A progress line on stderr when it is a terminal.");
    upload->add_option("--out", o->out, "The configuration file to write")->required()->type_name("FILE");
    upload->callback([o] { UploadCommand(*o); });

    auto* compare = online.add_subcommand(
        "compare",
        "Compare two configurations, each a file or `device` (the connected device, read whole): the values\n"
        "that differ as quantities (converted into one unit), each side in its own unit, with labels. Exit\n"
        "status 0 when equal, 1 when they differ, 2 on trouble.\n"
        "The device's identity (device id, final assembly number, date) is left out unless --identity.\n"
        "Process values (dynamic variables) are left out unless --dynamic.");
    // Both positional values go into o->files, which CompareCommand then requires to hold exactly
    // two.
    compare->add_option("A", o->files, "FILE or device; then B, likewise")->expected(2)->required();
    compare->add_flag("--dynamic", o->dynamic, "Compare process values too");
    compare->add_flag("--identity", o->identity,
                      "Compare what tells one device from another too (device id, final assembly number, date): left\n"
                      "out by default, so that a replacement with the old one's configuration compares equal");
    compare->add_option("--lang", o->lang, "Language of labels and texts: en, fr, de or ja")->type_name("LANG");
    compare->callback([o] { CompareCommand(*o); });

    auto* download = online.add_subcommand(
        "download",
        "Write what the file holds and the device does not, in the description's order but every selector\n"
        "before what it governs (a unit before the values in it), each write command with all of its fields\n"
        "(so what one command writes is written whole or not at all); a value whose unit on the device differs\n"
        "from the file's is converted into the device's unit. Variables that refresh relations update are read\n"
        "again and every write is read back and compared as a quantity. One line per item: written, unchanged,\n"
        "refused (with the device's reason and what it now holds), failed (not read back as written) or\n"
        "read-only; a write-protected device gets nothing. With --access-code the service access code is\n"
        "entered first when the file needs it (it is never saved, shown or recorded) and the device is\n"
        "returned to the access level it was found at. Ctrl-C stops between commands, reads included.\n"
        "Exit status 1 when anything was refused or failed.");
    download->add_option("FILE", o->files, "The configuration file")->required()->expected(1);
    download->add_flag("--dry-run", o->dryRun, "Show the plan; send nothing that writes");
    download->add_option("--access-code", o->accessCode, "The service access code, for values that need it")
        ->type_name("CODE");
    download->add_option("--lang", o->lang, "Language of labels and texts: en, fr, de or ja")->type_name("LANG");
    download->callback([o] { DownloadCommand(*o); });
}

}  // namespace ddhost
