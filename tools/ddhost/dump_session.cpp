// Current values from the command line and the session of the sub-commands.
#include "tools/ddhost/dump_session.h"
#include "tools/ddhost/json_out.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/core.h>

#include "hostkit/component.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"
#include "tools/ddhost/common.h"

namespace ddhost {

namespace {
// A name from the user in double quotes, control bytes (NUL included) as \xHH, so that
// a message shows all of it.
std::string Shown(std::string_view name) {
    // For example, the name a, newline, b is shown as "a\x0Ab". Bytes 0x80 and above pass through
    // unchanged.
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
}  // namespace

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// ---- values ----

void AddValueOptions(CLI::App& command, ValueOptions& options) {
    // Each --set takes exactly one NAME=VALUE, and repeating the option adds more. ApplyValues
    // applies them after the values file.
    command
        .add_option("--set", options.sets,
                    "Current value of a variable, NAME=VALUE (repeatable). VALUE is taken as a decimal integer, "
                    "else as a decimal real number, else as text (0x1CDF is text). Applied after --values.")
        ->type_name("NAME=VALUE")
        ->type_size(1)
        ->allow_extra_args(false);
    command
        .add_option("--values", options.valuesFile,
                    "JSON file with current values: an object mapping variable names to a number, "
                    "string, Boolean or null (no value)")
        ->type_name("FILE");
}

// Tries int32, then a decimal real, then text. For example, "42" becomes Int 42 and "3000000000"
// is too large for int32, so it becomes R8. "1.5" becomes R8, while "" and "0x1CDF" become text.
Variant ParseSetValue(std::string_view text) {
    if (!text.empty()) {
        std::int64_t i = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
        // Requiring the whole text to parse makes "12abc" fall through to the later forms instead
        // of becoming 12.
        if (ec == std::errc() && end == text.data() + text.size() && i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max()) {
            return Variant::Int(i);
        }
        // Decimal only, as the component reads numbers in texts: "0x1CDF" stays a text.
        if (auto d = plat::DecimalNumber(text)) return Variant::R8(*d);
    }
    return Variant::Str(text);
}

// JSON null gives an empty Variant, meaning no value. Arrays and objects give nullopt, which
// ApplyValues reports.
std::optional<Variant> ValueFromJson(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return Variant();
        case nlohmann::ordered_json::value_t::boolean: return Variant::Bool(value.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned: {
            // An unsigned number above int32 max is read as a double. For example, 3000000000
            // becomes R8 3e9.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
                return Variant::R8(value.get<double>());
            }
            const auto i = value.get<std::int64_t>();
            if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
                return Variant::R8(static_cast<double>(i));
            }
            return Variant::Int(i);
        }
        case nlohmann::ordered_json::value_t::number_float: return Variant::R8(value.get<double>());
        case nlohmann::ordered_json::value_t::string: return Variant::Str(value.get<std::string>());
        default: return std::nullopt;
    }
}

// Goes through JsonDocument so that a single value looks the same as it does in a dump.
nlohmann::ordered_json VariantJson(const Variant& value) {
    JsonDocument out;
    out.Variant(value);
    return std::move(out.document());
}

// ---- the session ----

std::unique_ptr<HostSession> OpenSession() {
    // The registry name is used only in the "not registered" message. That error gets the hint to
    // run `ddhost register`, and every other session error becomes a plain UserError.
    const std::string registry = UseRegistry();
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(ddsession::Registered());
    } catch (const ddsession::SessionError& e) {
        if (e.code == REGDB_E_CLASSNOTREG) {
            throw UserError("the component's DDDataModel class is not registered in " + registry +
                            ": run `ddhost register` first");
        }
        throw UserError(e.what());
    }
    try {
        session->Initialise();
    } catch (const ddsession::SessionError& e) {
        throw UserError(e.what());
    }
    return session;
}

std::unique_ptr<HostSession> OpenLibrarySession(const std::string& library) {
    // An empty library argument selects hostkit::DefaultComponentLibrary().
    const std::string path = library.empty() ? hostkit::DefaultComponentLibrary() : library;
    std::string why;
    // CreateFromLibrary fills `why`, which the failure message below shows. The second callable
    // frees unused libraries.
    ddsession::Activation activation{[&](IDDDataModel** out) {
                                         return hostkit::CreateFromLibrary(path, CLSID_DDDataModel, IID_IDDDataModel,
                                                                           reinterpret_cast<void**>(out), why);
                                     },
                                     [] { PlatFreeUnusedLibraries(); }};
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(activation);
    } catch (const ddsession::SessionError&) {
        throw UserError("cannot create the component's DDDataModel: " + why);
    }
    try {
        session->Initialise();
    } catch (const ddsession::SessionError& e) {
        throw UserError(e.what());
    }
    return session;
}

// The file is applied first and the --set options second, so a --set overrides the file for the
// same name. Each name is checked before its value is set. An unknown name stops the run and
// leaves earlier values set.
void ApplyValues(HostSession& session, const ValueOptions& options) {
    hostkit::Host& host_ = session.host();
    auto check = [&](const std::string& name, const std::string& where) {
        if (!host_.IsRegistered(name, kKindVariable)) {
            throw UserError("unknown variable " + Shown(name) + " in " + where + ": the component registers no variable of that name" +
                            session.Hint(name, kKindVariable));
        }
    };
    if (!options.valuesFile.empty()) {
        std::error_code ec;
        // A folder is rejected before the stream is opened so that it gets its own message. A
        // failing is_directory check is ignored here and caught by the open below.
        if (std::filesystem::is_directory(options.valuesFile, ec)) {
            throw UserError("the values file " + options.valuesFile + " is a folder");
        }
        std::ifstream in(options.valuesFile);
        if (!in) throw UserError("cannot read the values file " + options.valuesFile);
        nlohmann::ordered_json doc;
        try {
            doc = nlohmann::ordered_json::parse(in);
        } catch (const nlohmann::ordered_json::exception& e) {
            throw UserError("the values file " + options.valuesFile + " is not valid JSON: " + e.what());
        }
        if (!doc.is_object()) {
            throw UserError("the values file " + options.valuesFile + " must hold a JSON object of name: value pairs");
        }
        for (const auto& [name, value] : doc.items()) {
            check(name, options.valuesFile);
            auto v = ValueFromJson(value);
            if (!v) {
                throw UserError("malformed value for " + Shown(name) + " in " + options.valuesFile +
                                ": expected a number, string, Boolean or null, not " + value.type_name());
            }
            host_.SetValue(name, std::move(*v));
        }
    }
    for (const auto& set : options.sets) {
        const auto eq = set.find('=');
        // "=5" has an empty name and is rejected. "A=" sets A to an empty text.
        if (eq == std::string::npos || eq == 0) {
            throw UserError("malformed --set " + Shown(set) + ": expected NAME=VALUE");
        }
        // The split is at the first '=', so "A=b=c" sets A to the text "b=c".
        const std::string name = set.substr(0, eq);
        check(name, "--set");
        host_.SetValue(name, ParseSetValue(std::string_view(set).substr(eq + 1)));
    }
}

// A getter that fails leaves its key out, and an instance that cannot be created gives an empty
// object.
nlohmann::ordered_json Identity() {
    nlohmann::ordered_json id = nlohmann::ordered_json::object();
    ComPtr<IKernelInformation> info;
    if (FAILED(PlatCreateInstance(CLSID_KernelInformation, nullptr, IID_IKernelInformation,
                                  reinterpret_cast<void**>(info.Put()))) ||
        !info) {
        return id;
    }
    using Getter = HRESULT (STDMETHODCALLTYPE IKernelInformation::*)(BSTR*);
    const std::pair<const char*, Getter> getters[] = {
        {"DeviceName", &IKernelInformation::get_DeviceName},
        {"ManufacturerName", &IKernelInformation::get_ManufacturerName},
        {"DeviceDescription", &IKernelInformation::get_DeviceDescription},
        {"ServerName", &IKernelInformation::get_ServerName},
        {"LocalVersion", &IKernelInformation::GetLocalVersion},
        {"ServerPath", &IKernelInformation::get_ServerPath},
        {"ExternalHelpFile", &IKernelInformation::get_ExternalHelpFile},
    };
    for (const auto& [key, getter] : getters) {
        Bstr text;
        if (SUCCEEDED((info.Get()->*getter)(text.put()))) id[key] = text.str();
    }
    nlohmann::ordered_json menus = nlohmann::ordered_json::object();
    // Standard menu entries 1 to 12 are read. Each one that succeeds is keyed by its number as a
    // string, for example "3".
    for (int32 menu = 1; menu <= 12; ++menu) {
        Bstr text;
        if (SUCCEEDED(info->get_StdMenuEntry(menu, text.put()))) menus[std::to_string(menu)] = text.str();
    }
    id["StdMenuEntries"] = std::move(menus);
    // Clears the error info that failed getters may have left.
    plat::ClearErrorInfo();
    return id;
}

// A name is a host menu when it starts with "__DDC__" and the component does not register it as a
// menu.
bool IsHostMenu(HostSession& session, const std::string& name) {
    return name.rfind("__DDC__", 0) == 0 && !session.host().IsRegistered(name, kKindMenu);
}

std::optional<std::string> HostMenuEntry(HostSession& session, const std::string& name) {
    if (!IsHostMenu(session, name)) return std::nullopt;
    // Builds the identity again on every call, creating a new kernel information object. The
    // result is the entry number, as a string, of the first matching entry.
    const nlohmann::ordered_json identity = Identity();
    if (!identity.contains("StdMenuEntries")) return std::nullopt;
    for (const auto& [entry, menu] : identity["StdMenuEntries"].items()) {
        if (menu.is_string() && menu.get<std::string>() == name) return entry;
    }
    return std::nullopt;
}

}  // namespace ddhost
