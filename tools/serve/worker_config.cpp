// The configuration and the history, from the worker (worker.h): the workbench's upload,
// compare and download over the page's file (its text travels in the JSON and is read
// through a file of the server's own temporary folder), and the history store that
// records the page's writes, uploads, downloads and method runs.
#include "tools/serve/worker.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include <stdlib.h>

#include <fmt/core.h>

#include "tools/online/config.h"

namespace ddhost::serve {

void Worker::Record(ddhistory::Event event) {
    if (options_.noHistory || !online()) return;
    if (!event.item.empty() && ddonline::IsSecret(event.item)) return;
    try {
        if (!history_) {
            std::string path = options_.history.empty() ? ddhistory::Store::DefaultPath() : options_.history;
            if (path.empty()) return;
            history_ = std::make_unique<ddhistory::Store>(path);
        }
        if (event.time.empty()) event.time = ddonline::UtcNow();
        ddonline::Identity id = ddonline::DeviceIdentity(*d_);
        history_->Record({id.manufacturer, id.deviceType, id.deviceId, id.tag}, event);
    } catch (const ddhistory::HistoryError& e) {
        std::fprintf(stderr, "ddhost serve: history: %s\n", e.what());
    }
}

std::string Worker::ScratchFile(const std::string& name) {
    if (scratch_.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ddhost-serve-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw HttpError(500, "cannot make a temporary folder");
        scratch_ = tmpl;
    }
    return (std::filesystem::path(scratch_) / name).string();
}

ddonline::Configuration Worker::LoadText(const std::string& text) {
    const std::string path = ScratchFile("page.json");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw HttpError(500, "cannot hold the configuration for reading");
    }
    try {
        ddonline::Configuration c = ddonline::Load(*d_, path);
        std::filesystem::remove(path);
        c.source = "the page's file";
        return c;
    } catch (const ddonline::ConfigError& e) {
        std::filesystem::remove(path);
        throw HttpError(400, e.what());
    }
}

ddonline::Configuration Worker::UploadNow(std::vector<std::string>& failed) {
    NeedLink();
    if (!online()) throw HttpError(409, "offline: there is no device to upload from");
    ddonline::Configuration c;
    Talk([&] {
        if (!session_.host().Value("tag")) ReadFromDevice({"tag"}, true);
        device_ = ddonline::DeviceIdentity(*d_);
        c = ddonline::Upload(*s_, *d_, CarriersNow(), device_, expected_, mismatch_, {}, failed);
    });
    if (c.device.tag.empty()) c.device.tag = device_.tag;
    return c;
}

json Worker::Upload() {
    std::vector<std::string> failed;
    ddonline::Configuration c = UploadNow(failed);
    const std::string path = ScratchFile("upload.json");
    try {
        ddonline::Save(c, path);
    } catch (const ddonline::ConfigError& e) {
        throw HttpError(500, e.what());
    }
    json file;
    {
        std::ifstream in(path);
        file = json::parse(in, nullptr, false);
    }
    std::filesystem::remove(path);
    ddhistory::Event e;
    e.kind = "upload";
    e.detail = "ddhost serve: " + std::to_string(c.items.size()) + " values" +
               (failed.empty() ? "" : ", " + std::to_string(failed.size()) + " not read");
    Record(std::move(e));
    session_.host().ClearDiagnostics();
    return json{{"file", std::move(file)}, {"values", c.items.size()}, {"failed", failed}};
}

json Worker::Compare(const std::string& text) {
    const ddonline::Configuration file = LoadText(text);
    std::vector<std::string> failed;
    const ddonline::Configuration device = UploadNow(failed);
    json diffs = json::array();
    for (const auto& d : ddonline::Compare(file, device, false)) {
        json one = json{{"name", d.name}, {"label", d.label}, {"unit", d.unit}};
        one["file"] = d.a ? json(ddonline::Display(*d_, d.name, *d.a)) : json(nullptr);
        one["device"] = d.b ? json(ddonline::Display(*d_, d.name, *d.b)) : json(nullptr);
        diffs.push_back(std::move(one));
    }
    session_.host().ClearDiagnostics();
    return json{{"differences", std::move(diffs)}, {"incompatible", ddonline::Incompatibility(file, expected_)},
                {"failed", failed}};
}

json Worker::Download(const std::string& text, bool dryRun, const std::string& accessCode) {
    NeedLink();
    if (!online()) throw HttpError(409, "offline: there is no device to download to");
    const ddonline::Configuration file = LoadText(text);
    if (const std::string problem = ddonline::Incompatibility(file, expected_); !problem.empty()) {
        throw HttpError(409, problem);
    }
    json lines = json::array();
    ddonline::DownloadOptions options;
    options.dryRun = dryRun;
    options.accessCode = accessCode;
    options.print = [&](const std::string& line) { lines.push_back(line); };
    options.acknowledged = [&](const std::string& name, const hart::Value& before, const hart::Value& after) {
        ddhistory::Event e;
        e.kind = "write";
        e.item = name;
        e.oldValue = ddonline::Plain(before);
        e.newValue = ddonline::Plain(after);
        e.detail = "download (ddhost serve)";
        Record(std::move(e));
    };
    ddonline::DownloadReport r;
    Talk([&] { r = ddonline::Download(*s_, *d_, CarriersNow(), file, options); });
    json report = json{{"written", r.written}, {"unchanged", r.unchanged}, {"refused", r.refused},
                       {"readOnly", r.readOnly}, {"dynamic", r.dynamic}};
    if (!dryRun) {
        ddhistory::Event e;
        e.kind = "download";
        e.detail = fmt::format("ddhost serve: {} written, {} unchanged, {} refused, {} read-only", r.written,
                               r.unchanged, r.refused, r.readOnly);
        Record(std::move(e));
    }
    session_.PublishLookups();
    session_.host().ClearDiagnostics();
    return json{{"dryRun", dryRun}, {"lines", std::move(lines)}, {"report", std::move(report)}};
}

json Worker::History(const std::string& kind, const std::string& since) {
    if (options_.noHistory) return json{{"enabled", false}, {"rows", json::array()}};
    std::string path = options_.history.empty() ? ddhistory::Store::DefaultPath() : options_.history;
    if (path.empty() || (!history_ && !std::filesystem::exists(path))) {
        return json{{"enabled", true}, {"rows", json::array()}};
    }
    try {
        if (!history_) history_ = std::make_unique<ddhistory::Store>(path);
        ddhistory::Query q;
        if (device_.deviceId >= 0) q.device = std::to_string(device_.deviceId);
        q.since = since;
        if (!kind.empty()) q.kinds = {kind};
        const auto rows = history_->Select(q);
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
