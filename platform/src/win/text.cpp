// Windows: UTF-8 <-> UTF-16 at the BSTR boundary, and the thread's error info carried
// by the system's error objects.
#include <string>

#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "platform/win/text.h"

namespace plat {

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

PLAT_API std::string Utf8FromUtf16(const wchar_t* text, std::size_t count) {
    if (!text || count == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

PLAT_API BSTR AllocBstrFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return SysAllocStringLen(nullptr, 0);
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (!s) return nullptr;
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), s, n);
    return s;
}

// The system's error object has no field for the failure code; its help context,
// which nothing else here uses, carries it so that callers can match info and code.
PLAT_API void SetErrorInfo(HRESULT code, const std::string& source, const std::string& description) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(GUID_NULL);
    create->SetSource(const_cast<LPOLESTR>(WideFromUtf8(source).c_str()));
    create->SetDescription(const_cast<LPOLESTR>(WideFromUtf8(description).c_str()));
    create->SetHelpContext(static_cast<DWORD>(code));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        ::SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

PLAT_API void ClearErrorInfo() { ::SetErrorInfo(0, nullptr); }

// Reading takes the error object from the thread; it is put back so that reading twice
// gives the same answer, as on the other platform.
PLAT_API ErrorInfo GetErrorInfo() {
    ErrorInfo result;
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) != S_OK || !info) return result;
    BSTR source = nullptr;
    BSTR description = nullptr;
    DWORD context = 0;
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpContext(&context);
    result.code = static_cast<HRESULT>(context);
    result.source = View(source);
    result.description = View(description);
    SysFreeString(source);
    SysFreeString(description);
    ::SetErrorInfo(0, info);
    info->Release();
    return result;
}

}  // namespace plat
