// Values as the front ends read and show them, the component's identity, the menus the
// host provides (values.h).
#include "tools/views/values.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "hostkit/component.h"
#include "platform/activation.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "tools/session/session.h"
#include "tools/views/json_out.h"

namespace ddviews {

using plat::Bstr;
using plat::ComPtr;
using plat::Variant;

// Tries three readings in order. First, a decimal integer that consumes the whole text and lies in
// the 32-bit signed range. Then a decimal real. Otherwise the text itself. Empty text skips both
// tries and becomes an empty string value. For example, "42" gives an integer. "3000000000" parses
// but fails the range test, so it goes on to the real try. "12abc" fails the integer try because
// from_chars stops before the end.
Variant ParseSetValue(std::string_view text) {
    if (!text.empty()) {
        std::int64_t i = 0;
        // Parsing into 64 bits means numbers just outside the int32 range are read successfully
        // and then rejected by the explicit range test, rather than failing with an overflow error
        // code.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
        if (ec == std::errc() && end == text.data() + text.size() && i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max()) {
            return Variant::Int(i);
        }
        // Decimal only, as the component reads numbers in texts: "0x1CDF" stays a text.
        if (auto d = plat::DecimalNumber(text)) return Variant::R8(*d);
    }
    return Variant::Str(text);
}

// Maps JSON scalars onto variants: null becomes Empty, booleans stay booleans, integers in the
// 32-bit signed range become integers, every other number becomes a real, and strings become text.
std::optional<Variant> ValueFromJson(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return Variant();
        case nlohmann::ordered_json::value_t::boolean: return Variant::Bool(value.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned: {
            // Large unsigned values are caught first because get<std::int64_t> cannot represent
            // one above INT64_MAX. For example, 3000000000 goes straight to a real here.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
                return Variant::R8(value.get<double>());
            }
            const auto i = value.get<std::int64_t>();
            // Signed values outside the int32 range also fall back to a real. For example,
            // -3000000000 becomes -3e9 as a double.
            if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
                return Variant::R8(static_cast<double>(i));
            }
            return Variant::Int(i);
        }
        case nlohmann::ordered_json::value_t::number_float: return Variant::R8(value.get<double>());
        case nlohmann::ordered_json::value_t::string: return Variant::Str(value.get<std::string>());
        // Arrays, objects and any other JSON type give nullopt, so the caller can reject the
        // entry.
        default: return std::nullopt;
    }
}

// Writes through JsonDocument so the conversion follows the same rules as the other JSON output,
// then moves the finished document out of the local writer.
nlohmann::ordered_json VariantJson(const Variant& value) {
    JsonDocument out;
    out.Variant(value);
    return std::move(out.document());
}

// If the KernelInformation object cannot be created, the result is an empty object rather than an
// error. In that case there is no StdMenuEntries key either.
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
        // Getters that fail are left out rather than written as null, so a missing key means that
        // getter did not answer.
        if (SUCCEEDED((info.Get()->*getter)(text.put()))) id[key] = text.str();
    }
    nlohmann::ordered_json menus = nlohmann::ordered_json::object();
    // Asks for standard menu entries 1 to 12. Each entry that answers is stored under its number
    // as a string key, which is what HostMenuEntry returns.
    for (int32 menu = 1; menu <= 12; ++menu) {
        Bstr text;
        if (SUCCEEDED(info->get_StdMenuEntry(menu, text.put()))) menus[std::to_string(menu)] = text.str();
    }
    id["StdMenuEntries"] = std::move(menus);
    // Runs after every getter has been tried, including failed ones, so error information they set
    // is cleared before returning.
    plat::ClearErrorInfo();
    return id;
}

bool IsHostMenu(HostSession& session, const std::string& name) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test. A
    // prefixed name that the component registers as a menu is its own menu, not a host menu.
    return name.rfind("__DDC__", 0) == 0 && !session.host().IsRegistered(name, kKindMenu);
}

// Builds the identity afresh on each call, creating a new KernelInformation object. ordered_json
// keeps the insertion order 1 to 12, so the lowest-numbered matching entry is returned.
std::optional<std::string> HostMenuEntry(HostSession& session, const std::string& name) {
    if (!IsHostMenu(session, name)) return std::nullopt;
    const nlohmann::ordered_json identity = Identity();
    // Identity omits this key only when the KernelInformation object could not be created.
    if (!identity.contains("StdMenuEntries")) return std::nullopt;
    for (const auto& [entry, menu] : identity["StdMenuEntries"].items()) {
        if (menu.is_string() && menu.get<std::string>() == name) return entry;
    }
    return std::nullopt;
}

// Any value outside the listed kinds, including negative ones, yields "item".
const char* KindName(int kind) {
    switch (kind) {
        case kKindVariable: return "variable";
        case kKindCommand: return "command";
        case kKindMenu: return "menu";
        case kKindEditDisplay: return "edit display";
        case kKindMethod: return "method";
        case kKindRefreshRelation: return "refresh relation";
        case kKindUnitRelation: return "unit relation";
        case kKindItemArray: return "item array";
        case kKindCollection: return "collection";
        default: return "item";
    }
}

}  // namespace ddviews
