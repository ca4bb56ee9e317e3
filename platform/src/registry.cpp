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
// so that a file edited with CRLF line ends still reads.
//
// Every operation reads the whole file; every change writes the whole file to a
// temporary file in the same folder and renames it over the original. A file that
// cannot be read or parsed is reported (E_REGISTRY_FILE, error info with file and
// line) and is never overwritten.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/check.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"

namespace {

constexpr const char* kSource = "Registry";
constexpr const char* kHeader = "ddregistry 1";

using Values = std::map<std::string, std::string>;
// Full key path -> values. Every parent of a stored key is stored too.
using Tree = std::map<std::string, Values>;

std::mutex g_mutex;
std::string g_file;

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

std::string Where(const std::string& file, std::size_t line) { return file + ", line " + std::to_string(line); }

Tree Parse(const std::string& file, std::istream& in) {
    Tree tree;
    std::string line;
    std::size_t number = 0;
    std::optional<std::string> current;  // the key the next values belong to
    bool sawHeader = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!sawHeader) {
            if (line != kHeader) {
                Fail(E_REGISTRY_FILE, "Registry file " + Where(file, number) + ": expected the header \"" +
                                          kHeader + "\"; the file is not a registry file of this version");
            }
            sawHeader = true;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        for (;;) {
            const std::size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        // Throws; written as a call so that the checks below read as guards.
        auto bad = [&](const std::string& why) {
            Fail(E_REGISTRY_FILE, "Registry file " + Where(file, number) + ": " + why);
        };
        if (fields[0] == "key") {
            if (fields.size() != 2) bad("a key line has the form key<TAB>path");
            auto key = Unescape(fields[1]);
            if (!key) bad("bad escape or control character in the key path");
            if (!ValidKey(*key)) bad("invalid key path \"" + *key + "\"");
            AddKey(tree, *key);
            current = std::move(*key);
        } else if (fields[0] == "value") {
            if (fields.size() != 3) bad("a value line has the form value<TAB>name<TAB>text");
            if (!current) bad("a value before the first key");
            auto name = Unescape(fields[1]);
            auto text = Unescape(fields[2]);
            if (!name || !text) bad("bad escape or control character in a value");
            if (!tree[*current].emplace(*name, *text).second) {
                bad("value \"" + *name + "\" appears twice in key \"" + *current + "\"");
            }
        } else {
            bad("unknown record \"" + std::string(fields[0]) + "\"");
        }
    }
    if (in.bad()) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be read");
    // Only a missing file is an empty registry; an empty file has lost its header.
    if (!sawHeader) Fail(E_REGISTRY_FILE, "Registry file " + Where(file, 1) + ": the file is empty (no header)");
    return tree;
}

const std::string& FileOrFail() {
    if (g_file.empty()) {
        Fail(E_REGISTRY_FILE, "No registry file chosen: PlatSetRegistryFile must be called before the registry is used");
    }
    return g_file;
}

Tree Load() {
    const std::string& file = FileOrFail();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int err = errno;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) && !ec) return {};
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be opened: " + std::strerror(err));
    }
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) Fail(E_REGISTRY_FILE, "Registry file " + file + " is a folder");
    return Parse(file, in);
}

void Save(const Tree& tree) {
    const std::string& file = FileOrFail();
    std::ostringstream out;
    out << kHeader << '\n';
    for (const auto& [key, values] : tree) {
        out << "key\t" << Escape(key) << '\n';
        for (const auto& [name, text] : values) out << "value\t" << Escape(name) << '\t' << Escape(text) << '\n';
    }
    const std::string data = out.str();
    const std::string temp = file + ".tmp." + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be written: " + temp + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    const int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be written: " + std::strerror(err));
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        const int renameErr = errno;
        std::remove(temp.c_str());
        Fail(E_REGISTRY_FILE, "Registry file " + file + " could not be replaced: " + std::strerror(renameErr));
    }
}

void CheckKeyArg(const char* key) {
    if (!key || !ValidKey(key)) {
        Fail(E_INVALIDARG, std::string("Invalid registry key \"") + (key ? key : "(null)") +
                               "\": a key is a non-empty path of non-empty parts separated by '\\'");
    }
}

}  // namespace

extern "C" {

PLAT_API HRESULT PlatSetRegistryFile(const char* path) {
    return plat::Boundary(kSource, [&] {
        if (!path || !*path) Fail(E_INVALIDARG, "The registry file name is empty");
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        if (ec) Fail(E_INVALIDARG, std::string("Invalid registry file name ") + path + ": " + ec.message());
        std::lock_guard lock(g_mutex);
        g_file = absolute.lexically_normal().string();
    });
}

PLAT_API HRESULT PlatRegSetValue(const char* key, const char* name, const char* value) {
    return plat::Boundary(kSource, [&] {
        CheckKeyArg(key);
        if (!value) Fail(E_POINTER, "PlatRegSetValue: value is null");
        std::lock_guard lock(g_mutex);
        Tree tree = Load();
        AddKey(tree, key);
        tree[key][name ? name : ""] = value;
        Save(tree);
    });
}

PLAT_API HRESULT PlatRegDeleteTree(const char* key) {
    HRESULT result = S_OK;
    HRESULT hr = plat::Boundary(kSource, [&] {
        CheckKeyArg(key);
        std::lock_guard lock(g_mutex);
        Tree tree = Load();
        const std::string k(key);
        auto first = tree.find(k);
        if (first == tree.end()) {
            result = S_FALSE;
            return;
        }
        const std::string prefix = k + '\\';
        auto last = std::next(first);
        while (last != tree.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
        tree.erase(first, last);
        Save(tree);
    });
    return FAILED(hr) ? hr : result;
}

}  // extern "C"

namespace plat {

PLAT_API HRESULT RegGetValue(const std::string& key, const std::string& name, std::string& value) {
    HRESULT result = S_OK;
    HRESULT hr = Boundary(kSource, [&] {
        CheckKeyArg(key.c_str());
        std::lock_guard lock(g_mutex);
        const Tree tree = Load();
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
        std::lock_guard lock(g_mutex);
        const Tree tree = Load();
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
    std::lock_guard lock(g_mutex);
    return g_file;
}

}  // namespace plat
