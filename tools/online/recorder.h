#pragma once
// The history as the host tools keep it: the store chosen by the user (a path, the
// default one, or none), opened on first use, and the events of the workbench built in
// one place, so that the command line and the web host record the same things alike.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hart/values.h"
#include "tools/online/history.h"
#include "tools/online/workbench.h"

namespace ddonline {

class HistoryRecorder {
public:
    // `path` "" for the default store; `off`: record nothing. No store is kept either
    // when the build has none or no default path can be found (why() says which).
    HistoryRecorder(std::string path, bool off);
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    bool enabled() const { return enabled_; }
    // Why a history that was not switched off is not kept; "" when it is kept or was
    // switched off.
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

    // One event of the device (time now when the event has none), in a transaction of its
    // own; an event about the service access code's variables is never recorded. A
    // ddhistory::HistoryError when the store cannot be opened or written.
    void Record(const Identity& device, ddhistory::Event event);
    // One round of samples of the device (watch --log), the secret variables left out.
    void Samples(const Identity& device, const std::string& time, const std::vector<ddhistory::Sample>& samples);
    // The store, opened on first use (HistoryError when it cannot be).
    ddhistory::Store& store();

private:
    bool enabled_ = false;
    std::string path_, why_;
    std::unique_ptr<ddhistory::Store> store_;
};

// The device's key in the store.
ddhistory::DeviceKey KeyOf(const Identity& device);

// A write the device acknowledged: the item, its value before (nullopt when it was not
// known) and the value written; `detail` says how ("command 6", "download FILE").
ddhistory::Event WriteEvent(const std::string& item, const std::optional<hart::Value>& before, const hart::Value& after,
                            std::string detail);
// An event without an item: "upload", "download" with what happened in words.
ddhistory::Event SummaryEvent(std::string kind, std::string detail);
// A method run and how it ended.
ddhistory::Event MethodEvent(const std::string& method, std::string outcome);

}  // namespace ddonline
