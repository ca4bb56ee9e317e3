/*
 * Answers the host's questions about the device with fixed text, with icons loaded from this
 * library's own resources, and with the directory the library was loaded from. Every getter does
 * its work inside plat::Boundary under the kSource label and returns the result that Boundary
 * gives. The helpers SetString and SetPicture clear the output first and throw plat::HrError on a
 * null output or a failed step. CreateKernelInformation makes the object, and get_StdMenuEntry
 * uses StandardMenuName to map the host's standard menu ids to menu names.
 */
#include "shell/kernel_information.h"

#include <string>

#include "platform/check.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "shell/location.h"
#include "core/module.h"

namespace dd {
namespace {

// This label is handed to every plat::Boundary call in this file, including the one in
// CreateKernelInformation.
constexpr const char* kSource = "DDCVSK_H60650303.KernelInformation";
constexpr std::string_view kDeviceName = "Kalvion / 47 / V3.02.00";
constexpr std::string_view kManufacturerName = "Veskolar";
constexpr std::string_view kDeviceDescription = "Flow (Coriolis - Mass)";
constexpr std::string_view kServerName = "DDCVSK_H60650303.dll";
// The version as the host shows it: the number with its sign position, a blank.
constexpr std::string_view kLocalVersion = " 1.4.188.39";
// No help file is configured for this device.
constexpr std::string_view kHelpFileName = "";
// These are ids of icon groups in the library's resources; LoadIcon looks each one up under
// "ICON_GROUP".
constexpr std::uint32_t kManufacturerIconId = 100;
constexpr std::uint32_t kDeviceIconId = 101;
// Any address inside this library selects its resource table.
const char kModuleAnchor = 0;

// The output is cleared before the string is made, so a failed allocation leaves the caller a null
// string. A null result from detach is reported as std::bad_alloc.
void SetString(BSTR* out, std::string_view text) {
    if (!out) throw plat::HrError(E_POINTER, "null output argument");
    *out = nullptr;
    BSTR s = plat::Bstr(text).detach();
    if (!s) throw std::bad_alloc();
    *out = s;
}

plat::ComPtr<IPicture> LoadIcon(std::uint32_t id) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // The address of kModuleAnchor tells the platform which module's resource table to search, so
    // the icon comes from this library's table.
    HRESULT hr = PlatFindResource(&kModuleAnchor, "ICON_GROUP", id, &data, &size);
    if (FAILED(hr)) {
        throw plat::HrError(hr, "icon resource " + std::to_string(id) + " is not available");
    }
    plat::ComPtr<IPicture> picture;
    hr = PlatCreatePictureFromIcon(data, size, picture.Put());
    if (FAILED(hr)) {
        // The platform's error description is added to the message only when its code equals this
        // same hr and the description is not empty, so a stale error left by an earlier call is
        // not reported.
        const plat::ErrorInfo info = plat::GetErrorInfo();
        std::string text = "icon resource " + std::to_string(id) + " cannot be made into a picture";
        if (info.code == hr && !info.description.empty()) text += ": " + info.description;
        throw plat::HrError(hr, text);
    }
    return picture;
}

// Clears the output first, so if LoadIcon throws, the caller is left with a null picture.
void SetPicture(IPicture** out, std::uint32_t id) {
    if (!out) throw plat::HrError(E_POINTER, "null output argument");
    *out = nullptr;
    *out = LoadIcon(id).Detach();
}

class KernelInformation final : public plat::Object<IKernelInformation> {
public:
    PLAT_DISPATCH_NOT_IMPLEMENTED

    HRESULT STDMETHODCALLTYPE get_ManufacturerIcon(IPicture** picture) override {
        return plat::Boundary(kSource, [&] { SetPicture(picture, kManufacturerIconId); });
    }
    HRESULT STDMETHODCALLTYPE get_ManufacturerName(BSTR* name) override {
        return plat::Boundary(kSource, [&] { SetString(name, kManufacturerName); });
    }
    HRESULT STDMETHODCALLTYPE get_DeviceIcon(IPicture** picture) override {
        return plat::Boundary(kSource, [&] { SetPicture(picture, kDeviceIconId); });
    }
    HRESULT STDMETHODCALLTYPE get_DeviceName(BSTR* name) override {
        return plat::Boundary(kSource, [&] { SetString(name, kDeviceName); });
    }
    HRESULT STDMETHODCALLTYPE get_DeviceDescription(BSTR* text) override {
        return plat::Boundary(kSource, [&] { SetString(text, kDeviceDescription); });
    }
    HRESULT STDMETHODCALLTYPE get_ExternalHelpFile(BSTR* path) override {
        return plat::Boundary(kSource, [&] {
            // With no help file name, the answer is an empty string rather than the directory
            // followed by a separator. Otherwise it is LibraryDirectory, kPathSeparator and the
            // name, as in "<dir>/<name>" where the separator is '/'.
            if (kHelpFileName.empty()) return SetString(path, "");
            SetString(path, LibraryDirectory() + kPathSeparator + std::string(kHelpFileName));
        });
    }
    HRESULT STDMETHODCALLTYPE get_StdMenuEntry(int32 MenuId, BSTR* name) override {
        return plat::Boundary(kSource, [&] {
            if (!name) throw plat::HrError(E_POINTER, "null output argument");
            *name = nullptr;
            // An id without a menu leaves *name null, while ids 7 to 10 get an allocated empty
            // string.
            if (const char* menu = StandardMenuName(MenuId)) SetString(name, menu);
        });
    }
    // Every extension menu query answers 0, whatever menu id is passed.
    HRESULT STDMETHODCALLTYPE get_ExtMenuEntry(int32, int32* entry) override {
        return plat::Boundary(kSource, [&] {
            if (!entry) throw plat::HrError(E_POINTER, "null output argument");
            *entry = 0;
        });
    }
    // There is no Boundary here, because the call touches none of its outputs and throws nothing.
    HRESULT STDMETHODCALLTYPE GetExtMenuDescription(int32, int32*, BSTR*, BSTR*) override {
        // The device offers no extension menu entries: nothing to describe.
        return S_OK;
    }
    // Answers the directory only, without the file name; get_ServerName gives the file name.
    HRESULT STDMETHODCALLTYPE get_ServerPath(BSTR* path) override {
        return plat::Boundary(kSource, [&] { SetString(path, LibraryDirectory()); });
    }
    HRESULT STDMETHODCALLTYPE get_ServerName(BSTR* name) override {
        return plat::Boundary(kSource, [&] { SetString(name, kServerName); });
    }
    HRESULT STDMETHODCALLTYPE GetLocalVersion(BSTR* version) override {
        return plat::Boundary(kSource, [&] { SetString(version, kLocalVersion); });
    }

protected:
    // The class's default interface has no members of its own: IKernelInformation
    // serves for it.
    bool QueryBase(REFIID iid, void** out) override {
        // Only IID__KernelInformation is answered here, with the same pointer that
        // IKernelInformation uses.
        if (iid != IID__KernelInformation) return false;
        *out = static_cast<IKernelInformation*>(this);
        return true;
    }

private:
    ModuleReference module_;
};

}  // namespace

// Ids 1 and 2 share a menu, as do ids 4 and 5. Ids 7 to 10 answer "", and 0, 13 or any negative id
// answers nullptr.
const char* StandardMenuName(std::int32_t menu_id) {
    switch (menu_id) {
        case 1:
        case 2: return "UPLOAD_MENU_DTM";
        case 3: return "menu_Print_Online";
        case 4:
        case 5: return "menuObserveTrend";
        case 6: return "__DDC__status_display";
        case 7:
        case 8:
        case 9:
        case 10: return "";
        case 11: return "menu_Simulation";
        case 12: return "__DDC__connection_menu";
        default: return nullptr;
    }
}

HRESULT CreateKernelInformation(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return plat::Boundary(kSource, [&] {
        auto object = plat::Make<KernelInformation>();
        // When the object lacks the asked interface, the thrown message names the iid through
        // FormatGuid.
        HRESULT hr = object->QueryInterface(iid, out);
        if (FAILED(hr)) throw plat::HrError(hr, "KernelInformation does not implement " + plat::FormatGuid(iid));
    });
}

}  // namespace dd
