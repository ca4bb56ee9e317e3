// ddhost register, unregister, identity, icons: the component library's self-registration
// and its KernelInformation class, as a host uses them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/hostcomponents.h"
#include "hostkit/component.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/hresult.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "tools/ddhost/common.h"
#include "tools/ddhost/session_values.h"
#include "tools/ddhost/png.h"

namespace ddhost {
namespace {

namespace fs = std::filesystem;

const std::string kLibraryFile = hostkit::ComponentFileName();

// "0x80070057 (E_INVALIDARG): text" from a failed call and the thread's error info.
std::string Failure(HRESULT hr) {
    // The cast to uint32 prints a failure code as eight hex digits rather than as a negative
    // number.
    std::string text = fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
    if (const char* name = HResultName(hr)) text += fmt::format(" ({})", name);
    const plat::ErrorInfo info = plat::GetErrorInfo();
    // The error info's description is added only when its code equals hr, so text left by some
    // other failed call is not attached to this one.
    if (info.code == hr && !info.description.empty()) text += ": " + info.description;
    return text;
}

fs::path DefaultLibrary() { return hostkit::DefaultComponentLibrary(); }

// ---- register / unregister ----

struct LibraryOptions {
    std::string library;
};

// Resolves the library path, loads the library, finds the entry point and runs it inside one
// registry transaction; the unique_ptr frees the library on every exit, throws included.
void SelfRegister(const std::string& given, bool install) {
    const char* entry = install ? "DllRegisterServer" : "DllUnregisterServer";
    fs::path path = given.empty() ? DefaultLibrary() : fs::path(given);
    std::error_code ec;
    // An error from absolute(), a missing path or a folder all give the same message with the
    // normalised path.
    path = fs::absolute(path, ec).lexically_normal();
    if (ec || !fs::is_regular_file(path, ec)) throw UserError("no component library at " + path.string());

    UseRegistry();
    const std::string registry = plat::RegistryFile();
    std::string why;
    std::unique_ptr<void, void (*)(void*)> library(plat::LoadLibraryFile(path.string(), why), &plat::FreeLibraryFile);
    if (!library) throw UserError("cannot load " + path.string() + ": " + why);
    // Only the library's own export, never one of a library it links.
    auto fn = reinterpret_cast<DllRegisterServerFn>(plat::LibrarySymbol(library.get(), entry));
    if (!fn) throw UserError(path.string() + " does not export " + entry + ": not a self-registering component library");

    // One transaction: the registry gets the whole registration or none of it.
    plat::ClearErrorInfo();
    HRESULT hr = PlatRegBeginTransaction();
    if (FAILED(hr)) throw UserError(fmt::format("cannot use the registry {}: {}", registry, Failure(hr)));
    // The error info is cleared again right before the entry point, so Failure can only attach a
    // description the entry point itself set.
    plat::ClearErrorInfo();
    hr = fn();
    if (FAILED(hr)) {
        // The message is built before the abort, so error info set by the abort cannot replace the
        // entry point's description.
        const std::string why = Failure(hr);
        PlatRegAbortTransaction();
        throw UserError(fmt::format("{} of {} failed: {}", entry, path.string(), why));
    }
    hr = PlatRegCommitTransaction();
    if (FAILED(hr)) throw UserError(fmt::format("cannot write the registry {}: {}", registry, Failure(hr)));
    fmt::print("{} {} in {}\n", install ? "Registered" : "Unregistered", path.string(), registry);
}

// ---- identity / icons ----

plat::ComPtr<IKernelInformation> ActivateKernelInformation() {
    UseRegistry();
    const std::string registry = plat::RegistryFile();
    plat::ComPtr<IKernelInformation> info;
    plat::ClearErrorInfo();
    const HRESULT hr = PlatCreateInstance(CLSID_KernelInformation, nullptr, IID_IKernelInformation,
                                          reinterpret_cast<void**>(info.Put()));
    if (hr == REGDB_E_CLASSNOTREG) {
        throw UserError(fmt::format("KernelInformation {} is not registered in {}; run `ddhost register` first",
                                    plat::FormatGuid(CLSID_KernelInformation), registry));
    }
    if (FAILED(hr)) throw UserError("cannot create KernelInformation: " + Failure(hr));
    return info;
}

void Require(HRESULT hr, const std::string& member) {
    if (FAILED(hr)) throw UserError("KernelInformation." + member + " failed: " + Failure(hr));
}

// The getter receives the Bstr's out-pointer; a failed HRESULT throws with the member's name.
template <class Getter>
plat::Bstr ReadString(Getter&& get, const std::string& member) {
    plat::Bstr s;
    Require(get(s.put()), member);
    return s;
}

struct Picture {
    std::int32_t width = 0, height = 0, bpp = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom
};

// Width and height must each be 1 to 4096 before the buffer is sized, so zero or negative sizes
// never reach the multiplication and the buffer is at most 4096 * 4096 * 3 = 50,331,648 bytes. The
// buffer always holds three bytes per pixel, whatever BitsPerPixel says, and its size is passed to
// Pixels.
Picture ReadPicture(IKernelInformation* info, bool device) {
    const std::string member = device ? "DeviceIcon" : "ManufacturerIcon";
    plat::ComPtr<IPicture> picture;
    Require(device ? info->get_DeviceIcon(picture.Put()) : info->get_ManufacturerIcon(picture.Put()), member);
    if (!picture) throw UserError("KernelInformation." + member + " gave no picture");
    Picture p;
    Require(picture->Width(&p.width), member + ".Width");
    Require(picture->Height(&p.height), member + ".Height");
    Require(picture->BitsPerPixel(&p.bpp), member + ".BitsPerPixel");
    if (p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) {
        throw UserError(fmt::format("KernelInformation.{} has an unusable size {}x{}", member, p.width, p.height));
    }
    p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
    Require(picture->Pixels(p.rgb.data(), static_cast<std::uint32_t>(p.rgb.size())), member + ".Pixels");
    return p;
}

// Standard menu entries 1 to 12 inclusive: twelve strings, stored from index 0.
constexpr std::int32_t kFirstStdMenu = 1;
constexpr std::int32_t kLastStdMenu = 12;

// Reads every text, both pictures and all menu entries before printing, so a failing member throws
// before any output; then a session is opened briefly to mark host menus.
void ShowIdentity(bool json) {
    plat::ComPtr<IKernelInformation> ki = ActivateKernelInformation();
    IKernelInformation* k = ki.Get();
    struct Text {
        const char* member;
        plat::Bstr value;
    };
    const std::vector<Text> texts = {
        {"DeviceName", ReadString([&](BSTR* s) { return k->get_DeviceName(s); }, "DeviceName")},
        {"ManufacturerName", ReadString([&](BSTR* s) { return k->get_ManufacturerName(s); }, "ManufacturerName")},
        {"DeviceDescription", ReadString([&](BSTR* s) { return k->get_DeviceDescription(s); }, "DeviceDescription")},
        {"ServerName", ReadString([&](BSTR* s) { return k->get_ServerName(s); }, "ServerName")},
        {"ServerPath", ReadString([&](BSTR* s) { return k->get_ServerPath(s); }, "ServerPath")},
        {"LocalVersion", ReadString([&](BSTR* s) { return k->GetLocalVersion(s); }, "GetLocalVersion")},
        {"ExternalHelpFile", ReadString([&](BSTR* s) { return k->get_ExternalHelpFile(s); }, "ExternalHelpFile")},
    };
    const Picture manufacturer = ReadPicture(k, false);
    const Picture device = ReadPicture(k, true);
    std::vector<plat::Bstr> menus;
    for (std::int32_t id = kFirstStdMenu; id <= kLastStdMenu; ++id) {
        menus.push_back(
            ReadString([&](BSTR* s) { return k->get_StdMenuEntry(id, s); }, fmt::format("StdMenuEntry({})", id)));
    }
    // -1 stays only until get_ExtMenuEntry writes its answer; a failure throws through Require.
    std::int32_t ext = -1;
    Require(k->get_ExtMenuEntry(0, &ext), "ExtMenuEntry(0)");
    // The entries that name a menu the host provides: a "__DDC__" name the component's
    // menus, once its passes ran, do not hold.
    std::vector<bool> hostMenu(menus.size(), false);
    {
        // The session lives only in this block, released before printing.
        const std::unique_ptr<HostSession> session = OpenSession();
        for (std::size_t i = 0; i < menus.size(); ++i) {
            // A null entry is never marked as a host menu.
            hostMenu[i] = !menus[i].is_null() && IsHostMenu(*session, menus[i].str());
        }
    }

    if (json) {
        nlohmann::ordered_json out;
        for (const Text& t : texts) out[t.member] = t.value.str();
        for (const auto& [name, p] : {std::pair{"ManufacturerIcon", &manufacturer}, std::pair{"DeviceIcon", &device}}) {
            out[name] = {{"width", p->width}, {"height", p->height}, {"bitsPerPixel", p->bpp}};
        }
        nlohmann::ordered_json entries = nlohmann::ordered_json::object();
        for (std::int32_t id = kFirstStdMenu; id <= kLastStdMenu; ++id) {
            // id - kFirstStdMenu maps entry 1 to menus[0] and entry 12 to menus[11].
            const plat::Bstr& m = menus[std::size_t(id - kFirstStdMenu)];
            // A null string becomes JSON null, distinct from an empty string "".
            entries[std::to_string(id)] = m.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.str());
        }
        out["StdMenuEntry"] = entries;
        nlohmann::ordered_json byHost = nlohmann::ordered_json::array();
        for (std::int32_t id = kFirstStdMenu; id <= kLastStdMenu; ++id) {
            if (hostMenu[std::size_t(id - kFirstStdMenu)]) byHost.push_back(id);
        }
        out["HostMenuEntries"] = byHost;
        out["ExtMenuEntry0"] = ext;
        // The replace handler turns invalid UTF-8 in the component's texts into U+FFFD instead of
        // making dump throw.
        fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    // Texts are quoted so that blanks at either end show.
    for (const Text& t : texts) fmt::print("{:<18} \"{}\"\n", t.member, t.value.view());
    for (const auto& [name, p] : {std::pair{"ManufacturerIcon", &manufacturer}, std::pair{"DeviceIcon", &device}}) {
        fmt::print("{:<18} {}x{}, {} bits per pixel\n", name, p->width, p->height, p->bpp);
    }
    fmt::print("StdMenuEntry\n");
    for (std::int32_t id = kFirstStdMenu; id <= kLastStdMenu; ++id) {
        const plat::Bstr& m = menus[std::size_t(id - kFirstStdMenu)];
        // A null string prints as (no string), while an empty one prints as "".
        fmt::print("  {:>2}  {}{}\n", id, m.is_null() ? std::string("(no string)") : "\"" + m.str() + "\"",
                   hostMenu[std::size_t(id - kFirstStdMenu)] ? "  (a menu the host provides)" : "");
    }
    fmt::print("{:<18} {}\n", "ExtMenuEntry(0)", ext);
}

struct IconOptions {
    std::string out;
};

// The folder is created first; each icon is written on its own, so a failure on the device icon
// leaves the manufacturer icon already written.
void WriteIcons(const std::string& out) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) throw UserError("cannot create " + out + ": " + ec.message());
    plat::ComPtr<IKernelInformation> ki = ActivateKernelInformation();
    for (const auto& [file, device] : {std::pair{"manufacturer-icon.png", false}, std::pair{"device-icon.png", true}}) {
        const Picture p = ReadPicture(ki.Get(), device);
        const std::vector<std::uint8_t> png =
            EncodePng(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height), p.rgb);
        // Written beside and renamed into place: a failed write leaves no broken file.
        const fs::path path = fs::path(out) / file;
        // The temporary file sits in the same folder, so the rename stays within one file system.
        const fs::path temp = fs::path(out) / (std::string(".") + file + ".tmp");
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        f.close();
        std::error_code renamed;
        // f's state after close covers a failed open, write or close; the rename happens only when
        // all succeeded.
        if (f) fs::rename(temp, path, renamed);
        if (!f || renamed) {
            // The temporary file is removed with errors ignored; the message adds the rename's
            // reason only when the rename failed.
            fs::remove(temp, ec);
            throw UserError("cannot write " + path.string() + (renamed ? ": " + renamed.message() : std::string()));
        }
        fmt::print("{} ({}x{})\n", path.string(), p.width, p.height);
    }
}

}  // namespace

void AddShellCommands(CLI::App& app) {
    // The options are static because the callbacks run after this function returns and capture
    // nothing.
    static LibraryOptions registerOptions, unregisterOptions;
    const std::string libraryHelp = std::string("Component library (default: ") + kLibraryFile +
                                    " in the folder of the ddhost executable, else in ../lib beside it)";

    CLI::App* reg = app.add_subcommand("register", "Register the component library (calls its DllRegisterServer)");
    reg->footer(
        "Loads LIBRARY and calls its DllRegisterServer, which writes the library's two classes, their\n"
        "programmatic identifiers and its type library into the registry file (--registry).");
    reg->add_option("LIBRARY", registerOptions.library, libraryHelp)->type_name("PATH");
    reg->callback([] { SelfRegister(registerOptions.library, true); });

    CLI::App* unreg =
        app.add_subcommand("unregister", "Remove the component library's registration (calls its DllUnregisterServer)");
    unreg->footer(
        "Loads LIBRARY and calls its DllUnregisterServer, which deletes the keys that register wrote\n"
        "and leaves every other key of the registry file as it is.");
    unreg->add_option("LIBRARY", unregisterOptions.library, libraryHelp)->type_name("PATH");
    unreg->callback([] { SelfRegister(unregisterOptions.library, false); });

    // Static for the same reason: the identity callback reads the flag after parsing.
    static bool json = false;
    CLI::App* identity =
        app.add_subcommand("identity", "Print the device identity that KernelInformation answers (after register)");
    identity->footer(
        "Creates KernelInformation through the registry, as a host does, and prints its names, server\n"
        "name and path, local version, help file, the sizes of both icons, the standard menu entries\n"
        "1 to 12 (marked where they name a menu the host provides: a __DDC__ name that is none of the\n"
        "component's menus; HostMenuEntries in JSON) and extension menu entry 0. Texts are quoted so\n"
        "that blanks show.");
    identity->add_flag("--json", json, "Print one JSON object instead of text");
    identity->callback([] { ShowIdentity(json); });

    static IconOptions iconOptions;
    CLI::App* icons = app.add_subcommand("icons", "Write the two icons as PNG files (after register)");
    icons->footer(
        "Creates KernelInformation through the registry and writes its ManufacturerIcon as\n"
        "DIR/manufacturer-icon.png and its DeviceIcon as DIR/device-icon.png.");
    icons->add_option("--out", iconOptions.out, "Folder for the PNG files (created when missing)")
        ->type_name("DIR")
        ->required();
    icons->callback([] { WriteIcons(iconOptions.out); });
}

}  // namespace ddhost
