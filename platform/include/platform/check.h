#pragma once
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/hresult.h"

// Inside a module, failed HRESULTs may travel as exceptions so that code reads plainly;
// at every exported method they turn back into an HRESULT plus error info. Nothing
// crosses the binary interface as an exception.
namespace plat {

class HrError : public std::exception {
public:
    HrError(HRESULT code, std::string description, std::string source = {})
        : code_(code), description_(std::move(description)), source_(std::move(source)) {}
    HRESULT code() const { return code_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    HRESULT code_;
    std::string description_;
    std::string source_;
};

// Throws when hr is a failure. The description comes from the callee's error info when
// it set one for this code, else from the code's name.
inline void Check(HRESULT hr, const char* what = nullptr) {
    if (SUCCEEDED(hr)) return;
    ErrorInfo info = GetErrorInfo();
    if (info.code == hr && !info.description.empty()) throw HrError(hr, info.description, info.source);
    const char* name = HResultName(hr);
    std::string text = what ? std::string(what) + " failed" : std::string("host call failed");
    if (name) text += std::string(" (") + name + ")";
    throw HrError(hr, text);
}

// The one "object not set" failure: an object a lookup did not deliver (Nothing) was
// used. `what` names the object: "Object variable not set (kernel)".
[[noreturn]] inline void NotSet(std::string_view what) {
    throw HrError(E_OBJECT_NOT_SET, "Object variable not set (" + std::string(what) + ")");
}

// The object a lookup delivered; throws "object not set" when it delivered Nothing.
template <class T>
T* Use(const ComPtr<T>& p, const char* what = nullptr) {
    if (!p) NotSet(what ? what : "object");
    return p.Get();
}

// Runs body at an exported method: any failure becomes the returned HRESULT and the
// thread's error info (code, source, description).
template <class F>
HRESULT Boundary(const char* source, F&& body) noexcept {
    try {
        ClearErrorInfo();
        body();
        return S_OK;
    } catch (const HrError& e) {
        SetErrorInfo(e.code(), e.source().empty() ? source : e.source(), e.description());
        return e.code();
    } catch (const std::bad_alloc&) {
        SetErrorInfo(E_OUTOFMEMORY, source, "Out of memory");
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        SetErrorInfo(E_FAIL, source, e.what());
        return E_FAIL;
    } catch (...) {
        SetErrorInfo(E_FAIL, source, "Unexpected failure");
        return E_FAIL;
    }
}

}  // namespace plat
