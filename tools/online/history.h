#pragma once
// The history of what a host did to its devices, in an SQLite database: uploads, writes
// (old and new value), downloads, method runs and, on request, samples of watched values.
//
// WAL journal, the schema's version in PRAGMA user_version, one transaction per event (or
// per round of samples): a crash or an interruption leaves the store holding exactly the
// events recorded before it. Every statement is prepared with bound parameters.
//
//   devices(id, manufacturer, device_type, unique_id, tag)   -- one row per device, latest tag
//   events(id, device, time, tag, kind, item, old_value, new_value, detail)
//   samples(device, time, tag, item, value, unit)
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace ddhistory {

struct HistoryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DeviceKey {
    std::int64_t manufacturer = -1, deviceType = -1, uniqueId = -1;
    std::string tag;
};

struct Event {
    std::string time, kind, item;
    std::optional<std::string> oldValue, newValue;
    std::string detail;
};

struct Sample {
    std::string item, value, unit;
};

// What `ddhost history` selects; empty fields select everything.
struct Query {
    std::string device;  // a tag, or a unique identifier (decimal or 0x hex)
    std::string since;   // ISO 8601 UTC; events at or after it
    std::vector<std::string> kinds;
};

struct Row {
    std::string time;
    std::int64_t manufacturer = 0, deviceType = 0, uniqueId = 0;
    std::string tag, kind, item;
    std::optional<std::string> oldValue, newValue;
    std::string detail, unit;  // unit: samples only
};

// Whether this build keeps a history (false where it was built without SQLite, as the
// Windows build is: there every Store fails with HistoryError).
bool Available();
// What a user who asks for the history there is told.
inline constexpr const char* kNotAvailable = "the history is not available in this build of ddhost (it was built without SQLite)";

class Store {
public:
    // Opens (creating it and its folder) the store at `path`; HistoryError naming the
    // file when it cannot, or when it is not a history store of a version this reads.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // $XDG_DATA_HOME/ddhost/history.sqlite, else ~/.local/share/ddhost/history.sqlite;
    // "" when neither variable is set.
    static std::string DefaultPath();

    void Record(const DeviceKey& device, const Event& event);
    void RecordSamples(const DeviceKey& device, const std::string& time, const std::vector<Sample>& samples);

    // Events (and, for the kind "sample", samples) in time order.
    std::vector<Row> Select(const Query& query);

    const std::string& path() const { return path_; }

private:
    std::int64_t DeviceId(const DeviceKey& device);
    void Exec(const char* sql);
    [[noreturn]] void Fail(const std::string& what);
    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace ddhistory
