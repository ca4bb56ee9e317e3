// ddhost history: what ddhost online did to devices, from the history store.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "tools/ddhost/common.h"
#include "tools/online/history.h"
#include "tools/views/csv.h"

namespace ddhost {

namespace {

// Filled by the options of AddHistoryCommand; query carries --device and --kind straight to the
// store, while since holds the raw --since text, which Show turns into a bound through SinceOf.
struct HistoryOptions {
    std::string path;
    ddhistory::Query query;
    std::string since;
    bool csv = false, json = false;
};

// --since: an ISO 8601 date or time (UTC; "T" or a blank between), or an age such as
// 30m, 12h, 7d. The store's times are ISO 8601 UTC, so they compare as texts.
std::string SinceOf(const std::string& text) {
    // No --since gives an empty bound.
    if (text.empty()) return "";
    const char unit = text.back();
    // An age is a non-negative number followed by one unit letter; for "12h", strtod reads 12 and
    // stops at the 'h', the last character, so seconds = 12 * 3600 = 43200. "-5d" fails the n >= 0
    // test and then fails the date check below.
    if (unit == 's' || unit == 'm' || unit == 'h' || unit == 'd') {
        char* end = nullptr;
        const double n = std::strtod(text.c_str(), &end);
        if (end == text.c_str() + text.size() - 1 && n >= 0) {
            const double seconds = n * (unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 86400);
            // A fractional age such as 1.5h gives 5400 seconds; any fraction of a second is cut
            // off by the cast.
            const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(seconds);
            std::tm tm{};
            ::gmtime_r(&t, &tm);
            char buf[32];
            // The result has the date form of the store's times, with a "T" and no zone letter.
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
            return buf;
        }
    }
    std::string iso = text;
    // A blank between date and time becomes "T", so "YYYY-MM-DD HH:MM" and "YYYY-MM-DDTHH:MM"
    // yield the same bound.
    if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
    int y = 0, mo = 0, d = 0;
    // Only the date part is checked: the dashes at offsets 4 and 7, a month from 1 to 12 and a day
    // from 1 to 31 in any month, and a "T" as the only thing that may follow the date; whatever
    // follows the "T" passes unchecked.
    if (iso.size() < 10 || std::sscanf(iso.c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3 || iso[4] != '-' || iso[7] != '-' ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || (iso.size() > 10 && iso[10] != 'T')) {
        throw UserError("--since " + text + ": expected YYYY-MM-DD[THH:MM[:SS]] (UTC) or an age such as 30m, 12h, 7d");
    }
    // A trailing "Z" is dropped, so that an explicit UTC time has the same shape as the bound an
    // age yields.
    if (!iso.empty() && iso.back() == 'Z') iso.pop_back();
    return iso;
}

// A field of the CSV: device texts never open as spreadsheet formulas (tools/views/csv.h).
std::string Csv(const std::string& text) { return ddviews::CsvField(text); }

// The checks run cheapest first: conflicting formats, a build without history, no store path, no
// store file; only then is the store opened and queried.
void Show(const HistoryOptions& o) {
    if (o.csv && o.json) throw UserError("--csv and --json: choose one");
    if (!ddhistory::Available()) throw UserError(ddhistory::kNotAvailable);
    std::string path = o.path.empty() ? ddhistory::Store::DefaultPath() : o.path;
    if (path.empty()) throw UserError("no history store: give --history PATH (neither XDG_DATA_HOME nor HOME is set)");
    if (!std::filesystem::exists(path)) throw UserError("no history at " + path + " (nothing recorded yet)");
    ddhistory::Query q = o.query;
    // Converting here makes a bad --since fail as a UserError before the store is opened.
    q.since = SinceOf(o.since);
    std::vector<ddhistory::Row> rows;
    try {
        // The store lives only inside the try block; its HistoryError becomes a UserError, so it
        // is reported like the other input errors.
        ddhistory::Store store(path);
        rows = store.Select(q);
    } catch (const ddhistory::HistoryError& e) {
        throw UserError(e.what());
    }
    if (o.json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& r : rows) {
            nlohmann::ordered_json j;
            j["time"] = r.time;
            j["manufacturer"] = r.manufacturer;
            j["deviceType"] = r.deviceType;
            j["deviceId"] = r.uniqueId;
            j["tag"] = r.tag;
            j["kind"] = r.kind;
            j["item"] = r.item;
            // An absent old or new value is JSON null here, but an empty field in the CSV.
            j["old"] = r.oldValue ? nlohmann::ordered_json(*r.oldValue) : nlohmann::ordered_json(nullptr);
            j["new"] = r.newValue ? nlohmann::ordered_json(*r.newValue) : nlohmann::ordered_json(nullptr);
            j["detail"] = r.detail;
            // The unit key appears only on rows that have one.
            if (!r.unit.empty()) j["unit"] = r.unit;
            out.push_back(std::move(j));
        }
        // The replace handler puts a substitute character in place of invalid UTF-8 in device
        // texts, so the dump does not throw.
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    if (o.csv) {
        std::printf("time,manufacturer,device_type,device_id,tag,kind,item,old_value,new_value,detail,unit\n");
        for (const auto& r : rows) {
            // The three identifiers are printed as decimal numbers with no quoting; every text
            // field passes through Csv.
            std::printf("%s,%lld,%lld,%lld,%s,%s,%s,%s,%s,%s,%s\n", Csv(r.time).c_str(),
                        static_cast<long long>(r.manufacturer), static_cast<long long>(r.deviceType),
                        static_cast<long long>(r.uniqueId), Csv(r.tag).c_str(), Csv(r.kind).c_str(), Csv(r.item).c_str(),
                        Csv(r.oldValue.value_or("")).c_str(), Csv(r.newValue.value_or("")).c_str(),
                        Csv(r.detail).c_str(), Csv(r.unit).c_str());
        }
        return;
    }
    for (const auto& r : rows) {
        std::string what = r.item;
        // A missing side shows as "?": an item "X" with no old value and new value "3" reads "X ?
        // -> 3".
        if (r.oldValue || r.newValue) {
            what += (what.empty() ? "" : " ") + (r.oldValue ? *r.oldValue : std::string("?")) + " -> " +
                    r.newValue.value_or("?");
        }
        // A sample replaces that form with "item = value unit", for instance "X = 4.2 mA".
        if (r.kind == "sample") what = r.item + " = " + r.newValue.value_or("") + (r.unit.empty() ? "" : " " + r.unit);
        // The two blanks before the detail appear only when both the text and the detail are
        // non-empty.
        std::printf("%s  %-8s  %-8s  %s%s%s\n", r.time.c_str(), r.tag.c_str(), r.kind.c_str(), what.c_str(),
                    r.detail.empty() || what.empty() ? "" : "  ", r.detail.c_str());
    }
}

}  // namespace

// The options live in a shared_ptr that the callback captures, so they outlive this function; the
// help text says when history is not available in this build.
void AddHistoryCommand(CLI::App& app) {
    auto o = std::make_shared<HistoryOptions>();
    auto* history = app.add_subcommand(
        "history",
        std::string("What ddhost online did to devices: uploads, writes (old and new value), downloads, method runs and\n"
                    "the samples of `online watch --log`, oldest first, from the history store") +
            (ddhistory::Available() ? "" : std::string("\n(") + ddhistory::kNotAvailable + ")"));
    history->add_option("--history", o->path, "The history store (default: $XDG_DATA_HOME/ddhost/history.sqlite)")
        ->type_name("PATH");
    history->add_option("--device", o->query.device, "Only this device: its tag or its unique identifier (decimal or 0x hex)")
        ->type_name("ID|TAG");
    history->add_option("--since", o->since, "Only from this time on: YYYY-MM-DD[THH:MM[:SS]] (UTC), or an age: 30m, 12h, 7d")
        ->type_name("TIME");
    history->add_option("--kind", o->query.kinds, "Only these kinds: upload, write, download, method, sample (repeatable)")
        ->type_name("KIND")
        ->check(CLI::IsMember({"upload", "write", "download", "method", "sample"}));
    history->add_flag("--csv", o->csv, "CSV with a header row");
    history->add_flag("--json", o->json, "One JSON array");
    history->callback([o] { Show(*o); });
}

}  // namespace ddhost
