// File-backed registry.
//
// File format (UTF-8 text, one record per line, fields separated by a TAB):
//
//   ddregistry 1                     header: magic word and format version (required)
//   # comment                        lines starting with '#' and empty lines are ignored
//   key<TAB>CLSID\{...}\InprocServer32
//   value<TAB><name><TAB><text>      a value of the most recent key ("" name = default)
//
// Key paths use '\' between their parts; no part is empty. Every key of the tree is
// written as its own "key" line (parents before children), so empty keys survive.
// Inside key paths, names and texts, the bytes 0x00-0x1F, 0x7F and '%' are written as
// %HH (two upper-case hex digits); every other byte, including UTF-8 sequences, quotes
// and backslashes, is written as it is. A CR right before the end of a line is ignored,
// so that a file edited with CRLF line ends still reads. Every line ends with a line
// feed, the last one too: a file that ends inside a line was cut short and is refused.
//
// The file is kept as its lines: a change edits the lines it concerns and leaves every
// other line as it was, comments and blank lines included. A new key goes before the
// first key that sorts after it (with the comments and blank lines right above that
// key), a new value after the last value of its key that sorts before it; so a file that
// only this code wrote stays sorted and equals the file that the same changes make
// from scratch.
//
// Every read loads the whole file without locking: a change never shows half-done,
// because every change writes the whole file to a temporary file beside it and renames
// it over the original. Every change is a read-modify-write under an exclusive flock on
// "<file>.lock" beside the registry file, so that changes of several processes never
// overwrite each other; threads of one process are serialised by a mutex on top. A
// transaction holds the lock from its start to its end and writes all its changes with
// one rename at the end.
//
// When the registry file is a symbolic link, changes go to the link's final target (the
// link stays), keep the file's permissions (and its owner where the process may set it),
// and a file that the process may not write is refused rather than replaced. A file that
// cannot be read or parsed is reported (E_REGISTRY_FILE, error info with file and line)
// and is never overwritten.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/check.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSource = "Registry";
constexpr const char* kHeader = "ddregistry 1";

using Values = std::map<std::string, std::string>;
// Full key path -> values. Every parent of a stored key is stored too.
using Tree = std::map<std::string, Values>;

[[noreturn]] void Fail(HRESULT code, std::string text) { throw plat::HrError(code, std::move(text), kSource); }

std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            return std::nullopt;  // raw control characters are never written
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A key path is valid when it is non-empty and none of its parts is empty.
bool ValidKey(std::string_view key) {
    if (key.empty() || key.front() == '\\' || key.back() == '\\') return false;
    return key.find("\\\\") == std::string_view::npos;
}

// Adds the key and all its parents.
void AddKey(Tree& tree, const std::string& key) {
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
        tree.try_emplace(key.substr(0, at));
    }
    tree.try_emplace(key);
}

bool IsAtOrBelow(const std::string& path, const std::string& key) {
    return path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '\\');
}

std::string Where(const std::string& file, std::size_t line) { return file + ", line " + std::to_string(line); }

// ---- the file as its lines ----

struct Line {
    enum Kind { kHeaderLine, kOther, kKey, kValue } kind = kOther;
    std::string raw;  // the line as it stands in the file, without its line feed
    std::string key;  // kKey: the path; kValue: the key the value belongs to
    std::string name, text;
};

class Document {
public:
    // An empty registry (the file does not exist yet).
    Document() { lines_.push_back({Line::kHeaderLine, kHeader, {}, {}, {}}); }

    static Document Parse(const std::string& file, const std::string& data);

    Tree tree() const {
        Tree tree;
        for (const Line& l : lines_) {
            if (l.kind == Line::kKey) AddKey(tree, l.key);
            if (l.kind == Line::kValue) tree[l.key][l.name] = l.text;
        }
        return tree;
    }

    std::string Serialize() const {
        std::string out;
        for (const Line& l : lines_) {
            out += l.raw;
            out += '\n';
        }
        return out;
    }

    void Set(const std::string& key, const std::string& name, const std::string& text) {
        for (Line& l : lines_) {
            if (l.kind == Line::kValue && l.key == key && l.name == name) {
                const bool crlf = !l.raw.empty() && l.raw.back() == '\r';
                l.text = text;
                l.raw = ValueRaw(name, text) + (crlf ? "\r" : "");
                return;
            }
        }
        // The key and each parent without a line of its own get one, parents first.
        for (std::size_t at = key.find('\\');; at = key.find('\\', at + 1)) {
            const std::string part = key.substr(0, at);
            if (!HasKeyLine(part)) InsertKeyLine(part);
            if (at == std::string::npos) break;
        }
        // After the last value of the key's first block that sorts before the name.
        std::size_t pos = FirstKeyLine(key) + 1;
        for (std::size_t i = pos; i < lines_.size() && lines_[i].kind != Line::kKey; ++i) {
            if (lines_[i].kind != Line::kValue) continue;
            if (lines_[i].name > name) break;
            pos = i + 1;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), Line{Line::kValue, ValueRaw(name, text), key, name, text});
    }

    // Removes the key lines of the key and of every key below it, with their values;
    // comments and blank lines stay. False when the key does not exist.
    bool DeleteTree(const std::string& key) {
        const Tree t = tree();
        if (t.find(key) == t.end()) return false;
        std::erase_if(lines_, [&](const Line& l) {
            return (l.kind == Line::kKey || l.kind == Line::kValue) && IsAtOrBelow(l.key, key);
        });
        return true;
    }

private:
    static std::string ValueRaw(const std::string& name, const std::string& text) {
        return "value\t" + Escape(name) + '\t' + Escape(text);
    }
    bool HasKeyLine(const std::string& key) const { return FirstKeyLine(key) != lines_.size(); }
    std::size_t FirstKeyLine(const std::string& key) const {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].kind == Line::kKey && lines_[i].key == key) return i;
        }
        return lines_.size();
    }
    void InsertKeyLine(const std::string& key) {
        std::size_t pos = lines_.size();
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].kind == Line::kKey && lines_[i].key > key) {
                pos = i;
                // The comments and blank lines right above a key belong to it.
                while (pos > 0 && lines_[pos - 1].kind == Line::kOther) --pos;
                break;
            }
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), Line{Line::kKey, "key\t" + Escape(key), key, {}, {}});
    }

    std::vector<Line> lines_;
};

Document Document::Parse(const std::string& file, const std::string& data) {
    Document doc;
    doc.lines_.clear();
    // Only a missing file is an empty registry; an empty file has lost its header.
    if (data.empty()) Fail(E_REGISTRY_FILE, "Registry file " + Where(file, 1) + ": the file is empty (no header)");
    if (data.back() != '\n') {
        const std::size_t last = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
        Fail(E_REGISTRY_FILE, "Registry file " + Where(file, last) +
                                  ": the line has no line end; the file was cut short and is left as it is");
    }
    Tree seen;  // for the duplicate check
    std::optional<std::string> current;  // the key the next values belong to
    std::size_t number = 0;
    std::size_t begin = 0;
    while (begin < data.size()) {
        const std::size_t end = data.find('\n', begin);
        Line l;
        l.raw = data.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        std::string_view line(l.raw);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto bad = [&](const std::string& why) {
            Fail(E_REGISTRY_FILE, "Registry file " + Where(file, number) + ": " + why);
        };
        if (number == 1) {
            if (line != kHeader) {
                bad(std::string("expected the header \"") + kHeader +
                    "\"; the file is not a registry file of this version");
            }
            l.kind = Line::kHeaderLine;
            doc.lines_.push_back(std::move(l));
            continue;
        }
        if (line.empty() || line.front() == '#') {
            doc.lines_.push_back(std::move(l));
            continue;
        }
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        for (;;) {
            const std::size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        if (fields[0] == "key") {
            if (fields.size() != 2) bad("a key line has the form key<TAB>path");
            auto key = Unescape(fields[1]);
            if (!key) bad("bad escape or control character in the key path");
            if (!ValidKey(*key)) bad("invalid key path \"" + *key + "\"");
            l.kind = Line::kKey;
            l.key = *key;
            seen.try_emplace(*key);
            current = std::move(*key);
        } else if (fields[0] == "value") {
            if (fields.size() != 3) bad("a value line has the form value<TAB>name<TAB>text");
            if (!current) bad("a value before the first key");
            auto name = Unescape(fields[1]);
            auto text = Unescape(fields[2]);
            if (!name || !text) bad("bad escape or control character in a value");
            if (!seen[*current].emplace(*name, *text).second) {
                bad("value \"" + *name + "\" appears twice in key \"" + *current + "\"");
            }
            l.kind = Line::kValue;
            l.key = *current;
            l.name = std::move(*name);
            l.text = std::move(*text);
        } else {
            bad("unknown record \"" + std::string(fields[0]) + "\"");
        }
        doc.lines_.push_back(std::move(l));
    }
    return doc;
}

// ---- files ----

// The file that changes replace: the final target when the path is a symbolic link.
std::string Target(const std::string& file) {
    fs::path p = file;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p.string();
        fs::path to = fs::read_symlink(p, ec);
        if (ec) Fail(E_REGISTRY_FILE, "Registry file " + file + ": the link " + p.string() + " cannot be read: " + ec.message());
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    Fail(E_REGISTRY_FILE, "Registry file " + file + ": too many levels of symbolic links");
}

// Refuses what is not a regular file: a folder, a FIFO (whose reader would wait for a
// writer), a device or a socket.
void RequireRegular(const std::string& file, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) Fail(E_REGISTRY_FILE, "Registry file " + file + " is a folder");
    const char* kind = S_ISFIFO(st.st_mode)                          ? " (a FIFO)"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? " (a device)"
                       : S_ISSOCK(st.st_mode)                       ? " (a socket)"
                                                                    : "";
    Fail(E_REGISTRY_FILE, "Registry file " + file + " is not a regular file" + kind);
}

// A missing file is an empty registry. What the name leads to is looked at before it is
// opened, and what was opened once more (the name may have changed hands in between).
Document Load(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) return {};
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be opened: " + std::strerror(err));
    }
    RequireRegular(file, st);
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return {};
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be opened: " + std::strerror(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be read: " + std::strerror(errno));
    RequireRegular(file, st);
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be read: " + std::strerror(errno));
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return Document::Parse(file, data);
}

// Writes the whole registry to a temporary file beside the target and renames it over
// the target.
void Save(const std::string& file, const Document& doc) {
    const std::string target = Target(file);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) RequireRegular(file, old);  // never replaced by a change
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(E_REGISTRY_FILE, "Registry file " + file + " is not writable for this user (" + std::strerror(errno) +
                                  "); it is left as it is");
    }
    const std::string data = doc.Serialize();
    const std::string temp = target + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be written: " + temp + ": " + std::strerror(errno));
    bool ok = true;
    int err = 0;
    auto step = [&](bool done) {
        if (!done && ok) {
            ok = false;
            err = errno;
        }
    };
    if (exists) {
        // The owner can only be kept by a process that may give files away; the mode always.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
        step(::fchmod(fd, old.st_mode & 07777) == 0);
    }
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        step(n > 0);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    step(::fsync(fd) == 0);
    step(::close(fd) == 0);
    if (!ok) {
        ::unlink(temp.c_str());
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be written: " + std::strerror(err));
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temp.c_str());
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be replaced: " + std::strerror(renameErr));
    }
}

// An exclusive flock on "<target>.lock", held for a read-modify-write or a transaction.
class FileLock {
public:
    FileLock() = default;
    // Takes the lock, or records why it could not (error()).
    explicit FileLock(const std::string& file) : path_(Target(file) + ".lock") {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // another user's lock file
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    FileLock(FileLock&& o) noexcept { *this = std::move(o); }
    FileLock& operator=(FileLock&& o) noexcept {
        std::swap(fd_, o.fd_);
        std::swap(error_, o.error_);
        std::swap(path_, o.path_);
        return *this;
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
    }
    int error() const { return error_; }
    // The registry's folder is missing: then so is the file, and nothing can be written.
    bool folderMissing() const { return error_ == ENOENT; }
    void Require(const std::string& file) const {
        if (error_) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be locked: " + path_ + ": " + std::strerror(error_));
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

// ---- the process's registry state ----

struct State {
    std::mutex mutex;
    std::condition_variable idle;  // signalled when a transaction ends
    std::string file;
    // The open transaction, if any: its thread, nesting depth, lock and the changed lines.
    std::thread::id owner;
    int depth = 0;
    bool abandoned = false;  // an inner level was aborted: the outermost end writes nothing
    bool changed = false;
    FileLock lock;
    Document doc;
};

State& S() {
    static State s;
    return s;
}

const std::string& FileOrFail(const State& s) {
    if (s.file.empty()) {
        Fail(E_REGISTRY_FILE, "No registry file chosen: PlatSetRegistryFile must be called before the registry is used");
    }
    return s.file;
}

bool InMyTransaction(const State& s) { return s.depth > 0 && s.owner == std::this_thread::get_id(); }

// Waits until no other thread's transaction is open; the lock guards the state after.
std::unique_lock<std::mutex> Enter() {
    State& s = S();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return s.depth == 0 || s.owner == std::this_thread::get_id(); });
    return lock;
}

Tree Read() {
    State& s = S();
    if (InMyTransaction(s)) return s.doc.tree();
    return Load(FileOrFail(s)).tree();
}

// A read-modify-write: inside the thread's transaction on its lines, else on the file
// under the file lock.
template <class F>
void Change(F&& change) {
    State& s = S();
    if (InMyTransaction(s)) {
        if (change(s.doc)) s.changed = true;
        return;
    }
    const std::string& file = FileOrFail(s);
    FileLock lock(file);
    if (!lock.folderMissing()) lock.Require(file);
    Document doc = Load(file);
    if (!change(doc)) return;
    lock.Require(file);
    Save(file, doc);
}

void CheckKeyArg(const char* key) {
    if (!key || !ValidKey(key)) {
        Fail(E_INVALIDARG, std::string("Invalid registry key \"") + (key ? key : "(null)") +
                               "\": a key is a non-empty path of non-empty parts separated by '\\'");
    }
}

// Ends the transaction of this thread (depth 0): releases the file lock and wakes the
// threads that wait for it.
void EndTransaction(State& s) {
    s.doc = Document();
    s.lock = FileLock();
    s.owner = std::thread::id();
    s.abandoned = false;
    s.changed = false;
    s.idle.notify_all();
}

}  // namespace

extern "C" {

PLAT_API HRESULT PlatSetRegistryFile(const char* path) {
    return plat::Boundary(kSource, [&] {
        if (!path || !*path) Fail(E_INVALIDARG, "The registry file name is empty");
        std::error_code ec;
        auto absolute = fs::absolute(path, ec);
        if (ec) Fail(E_INVALIDARG, std::string("Invalid registry file name ") + path + ": " + ec.message());
        auto lock = Enter();
        if (InMyTransaction(S())) Fail(E_UNEXPECTED, "The registry file cannot change while a transaction is open");
        S().file = absolute.lexically_normal().string();
    });
}

PLAT_API HRESULT PlatRegSetValue(const char* key, const char* name, const char* value) {
    return plat::Boundary(kSource, [&] {
        CheckKeyArg(key);
        if (!value) Fail(E_POINTER, "PlatRegSetValue: value is null");
        auto lock = Enter();
        Change([&](Document& doc) {
            doc.Set(key, name ? name : "", value);
            return true;
        });
    });
}

PLAT_API HRESULT PlatRegDeleteTree(const char* key) {
    HRESULT result = S_OK;
    HRESULT hr = plat::Boundary(kSource, [&] {
        CheckKeyArg(key);
        auto lock = Enter();
        Change([&](Document& doc) {
            if (doc.DeleteTree(key)) return true;
            result = S_FALSE;
            return false;
        });
    });
    return FAILED(hr) ? hr : result;
}

PLAT_API HRESULT PlatRegBeginTransaction() {
    return plat::Boundary(kSource, [&] {
        auto lock = Enter();
        State& s = S();
        if (s.depth > 0) {
            ++s.depth;  // nested: part of the open transaction
            return;
        }
        const std::string& file = FileOrFail(s);
        FileLock fileLock(file);
        // No folder, no file: the transaction starts empty, and its commit fails if it
        // has anything to write.
        if (!fileLock.folderMissing()) fileLock.Require(file);
        Document doc = Load(file);
        s.lock = std::move(fileLock);
        s.doc = std::move(doc);
        s.owner = std::this_thread::get_id();
        s.depth = 1;
    });
}

PLAT_API HRESULT PlatRegCommitTransaction() {
    return plat::Boundary(kSource, [&] {
        auto lock = Enter();
        State& s = S();
        if (!InMyTransaction(s)) Fail(E_UNEXPECTED, "No registry transaction is open on this thread");
        if (--s.depth > 0) return;
        const bool abandoned = s.abandoned;
        try {
            if (!abandoned && s.changed) {
                s.lock.Require(s.file);
                Save(s.file, s.doc);
            }
        } catch (...) {
            EndTransaction(s);
            throw;
        }
        EndTransaction(s);
        if (abandoned) Fail(E_FAIL, "The registry transaction was aborted inside; nothing was written");
    });
}

PLAT_API HRESULT PlatRegAbortTransaction() {
    return plat::Boundary(kSource, [&] {
        auto lock = Enter();
        State& s = S();
        if (!InMyTransaction(s)) Fail(E_UNEXPECTED, "No registry transaction is open on this thread");
        s.abandoned = true;
        if (--s.depth == 0) EndTransaction(s);
    });
}

}  // extern "C"

namespace plat {

PLAT_API HRESULT RegGetValue(const std::string& key, const std::string& name, std::string& value) {
    HRESULT result = S_OK;
    HRESULT hr = Boundary(kSource, [&] {
        CheckKeyArg(key.c_str());
        auto lock = Enter();
        const Tree tree = Read();
        auto k = tree.find(key);
        if (k == tree.end()) {
            result = S_FALSE;
            return;
        }
        auto v = k->second.find(name);
        if (v == k->second.end()) {
            result = S_FALSE;
            return;
        }
        value = v->second;
    });
    return FAILED(hr) ? hr : result;
}

PLAT_API HRESULT RegSubKeys(const std::string& key, std::vector<std::string>& names) {
    HRESULT result = S_OK;
    HRESULT hr = Boundary(kSource, [&] {
        // The empty path stands for the root: its subkeys are the top-level keys.
        if (!key.empty()) CheckKeyArg(key.c_str());
        auto lock = Enter();
        const Tree tree = Read();
        if (!key.empty() && tree.find(key) == tree.end()) result = S_FALSE;
        const std::string prefix = key.empty() ? std::string() : key + '\\';
        std::vector<std::string> found;
        for (auto it = tree.lower_bound(prefix); it != tree.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) break;
            std::string_view rest = std::string_view(it->first).substr(prefix.size());
            if (!rest.empty() && rest.find('\\') == std::string_view::npos) found.emplace_back(rest);
        }
        // The map orders full paths, which is not the order of the last parts when a
        // sibling's name sorts before '\'; sort the names themselves.
        std::sort(found.begin(), found.end());
        names = std::move(found);
    });
    return FAILED(hr) ? hr : result;
}

PLAT_API std::string RegistryFile() {
    std::lock_guard lock(S().mutex);
    return S().file;
}

}  // namespace plat
