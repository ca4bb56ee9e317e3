#pragma once
#include <string>
#include <vector>

#include "platform/check.h"
#include "platform/export.h"
#include "platform/hresult.h"

// File-backed hierarchical registry: keys are paths separated by '\' (compared
// exactly), each key holds named string values ("" is the default value).
// The host tool chooses the file with PlatSetRegistryFile before anything else; every
// operation loads the file, and every change writes it back at once (atomically, via a
// temporary file and rename). A file that cannot be parsed is an error
// (E_REGISTRY_FILE with error info naming the file and line), never a silent reset.
//
// Concurrency: each change is a read-modify-write under an exclusive lock on the file
// "<registry file>.lock" beside it (flock), so that processes sharing the file never lose
// each other's changes; the threads of one process take turns. Reads need no lock: they
// see the file before or after a change, never half of one.
//
// Transactions group changes: between PlatRegBeginTransaction and
// PlatRegCommitTransaction the calling thread holds the lock, its reads see its own
// changes, and the commit writes them all at once; PlatRegAbortTransaction (or a failed
// commit) writes nothing. Transactions nest: inner Begin/Commit pairs join the open one,
// an inner abort makes the outermost commit write nothing and fail. Other threads' calls
// wait until the transaction ends; a thread must end the transactions it begins.
//
// Changes go through a symbolic link to its target, keep the file's permissions, keep
// comments and blank lines, and refuse a file that the process may not write.
extern "C" {
PLAT_API HRESULT PlatSetRegistryFile(const char* path);
// Creates the key and its parents and sets a value.
PLAT_API HRESULT PlatRegSetValue(const char* key, const char* name, const char* value);
// Deletes a key with all its subkeys and values. S_FALSE when it did not exist.
PLAT_API HRESULT PlatRegDeleteTree(const char* key);
// E_UNEXPECTED for a commit or abort without a transaction of this thread.
PLAT_API HRESULT PlatRegBeginTransaction();
PLAT_API HRESULT PlatRegCommitTransaction();
PLAT_API HRESULT PlatRegAbortTransaction();
}

namespace plat {
// Reads a value; S_FALSE (and value untouched) when key or value is absent.
PLAT_API HRESULT RegGetValue(const std::string& key, const std::string& name, std::string& value);
// Direct subkey names of a key, sorted; "" lists the top-level keys. S_FALSE (and an
// empty list) when the key is absent.
PLAT_API HRESULT RegSubKeys(const std::string& key, std::vector<std::string>& names);
// The current registry file ("" before PlatSetRegistryFile).
PLAT_API std::string RegistryFile();

// A transaction for a scope: begins in the constructor, aborts in the destructor unless
// committed. Both throw HrError on failure.
class RegTransaction {
public:
    RegTransaction() { Check(PlatRegBeginTransaction(), "beginning a registry transaction"); }
    ~RegTransaction() {
        if (open_) PlatRegAbortTransaction();
    }
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;
    void Commit() {
        open_ = false;
        Check(PlatRegCommitTransaction(), "writing the registry");
    }

private:
    bool open_ = true;
};
}  // namespace plat
