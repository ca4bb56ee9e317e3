// Windows: the registry is the system's, under HKEY_CLASSES_ROOT. Keys and values are
// UTF-8 at the platform's interface and UTF-16 at the system's.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/errorinfo.h"
#include "platform/bstr.h"
#include "platform/registry.h"
#include "platform/win/text.h"

namespace {

// Turns a Win32 code into an HRESULT, records error info naming the action and the full key path,
// and returns that HRESULT so callers can return it directly. For example, ERROR_ACCESS_DENIED (5)
// becomes 0x80070005.
HRESULT Fail(LONG error, const std::string& what, const std::string& key) {
    const HRESULT hr = HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    plat::SetErrorInfo(hr, "Registry", what + " HKEY_CLASSES_ROOT\\" + key + " failed (Windows error " +
                                           std::to_string(error) + ")");
    return hr;
}

}  // namespace

extern "C" {

// The system registry needs no file: the choice is accepted and has no effect.
PLAT_API HRESULT PlatSetRegistryFile(const char* path) { return path ? S_OK : E_POINTER; }

PLAT_API HRESULT PlatRegSetValue(const char* key, const char* name, const char* value) {
    if (!key || !name || !value) return E_POINTER;
    HKEY handle = nullptr;
    // RegCreateKeyExW also opens a key that already exists, so this both creates and updates.
    LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, plat::WideFromUtf8(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, &handle, nullptr);
    if (error != ERROR_SUCCESS) return Fail(error, "creating", key);
    const std::wstring wide = plat::WideFromUtf8(value);
    const std::wstring wide_name = plat::WideFromUtf8(name);
    // An empty name writes the key's default value. The size counts the terminating null, so "abc"
    // is written as (3+1)*2 = 8 bytes.
    error = RegSetValueExW(handle, wide_name.empty() ? nullptr : wide_name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    // The handle is closed before the write result is checked, so it is released on both paths.
    RegCloseKey(handle);
    if (error != ERROR_SUCCESS) return Fail(error, "writing a value of", key);
    return S_OK;
}

PLAT_API HRESULT PlatRegDeleteTree(const char* key) {
    if (!key) return E_POINTER;
    const std::wstring wide = plat::WideFromUtf8(key);
    // A key that is absent answers S_FALSE. Subkeys go first, then the key itself; a key already
    // gone at the second step still counts as success.
    LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, wide.c_str());
    if (error == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (error != ERROR_SUCCESS) return Fail(error, "deleting the subkeys of", key);
    error = RegDeleteKeyW(HKEY_CLASSES_ROOT, wide.c_str());
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;
    if (error != ERROR_SUCCESS) return Fail(error, "deleting", key);
    return S_OK;
}

// The system registry has its own locking; a transaction here only checks that begin
// and end pair up. Changes are written as they are made, so an abort cannot take them
// back: it answers S_FALSE.
namespace {
// Nesting depth per thread: a begin on one thread cannot be ended on another. Commit and abort
// without a matching begin answer E_UNEXPECTED, so the count never goes below zero.
thread_local int t_transactions = 0;
}
PLAT_API HRESULT PlatRegBeginTransaction() {
    ++t_transactions;
    return S_OK;
}
PLAT_API HRESULT PlatRegCommitTransaction() {
    if (t_transactions == 0) return E_UNEXPECTED;
    --t_transactions;
    return S_OK;
}
PLAT_API HRESULT PlatRegAbortTransaction() {
    if (t_transactions == 0) return E_UNEXPECTED;
    --t_transactions;
    return S_FALSE;
}

}  // extern "C"

namespace plat {

// Two passes: the first gets the type and size, the second reads the data. A missing key or value
// answers S_FALSE and leaves value as it was. Only REG_SZ and REG_EXPAND_SZ are accepted, and the
// expandable kind is returned unexpanded; any other type fails with ERROR_INVALID_DATA.
PLAT_API HRESULT RegGetValue(const std::string& key, const std::string& name, std::string& value) {
    HKEY handle = nullptr;
    LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, WideFromUtf8(key).c_str(), 0, KEY_QUERY_VALUE, &handle);
    if (error == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (error != ERROR_SUCCESS) return Fail(error, "opening", key);
    const std::wstring wide_name = WideFromUtf8(name);
    const wchar_t* value_name = wide_name.empty() ? nullptr : wide_name.c_str();
    DWORD type = 0;
    DWORD bytes = 0;
    error = RegQueryValueExW(handle, value_name, nullptr, &type, nullptr, &bytes);
    HRESULT hr = S_OK;
    if (error == ERROR_FILE_NOT_FOUND) {
        hr = S_FALSE;
    } else if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        hr = Fail(error == ERROR_SUCCESS ? ERROR_INVALID_DATA : error, "reading a value of", key);
    } else {
        // One character more than reported, so a value stored without a terminator still ends in a
        // null. For example, 8 bytes gives room for 5 characters.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        error = RegQueryValueExW(handle, value_name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
        if (error != ERROR_SUCCESS) {
            hr = Fail(error, "reading a value of", key);
        } else {
            // Trims to the bytes actually read, then drops trailing nulls: "abc" stored with its
            // null is 8 bytes, which gives 4 characters and then "abc".
            text.resize(bytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            value = Utf8FromUtf16(text.data(), text.size());
        }
    }
    RegCloseKey(handle);
    return hr;
}

PLAT_API HRESULT RegSubKeys(const std::string& key, std::vector<std::string>& names) {
    // Cleared first, so S_FALSE and failures leave the list empty.
    names.clear();
    HKEY handle = nullptr;
    LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, WideFromUtf8(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &handle);
    if (error == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (error != ERROR_SUCCESS) return Fail(error, "opening", key);
    for (DWORD i = 0;; ++i) {
        // 256 characters holds the registry's 255-character key-name limit plus the null.
        wchar_t name[256];
        DWORD length = 256;
        error = RegEnumKeyExW(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Any error, including running out of subkeys, ends the loop.
        if (error != ERROR_SUCCESS) break;
        names.push_back(Utf8FromUtf16(name, length));
    }
    RegCloseKey(handle);
    // Sorted by byte order of the UTF-8 names, so the order does not depend on enumeration order.
    std::sort(names.begin(), names.end());
    return S_OK;
}

// There is no file here, so the root key's name is returned in its place.
PLAT_API std::string RegistryFile() { return "HKEY_CLASSES_ROOT"; }

}  // namespace plat
