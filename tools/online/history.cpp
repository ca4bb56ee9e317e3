// The history store on SQLite.
#include "tools/online/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ddhistory {

namespace {

// The version that kSchema writes into user_version; the constructor accepts a database at 0 (not
// yet created) or at this value and refuses any other.
constexpr int kSchemaVersion = 1;

// Run as one script through Exec inside the constructor's immediate transaction; its last
// statement sets user_version, which is how later opens see that the tables exist. Devices are
// unique by manufacturer, device type and unique id, while events and samples keep their own copy
// of the tag as recorded.
const char* const kSchema = R"(
CREATE TABLE devices(
    id INTEGER PRIMARY KEY,
    manufacturer INTEGER NOT NULL,
    device_type INTEGER NOT NULL,
    unique_id INTEGER NOT NULL,
    tag TEXT NOT NULL DEFAULT '',
    UNIQUE(manufacturer, device_type, unique_id));
CREATE TABLE events(
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL REFERENCES devices(id),
    time TEXT NOT NULL,
    tag TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    item TEXT NOT NULL DEFAULT '',
    old_value TEXT,
    new_value TEXT,
    detail TEXT NOT NULL DEFAULT '');
CREATE INDEX events_time ON events(time);
CREATE TABLE samples(
    device INTEGER NOT NULL REFERENCES devices(id),
    time TEXT NOT NULL,
    tag TEXT NOT NULL DEFAULT '',
    item TEXT NOT NULL,
    value TEXT,
    unit TEXT NOT NULL DEFAULT '');
CREATE INDEX samples_time ON samples(time);
PRAGMA user_version = 1;
)";

// A prepared statement, finalised when it goes.
class Statement {
public:
    // Compiles only the first statement of sql; a preparation error throws HistoryError with the
    // connection's message.
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            throw HistoryError(sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // SQLITE_TRANSIENT makes SQLite copy the text, so the bound string may go away before Step.
    void Bind(int i, const std::string& text) { Check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)); }
    void Bind(int i, std::int64_t v) { Check(sqlite3_bind_int64(stmt_, i, v)); }
    // An empty optional binds SQL NULL, whereas an empty string binds ''.
    void Bind(int i, const std::optional<std::string>& text) {
        if (text) Bind(i, *text);
        else Check(sqlite3_bind_null(stmt_, i));
    }
    // True while a row is there.
    bool Step() {
        // Any result other than a row or the end, such as busy after the timeout, throws with the
        // connection's message.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw HistoryError(sqlite3_errmsg(db_));
    }
    // clear_bindings sets every parameter back to NULL, so each reuse must bind all parameters
    // again, as RecordSamples does per sample.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
    // A NULL column gives nullopt. Otherwise the length comes from column_bytes, taken after
    // column_text so that it counts the converted text, and embedded zero bytes are kept.
    std::optional<std::string> Text(int col) {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw HistoryError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

bool Available() { return true; }

std::string Store::DefaultPath() {
    // XDG_DATA_HOME wins when set and non-empty, then HOME/.local/share; with neither, the result
    // is an empty path.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return (std::filesystem::path(xdg) / "ddhost" / "history.sqlite").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (std::filesystem::path(home) / ".local" / "share" / "ddhost" / "history.sqlite").string();
    }
    return "";
}

Store::Store(const std::string& path) : path_(path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    // A failure to create the directory is ignored here; the open below then fails and reports it.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 can leave a handle even when it fails, so it is closed; a null handle
        // means it could not be allocated.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw HistoryError("cannot open the history " + path + ": " + why);
    }
    try {
        // Waits up to 5000 ms on a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db_, 5000);  // another ddhost writing: wait, bounded
        Exec("PRAGMA foreign_keys = ON");
        {
            Statement wal(db_, "PRAGMA journal_mode = WAL");
            wal.Step();
        }
        Statement version(db_, "PRAGMA user_version");
        version.Step();
        const std::int64_t v = version.Int(0);
        // BEGIN IMMEDIATE takes the write lock before user_version is read again, so of two
        // processes opening a new file only one runs kSchema; the other waits, then reads 1 and
        // commits nothing.
        if (v == 0) {
            Exec("BEGIN IMMEDIATE");
            try {
                // Another process may have created it in the meantime.
                Statement again(db_, "PRAGMA user_version");
                again.Step();
                if (again.Int(0) == 0) Exec(kSchema);
                Exec("COMMIT");
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } else if (v != kSchemaVersion) {
            throw HistoryError("schema version " + std::to_string(v) + "; this ddhost reads version " +
                               std::to_string(kSchemaVersion));
        }
    } catch (const HistoryError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw HistoryError("cannot use the history " + path + ": " + e.what());
    }
}

Store::~Store() { sqlite3_close(db_); }

// sqlite3_exec runs every statement in sql, which lets kSchema go in one call; SQLite's own error
// text is preferred and then freed.
void Store::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw HistoryError(why);
    }
}

void Store::Fail(const std::string& what) {
    throw HistoryError("cannot record in the history " + path_ + ": " + what);
}

// Inserts the device or, when its key exists, keeps the stored tag if the given one is empty and
// takes the new one otherwise; RETURNING yields the id either way. Callers run it inside their own
// transaction, and the loop steps on to the end so the statement completes.
std::int64_t Store::DeviceId(const DeviceKey& device) {
    Statement upsert(db_,
                     "INSERT INTO devices(manufacturer, device_type, unique_id, tag) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(manufacturer, device_type, unique_id) DO UPDATE SET tag = CASE WHEN excluded.tag = '' THEN tag ELSE excluded.tag END "
                     "RETURNING id");
    upsert.Bind(1, device.manufacturer);
    upsert.Bind(2, device.deviceType);
    upsert.Bind(3, device.uniqueId);
    upsert.Bind(4, device.tag);
    if (!upsert.Step()) throw HistoryError("no device row");
    const std::int64_t id = upsert.Int(0);
    while (upsert.Step()) {
    }
    return id;
}

// The device upsert and the event insert share one immediate transaction, so any failure rolls
// both back. An empty device.tag becomes NULL, and COALESCE then takes the device's stored tag:
// with tag "" and stored tag "A" the event gets "A". Errors other than HistoryError still roll
// back but pass on unwrapped by Fail.
void Store::Record(const DeviceKey& device, const Event& e) {
    try {
        Exec("BEGIN IMMEDIATE");
        try {
            const std::int64_t id = DeviceId(device);
            Statement insert(db_,
                             "INSERT INTO events(device, time, tag, kind, item, old_value, new_value, detail) "
                             "VALUES(?1, ?2, COALESCE(NULLIF(?3, ''), (SELECT tag FROM devices WHERE id = ?1)), "
                             "?4, ?5, ?6, ?7, ?8)");
            insert.Bind(1, id);
            insert.Bind(2, e.time);
            insert.Bind(3, device.tag);
            insert.Bind(4, e.kind);
            insert.Bind(5, e.item);
            insert.Bind(6, e.oldValue);
            insert.Bind(7, e.newValue);
            insert.Bind(8, e.detail);
            insert.Step();
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const HistoryError& err) {
        Fail(err.what());
    }
}

// Every sample gets the same time and device.tag as given, with no fallback to the stored tag as
// Record has; an empty vector still upserts the device.
void Store::RecordSamples(const DeviceKey& device, const std::string& time, const std::vector<Sample>& samples) {
    try {
        Exec("BEGIN IMMEDIATE");
        try {
            const std::int64_t id = DeviceId(device);
            Statement insert(db_, "INSERT INTO samples(device, time, tag, item, value, unit) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            for (const auto& s : samples) {
                insert.Bind(1, id);
                insert.Bind(2, time);
                insert.Bind(3, device.tag);
                insert.Bind(4, s.item);
                insert.Bind(5, s.value);
                insert.Bind(6, s.unit);
                insert.Step();
                insert.Reset();
            }
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const HistoryError& err) {
        Fail(err.what());
    }
}

std::vector<Row> Store::Select(const Query& q) {
    // The statement's text is fixed; only the number of kind placeholders follows the query.
    bool samples = false, events = q.kinds.empty();
    std::vector<std::string> eventKinds;
    for (const auto& k : q.kinds) {
        if (k == "sample") samples = true;
        else {
            events = true;
            eventKinds.push_back(k);
        }
    }
    std::optional<std::int64_t> id;
    // strtoll with base 0 also reads hexadecimal (0x) and octal (leading 0); only a text that
    // parses entirely also matches unique_id.
    if (!q.device.empty()) {
        char* end = nullptr;
        const long long n = std::strtoll(q.device.c_str(), &end, 0);
        if (end && *end == '\0') id = n;
    }
    std::vector<Row> out;
    // Placeholder numbers are fixed (?1 device text, ?2 numeric id, ?3 since, ?10 onward kinds),
    // so each bind matches its clause whichever clauses are present. Times compare as text, so
    // since must use the stored format.
    auto run = [&](bool sampleTable, const std::vector<std::string>& kinds) {
        std::string sql = sampleTable
                              ? "SELECT s.time, d.manufacturer, d.device_type, d.unique_id, s.tag, 'sample', s.item, "
                                "NULL, s.value, '', s.unit FROM samples s JOIN devices d ON d.id = s.device WHERE 1"
                              : "SELECT e.time, d.manufacturer, d.device_type, d.unique_id, e.tag, e.kind, e.item, "
                                "e.old_value, e.new_value, e.detail, '' FROM events e JOIN devices d ON d.id = e.device "
                                "WHERE 1";
        const char* t = sampleTable ? "s" : "e";
        if (!q.device.empty()) {
            sql += std::string(" AND (") + t + ".tag = ?1 OR d.tag = ?1" + (id ? " OR d.unique_id = ?2" : "") + ")";
        }
        if (!q.since.empty()) sql += std::string(" AND ") + t + ".time >= ?3";
        // Only the events run passes kinds, so the e.kind reference never reaches the samples
        // query.
        if (!kinds.empty()) {
            sql += " AND e.kind IN (";
            for (std::size_t i = 0; i < kinds.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(10 + i);
            sql += ")";
        }
        // Rows with the same time keep insertion order (rowid or id).
        sql += std::string(" ORDER BY ") + t + ".time, " + (sampleTable ? "s.rowid" : "e.id");
        Statement st(db_, sql);
        if (!q.device.empty()) st.Bind(1, q.device);
        if (id) st.Bind(2, *id);
        if (!q.since.empty()) st.Bind(3, q.since);
        for (std::size_t i = 0; i < kinds.size(); ++i) st.Bind(static_cast<int>(10 + i), kinds[i]);
        while (st.Step()) {
            Row r;
            r.time = st.Text(0).value_or("");
            r.manufacturer = st.Int(1);
            r.deviceType = st.Int(2);
            r.uniqueId = st.Int(3);
            r.tag = st.Text(4).value_or("");
            r.kind = st.Text(5).value_or("");
            r.item = st.Text(6).value_or("");
            r.oldValue = st.Text(7);
            r.newValue = st.Text(8);
            r.detail = st.Text(9).value_or("");
            r.unit = st.Text(10).value_or("");
            out.push_back(std::move(r));
        }
    };
    try {
        if (events) run(false, eventKinds);
        if (samples) run(true, {});
    } catch (const HistoryError& e) {
        throw HistoryError("cannot read the history " + path_ + ": " + e.what());
    }
    // Each table's rows are already ordered; the stable sort by time merges them, keeping events
    // ahead of samples at equal times.
    if (events && samples) {
        std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.time < b.time; });
    }
    return out;
}

}  // namespace ddhistory
