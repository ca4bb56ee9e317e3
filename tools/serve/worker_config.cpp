// The configuration and the history, from the worker (worker.h): the workbench's upload,
// compare and download over the page's file (its text travels in the JSON and is read
// as the command line reads a file), and the history that records the page's writes,
// uploads, downloads and method runs.
#include "tools/serve/worker.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include <fmt/core.h>

#include "tools/online/config.h"

namespace ddhost::serve {

// Offline there is no device to record against, so nothing is written; a history that cannot be
// written is only reported on stderr, so the write, upload or download that called this still
// answers normally.
void Worker::Record(ddhistory::Event event) {
    if (!online()) return;
    try {
        history_.Record(ddonline::DeviceIdentity(*d_), std::move(event));
    } catch (const ddhistory::HistoryError& e) {
        std::fprintf(stderr, "ddhost serve: history: %s\n", e.what());
    }
}

ddonline::Configuration Worker::LoadText(const std::string& text) {
    try {
        // Only a ConfigError becomes 400; any other exception from the parser passes through
        // unchanged.
        return ddonline::Parse(*d_, text, "the page's file");
    } catch (const ddonline::ConfigError& e) {
        throw HttpError(400, e.what());
    }
}

ddonline::Configuration Worker::UploadNow(std::vector<std::string>& failed) {
    // The link is checked before the offline case, and both refusals come before anything is read
    // from the device.
    NeedLink();
    if (!online()) throw HttpError(409, "offline: there is no device to upload from");
    ddonline::Configuration c;
    Talk([&] {
        // The tag is read only when no value is held yet, so the identity built next carries it;
        // the identity is rebuilt before every upload so it includes values read since the link
        // came up.
        if (!session_.host().Value("tag")) ReadFromDevice({"tag"}, true);
        device_->device = ddonline::DeviceIdentity(*d_);
        c = ddonline::Upload(*s_, *d_, CarriersNow(), device_->device, expected_, device_->mismatch, {}, failed);
    });
    // When the upload leaves the file's tag empty, the tag of the identity just built is copied
    // in.
    if (c.device.tag.empty()) c.device.tag = device_->device.tag;
    return c;
}

json Worker::Upload() {
    std::vector<std::string> failed;
    ddonline::Configuration c = UploadNow(failed);
    json file = ddonline::ConfigurationJson(c);
    // For example 40 values with 2 unread gives "ddhost serve: 40 values, 2 not read"; with none
    // unread the second part is left out.
    Record(ddonline::SummaryEvent("upload", "ddhost serve: " + std::to_string(c.items.size()) + " values" +
                                                (failed.empty() ? "" : ", " + std::to_string(failed.size()) + " not read")));
    // Diagnostics gathered during the upload are dropped once the answer is built.
    session_.host().ClearDiagnostics();
    return json{{"file", std::move(file)}, {"values", c.items.size()}, {"failed", failed}};
}

json Worker::Compare(const std::string& text) {
    // The page's file is read before the device, so a damaged file answers 400 without any traffic
    // to the device.
    const ddonline::Configuration file = LoadText(text);
    std::vector<std::string> failed;
    const ddonline::Configuration device = UploadNow(failed);
    json diffs = json::array();
    for (const auto& d : ddonline::Compare(file, device, false, false)) {
        // The unit shown prefers the file's unit and falls back to the device's; both are also
        // sent separately so the page can show a unit that differs.
        json one = json{{"name", d.name}, {"label", d.label}, {"unit", d.unitA.empty() ? d.unitB : d.unitA}};
        one["fileUnit"] = d.unitA;
        one["deviceUnit"] = d.unitB;
        // A side without a value for this variable is sent as null rather than as a displayed
        // value.
        one["file"] = d.a ? json(ddonline::Display(*d_, d.name, *d.a)) : json(nullptr);
        one["device"] = d.b ? json(ddonline::Display(*d_, d.name, *d.b)) : json(nullptr);
        diffs.push_back(std::move(one));
    }
    session_.host().ClearDiagnostics();
    // An incompatible file is reported here as text instead of refused, unlike in Download.
    return json{{"differences", std::move(diffs)}, {"incompatible", ddonline::Incompatibility(file, expected_)},
                {"failed", failed}};
}

json Worker::Download(const std::string& text, bool dryRun, const std::string& accessCode) {
    NeedLink();
    if (!online()) throw HttpError(409, "offline: there is no device to download to");
    const ddonline::Configuration file = LoadText(text);
    // An incompatibility with the expected identity refuses the whole download with 409 before any
    // value is written.
    if (const std::string problem = ddonline::Incompatibility(file, expected_); !problem.empty()) {
        throw HttpError(409, problem);
    }
    json lines = json::array();
    ddonline::DownloadOptions options;
    options.dryRun = dryRun;
    options.accessCode = accessCode;
    // Each line the download prints is collected for the page, and each acknowledged write is
    // recorded with its value before and after.
    options.print = [&](const std::string& line) { lines.push_back(line); };
    options.acknowledged = [&](const std::string& name, const hart::Value& before, const hart::Value& after) {
        Record(ddonline::WriteEvent(name, before, after, "download (ddhost serve)"));
    };
    ddonline::DownloadReport r;
    Talk([&] { r = ddonline::Download(*s_, *d_, CarriersNow(), file, options); });
    json report = json{{"written", r.written}, {"unchanged", r.unchanged}, {"refused", r.refused},
                       {"readOnly", r.readOnly}, {"dynamic", r.dynamic}, {"failed", r.failed}};
    // The summary is recorded only for a real download; a dry run adds no summary event.
    if (!dryRun) {
        Record(ddonline::SummaryEvent("download", fmt::format("ddhost serve: {} written, {} unchanged, {} refused, {} read-only",
                                                              r.written, r.unchanged, r.refused, r.readOnly)));
    }
    // Lookups are published again so the pages see the values the download changed.
    session_.PublishLookups();
    session_.host().ClearDiagnostics();
    return json{{"dryRun", dryRun}, {"lines", std::move(lines)}, {"report", std::move(report)}};
}

json Worker::History(const std::string& kind, const std::string& since) {
    // When the history is turned off the page is told it is disabled; when it is on but no file
    // exists yet, it is enabled with no rows.
    if (options_.noHistory) return json{{"enabled", false}, {"rows", json::array()}};
    const std::string& path = history_.path();
    if (!history_.enabled() || !std::filesystem::exists(path)) return json{{"enabled", true}, {"rows", json::array()}};
    try {
        ddhistory::Query q;
        // Rows are limited to this device only when a device with a non-negative id is known;
        // otherwise the query has no device filter.
        if (device_ && device_->device.deviceId >= 0) q.device = std::to_string(device_->device.deviceId);
        q.since = since;
        // An empty kind means rows of every kind.
        if (!kind.empty()) q.kinds = {kind};
        const auto rows = history_.store().Select(q);
        json out = json::array();
        // The newest 500 at most, newest first.
        for (auto it = rows.rbegin(); it != rows.rend() && out.size() < 500; ++it) {
            json r = json{{"time", it->time}, {"tag", it->tag}, {"kind", it->kind}, {"item", it->item}};
            r["old"] = it->oldValue ? json(*it->oldValue) : json(nullptr);
            r["new"] = it->newValue ? json(*it->newValue) : json(nullptr);
            r["detail"] = it->detail;
            if (!it->unit.empty()) r["unit"] = it->unit;
            out.push_back(std::move(r));
        }
        return json{{"enabled", true}, {"path", path}, {"rows", std::move(out)}};
    } catch (const ddhistory::HistoryError& e) {
        throw HttpError(409, e.what());
    }
}
}  // namespace ddhost::serve
