// The history recorder and the events of the workbench.
#include "tools/online/recorder.h"

#include "tools/online/config.h"

namespace ddonline {

// Decides once whether anything is recorded. With `off` nothing is recorded and why_ stays empty;
// a build without the store sets why_ to kNotAvailable; an empty path falls back to DefaultPath,
// and if that is empty too why_ asks for --history. Only a remaining path sets enabled_. No store
// is opened here, so a path that cannot be opened shows up at the first recorded event.
HistoryRecorder::HistoryRecorder(std::string path, bool off) : path_(std::move(path)) {
    if (off) return;
    if (!ddhistory::Available()) {
        why_ = ddhistory::kNotAvailable;
        return;
    }
    if (path_.empty()) path_ = ddhistory::Store::DefaultPath();
    if (path_.empty()) {
        why_ = "give --history PATH (neither XDG_DATA_HOME nor HOME is set)";
        return;
    }
    enabled_ = true;
}

HistoryRecorder::~HistoryRecorder() = default;

ddhistory::Store& HistoryRecorder::store() {
    // The Store constructor may throw HistoryError; store_ then stays null, so the next call tries
    // to open it again.
    if (!store_) store_ = std::make_unique<ddhistory::Store>(path_);
    return *store_;
}

ddhistory::DeviceKey KeyOf(const Identity& id) { return {id.manufacturer, id.deviceType, id.deviceId, id.tag}; }

void HistoryRecorder::Record(const Identity& device, ddhistory::Event event) {
    if (!enabled_) return;
    // Only events with an item are filtered; item-less summaries always pass.
    if (!event.item.empty() && IsSecret(event.item)) return;
    // An event that already carries a time keeps it.
    if (event.time.empty()) event.time = UtcNow();
    store().Record(KeyOf(device), event);
}

void HistoryRecorder::Samples(const Identity& device, const std::string& time,
                              const std::vector<ddhistory::Sample>& samples) {
    if (!enabled_) return;
    std::vector<ddhistory::Sample> kept;
    kept.reserve(samples.size());
    // Order is kept; when every sample is secret, an empty round is still passed on.
    for (const auto& s : samples) {
        if (!IsSecret(s.item)) kept.push_back(s);
    }
    store().RecordSamples(KeyOf(device), time, kept);
}

ddhistory::Event WriteEvent(const std::string& item, const std::optional<hart::Value>& before, const hart::Value& after,
                            std::string detail) {
    ddhistory::Event e;
    e.kind = "write";
    e.item = item;
    // oldValue stays nullopt when the value before the write is unknown.
    if (before) e.oldValue = Plain(*before);
    e.newValue = Plain(after);
    e.detail = std::move(detail);
    return e;
}

ddhistory::Event SummaryEvent(std::string kind, std::string detail) {
    ddhistory::Event e;
    e.kind = std::move(kind);
    e.detail = std::move(detail);
    return e;
}

ddhistory::Event MethodEvent(const std::string& method, std::string outcome) {
    ddhistory::Event e;
    e.kind = "method";
    e.item = method;
    e.detail = std::move(outcome);
    return e;
}

}  // namespace ddonline
