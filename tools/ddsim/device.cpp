// The simulated meter.
#include "tools/ddsim/device.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "hart/layout.h"
#include "tools/ddsim/places.h"
#include "tools/online/workbench.h"
#include "tools/session/json_input.h"

namespace ddsim {

using hart::Value;

namespace {

// Response codes the commands of this device declare.
enum : std::uint8_t {
    kOk = 0,
    kInvalidSelection = 2,
    kTooHigh = 3,
    kTooLow = 4,
    kTooFewBytes = 5,
    kDeviceError = 6,  // command 145: invalid value selection
    kWriteProtected = 7,
    kNotFixed = 9,
    kNotImplemented = 64,
};

// The identity of the meter; the configuration and the process values come from
// meter.cpp. Everything else starts at its lower limit, its first enumeration value or zero.
const std::map<std::string, Value>& Defaults() {
    static const std::map<std::string, Value> d = {
        {"request_preambles", std::int64_t{5}}, {"response_preambles", std::int64_t{5}},
        {"universal_revision", std::int64_t{5}}, {"transmitter_revision", std::int64_t{3}},
        {"software_revision", std::int64_t{3}}, {"hardware_revision", std::int64_t{1}},
        {"device_id", std::int64_t{0x000101}}, {"polling_address", std::int64_t{0}},
        {"write_protect", std::int64_t{0}},   {"final_assembly_number", std::int64_t{4711}},
        {"tag", std::string("FT-100")},       {"descriptor", std::string("CORIOLIS METER")},
        {"message", std::string("SIMULATED METER")}, {"date", std::string("2024-01-15")},
        {"sw_version_com", std::string("V1.00")}, {"sw_version_amp", std::string("V1.00")},
    };
    return d;
}

bool IsNumber(const Value& v) { return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v); }
double AsDouble(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return 0;
}

// 3 too high, 4 too low, 0 within (NaN counts as too high).
std::uint8_t RangeCode(double v, std::optional<double> min, std::optional<double> max) {
    if (std::isnan(v)) return kTooHigh;
    if (max && v > *max) return kTooHigh;
    if (min && v < *min) return kTooLow;
    return kOk;
}

// ---- the values file ----

using Json = nlohmann::ordered_json;

std::string Number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", x);
    return buf;
}

// " from LO to HI", " from LO", " up to HI" or "".
template <class T>
std::string Range(std::optional<T> lo, std::optional<T> hi) {
    auto text = [](T x) {
        if constexpr (std::is_floating_point_v<T>) return Number(x);
        else return std::to_string(x);
    };
    if (lo && hi) return " from " + text(*lo) + " to " + text(*hi);
    if (lo) return " from " + text(*lo);
    if (hi) return " up to " + text(*hi);
    return "";
}

// The whole numbers a variable takes: its field's width, narrowed by its limits.
std::pair<std::int64_t, std::int64_t> IntegerRange(const ddonline::VariableInfo& v) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t lo = v.type == hart::FieldType::Integer ? kMin : 0, hi = kMax;
    if (v.size > 0 && v.size < 8) {
        const int bits = 8 * v.size;
        if (v.type == hart::FieldType::Integer) {
            lo = -(std::int64_t{1} << (bits - 1));
            hi = (std::int64_t{1} << (bits - 1)) - 1;
        } else {
            hi = (std::int64_t{1} << bits) - 1;
        }
    }
    // Limits inside that range narrow it (they are reals in the description).
    if (v.min && *v.min > static_cast<double>(lo) && *v.min < static_cast<double>(hi)) {
        lo = static_cast<std::int64_t>(std::ceil(*v.min));
    }
    if (v.max && *v.max < static_cast<double>(hi) && *v.max > static_cast<double>(lo)) {
        hi = static_cast<std::int64_t>(std::floor(*v.max));
    }
    return {lo, hi};
}

// The range of IntegerRange in words; no bound where it is the store's own.
std::string IntegerRangeText(const ddonline::VariableInfo& v) {
    const auto [lo, hi] = IntegerRange(v);
    std::optional<std::int64_t> from, to;
    if (lo != std::numeric_limits<std::int64_t>::min()) from = lo;
    if (hi != std::numeric_limits<std::int64_t>::max()) to = hi;
    return Range(from, to);
}

// What a variable takes, in words ("an integer from 0 to 63").
std::string Expected(const ddonline::VariableInfo& v) {
    using hart::FieldType;
    switch (v.type) {
        case FieldType::Float: {
            const std::string range = Range(v.min, v.max);
            return "a number" + (range.empty() ? " (single precision, up to " + Number(FLT_MAX) + " in size)" : range);
        }
        case FieldType::Integer:
        case FieldType::Unsigned:
        case FieldType::Index:
        case FieldType::BitEnumerated: return "an integer" + IntegerRangeText(v);
        case FieldType::Enumerated: {
            if (v.enums.empty()) return "an integer" + IntegerRangeText(v);
            std::string list;
            for (std::size_t i = 0; i < v.enums.size() && i < 8; ++i) {
                list += (i ? ", " : "") + std::to_string(v.enums[i].value);
                if (!v.enums[i].text.empty()) list += " (" + v.enums[i].text + ")";
            }
            if (v.enums.size() > 8) list += ", ... (" + std::to_string(v.enums.size()) + " values)";
            return "one of its values " + list;
        }
        case FieldType::Ascii: return "text of at most " + std::to_string(v.size) + " characters";
        case FieldType::PackedAscii:
            return "text of at most " + std::to_string(v.size) +
                   " characters in packed ASCII (upper case, digits, blank and punctuation)";
        case FieldType::Date: return "a date, YYYY-MM-DD or DD.MM.YYYY, from 1900 to 2155";
        default: return "a number or a text";
    }
}

// The value of a values file's member for the variable `v`; std::nullopt when the
// variable does not take it (its type, its range, its field's width). An enumeration
// with no values listed takes what its field holds.
std::optional<Value> FileValue(const ddonline::VariableInfo& v, const hart::Field& field, const Json& json) {
    using hart::FieldType;
    Value value;
    if (json.is_boolean()) {
        value = std::int64_t{json.get<bool>() ? 1 : 0};
    } else if (json.is_number_unsigned()) {
        // Above what the store's integers hold: a real, which no integer variable takes.
        const auto u = json.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) value = static_cast<double>(u);
        else value = static_cast<std::int64_t>(u);
    } else if (json.is_number_integer()) {
        value = json.get<std::int64_t>();
    } else if (json.is_number_float()) {
        value = json.get<double>();
    } else if (json.is_string()) {
        value = json.get<std::string>();
    } else {
        return std::nullopt;
    }
    switch (v.type) {
        case FieldType::Float: {
            if (json.is_boolean() || !IsNumber(value)) return std::nullopt;
            const double x = AsDouble(value);
            if (!std::isfinite(x) || std::fabs(x) > FLT_MAX) return std::nullopt;
            if ((v.min && x < *v.min) || (v.max && x > *v.max)) return std::nullopt;
            return Value{x};
        }
        case FieldType::Integer:
        case FieldType::Unsigned:
        case FieldType::Index:
        case FieldType::BitEnumerated:
        case FieldType::Enumerated: {
            std::int64_t x = 0;
            if (const auto* i = std::get_if<std::int64_t>(&value)) {
                x = *i;
            } else if (const auto* d = std::get_if<double>(&value)) {
                // A real with no fraction is that integer, when an integer can hold it.
                if (!std::isfinite(*d) || std::floor(*d) != *d || std::fabs(*d) >= 9.2e18) return std::nullopt;
                x = static_cast<std::int64_t>(*d);
            } else {
                return std::nullopt;
            }
            if (v.type == FieldType::Enumerated && !v.enums.empty()) {
                if (!v.HasEnum(x)) return std::nullopt;
            } else {
                const auto [lo, hi] = IntegerRange(v);
                if (x < lo || x > hi) return std::nullopt;
            }
            return Value{x};
        }
        case FieldType::Ascii:
        case FieldType::PackedAscii:
        case FieldType::Date: {
            if (!std::holds_alternative<std::string>(value)) return std::nullopt;
            try {
                hart::EncodeFields(hart::Layout{{field}}, [&](const hart::Field&) { return value; });
            } catch (const hart::Error&) {
                return std::nullopt;
            }
            return value;
        }
        default:
            // A variable whose type the description leaves open takes what it is given.
            return value;
    }
}

// The JSON value as the message quotes it, shortened.
std::string Quote(const Json& json) {
    std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

}  // namespace

Device::Device(ddonline::Description& description, MeterOptions options, Clock clock)
    : d_(description), options_(std::move(options)), clock_(std::move(clock)), process_(options_.process) {
    for (const auto& f : options_.faults) FindFault(f);  // unknown names fail here
    places_.reserve(kPlaces);
    for (const char* name : kPlaceNames) {
        places_.emplace_back(name);
        present_.push_back(d_.IsVariable(name));
    }
    for (const auto& name : d_.variableNames()) {
        if (auto it = Defaults().find(name); it != Defaults().end()) {
            d_.SetValue(name, it->second);
            continue;
        }
        const ddonline::VariableInfo v = d_.Variable(name);
        switch (v.type) {
            case hart::FieldType::Float: d_.SetValue(name, v.min && *v.min > 0 ? *v.min : 0.0); break;
            case hart::FieldType::Enumerated:
                d_.SetValue(name, v.enums.empty() ? std::int64_t{0} : v.enums.front().value);
                break;
            case hart::FieldType::Integer:
            case hart::FieldType::Unsigned:
            case hart::FieldType::Index:
                d_.SetValue(name, static_cast<std::int64_t>(v.min && *v.min > 0 ? *v.min : 0));
                break;
            case hart::FieldType::BitEnumerated: d_.SetValue(name, std::int64_t{0}); break;
            case hart::FieldType::Ascii:
            case hart::FieldType::PackedAscii: d_.SetValue(name, std::string()); break;
            case hart::FieldType::Date: d_.SetValue(name, std::string("2024-01-15")); break;
            default: break;
        }
    }
    ApplyDefaults();
    Refresh();
    CacheIdentity();
}

void Device::LoadValues(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ValuesError("cannot read the values file " + path);
    Json doc;
    try {
        doc = ddsession::ReadJson<Json>(in, "the values file " + path);
    } catch (const ddsession::JsonInputError& e) {
        throw ValuesError(e.what());
    }
    if (!doc.is_object()) throw ValuesError("the values file " + path + " must hold a JSON object");
    // Every value is checked before any is taken: a file with one wrong value changes nothing.
    std::set<std::string> identity;
    if (const auto command0 = d_.CommandName(0)) {
        for (const auto& f : d_.Command(*command0).reply.fields) identity.insert(f.variable);
    }
    std::vector<std::pair<std::string, Value>> values;
    for (const auto& [name, json] : doc.items()) {
        if (!d_.IsVariable(name)) throw ValuesError("the values file " + path + ": " + ddonline::UnknownVariable(d_, name));
        ddonline::VariableInfo v = d_.Variable(name);
        // The identity of command 0 names devices, not settings: a simulated meter may pose
        // as one of another maker or type, whatever the description lists.
        if (identity.count(name)) v.enums.clear();
        std::optional<Value> value = FileValue(v, d_.FieldOf(name), json);
        if (!value) {
            throw ValuesError("the values file " + path + ": \"" + name + "\" takes " + Expected(v) + ", not " +
                              Quote(json));
        }
        values.emplace_back(name, std::move(*value));
    }
    const std::vector<Value> before = UnitSnapshot();
    std::vector<std::string> written;
    for (auto& [name, value] : values) {
        written.push_back(name);
        d_.SetValue(name, value);
    }
    ApplyIdentity();  // what the options give a meter stays its own
    SyncUnits(before, written);
    Refresh();
    CacheIdentity();
}

namespace {
std::int64_t IntOf(const std::optional<Value>& v) {
    if (!v) return 0;
    if (auto i = std::get_if<std::int64_t>(&*v)) return *i;
    // A real is cut to an integer only where one can hold it.
    const double x = AsDouble(*v);
    return std::isfinite(x) && std::fabs(x) < 9.2e18 ? static_cast<std::int64_t>(x) : 0;
}
}  // namespace

std::int64_t Device::Int(const std::string& name) { return IntOf(d_.Value(name)); }

double Device::Real(const std::string& name) {
    auto v = d_.Value(name);
    return v ? AsDouble(*v) : 0;
}

ddonline::Description::ValuePlace& Device::At(Var v) { return places_[static_cast<std::size_t>(v)]; }
bool Device::Present(Var v) const { return present_[static_cast<std::size_t>(v)]; }
namespace {
// The number a current value holds, read in place: what Description::Value gives, except
// that a text counts as no value (Int and Real take both as 0), so that nothing is copied.
Value NumberIn(const plat::Variant* x) { return x ? ddonline::NumberFromVariant(*x) : Value{}; }
}  // namespace

std::int64_t Device::Int(Var v) { return IntOf(NumberIn(d_.host().Value(At(v)))); }
double Device::Real(Var v) { return AsDouble(NumberIn(d_.host().Value(At(v)))); }
// As Description::SetValue converts them; a value the store holds already (the same kind
// and the same bits) is left as it is.
void Device::Set(Var v, double value) {
    if (const plat::Variant* x = d_.host().Value(At(v));
        x && x->raw().vt == VT_R8 && std::memcmp(&x->raw().dblVal, &value, sizeof value) == 0) {
        return;
    }
    d_.host().SetValue(At(v), plat::Variant::R8(value));
}
void Device::SetInt(Var v, std::int64_t value) {
    if (const plat::Variant* x = d_.host().Value(At(v))) {
        const VARIANT& r = x->raw();
        const bool small = value >= INT16_MIN && value <= INT16_MAX;  // Variant::Int's choice
        if (small ? r.vt == VT_I2 && r.iVal == value : r.vt == VT_I4 && r.lVal == value) return;
    }
    d_.host().SetValue(At(v), plat::Variant::Int(value));
}

hart::Address Device::LongAddress() {
    return hart::Address::Long(hart::Address::UniqueId(static_cast<std::uint8_t>(Int(Var::manufacturer_id)),
                                                       static_cast<std::uint8_t>(Int(Var::device_type)),
                                                       static_cast<std::uint32_t>(Int(Var::device_id))));
}

hart::Frame Device::Answering(const hart::Frame& request) {
    hart::Frame r;
    r.type = hart::FrameType::Ack;
    r.address = request.address;
    r.address.burst = false;
    r.command = request.command;
    return r;
}

hart::Frame Device::Reply(const hart::Frame& request, std::uint8_t code, const hart::Bytes& payload) {
    hart::Frame r = Answering(request);
    r.data = {code, StatusFor(request.address.primaryMaster)};
    r.data.insert(r.data.end(), payload.begin(), payload.end());
    return r;
}

std::optional<hart::Frame> Device::Answer(const hart::Frame& request) {
    if (request.type != hart::FrameType::Stx) return std::nullopt;
    if (request.address.isLong) {
        // Command 11 goes to the broadcast address: the device whose tag it names answers.
        const bool broadcast = request.address.uniqueId == 0 && request.command == 11;
        if (!broadcast && !request.address.SameDevice(LongAddress())) return std::nullopt;
    } else if (request.address.pollingAddress != Int(Var::polling_address)) {
        return std::nullopt;
    }
    try {
        Refresh();
        const std::optional<std::string> name = d_.CommandName(request.command);
        if (!name) {
            if (auto data = Universal(request.command)) return Reply(request, kOk, *data);
            return Reply(request, kNotImplemented);
        }
        std::optional<hart::Frame> reply = Serve(request, *name);
        // A request without data stores no value, and what a command does besides (units,
        // totalizers, the output) is no part of the identity.
        if (!request.data.empty()) CacheIdentity();
        return reply;
    } catch (const std::exception& e) {
        // A fault of the simulation itself: reported, and answered as a device error.
        std::fprintf(stderr, "ddsim: command %d: %s\n", request.command, e.what());
        return Reply(request, kDeviceError);
    }
}

std::optional<hart::Frame> Device::Serve(const hart::Frame& request, const std::string& name) {
    const int number = request.command;
    const bool indexed = number == 144 || number == 145;
    if (indexed) {
        if (request.data.empty()) return Reply(request, kTooFewBytes);
        SetInt(Var::variable_array_index, request.data[0]);
    }
    // The remembered command, not a copy: nothing below asks for another command.
    const ddonline::CommandInfo& cmd = d_.CommandRef(name);
    const bool protectable = cmd.Code(kWriteProtected) != nullptr;
    const bool changes = cmd.operation == 1 || number == 38 || number == 40 || number == 45 || number == 46;
    const int width = cmd.request.Width();
    if (indexed) {
        // An index for which the arrays have no element leaves unresolved fields.
        const hart::Layout& fields = number == 144 ? cmd.reply : cmd.request;
        if (fields.Width() < 0) return Reply(request, kInvalidSelection);
    }
    if (width >= 0 && request.data.size() < static_cast<std::size_t>(width)) return Reply(request, kTooFewBytes);
    if (changes && protectable && Int(Var::write_protect) == 1) return Reply(request, kWriteProtected);
    if (width < 0) {
        // Fields whose variables the description does not resolve: the universal layout
        // where there is one (damping, range values), else taken as sent; echoed.
        const std::uint8_t code = WriteUnresolved(number, request.data);
        const bool warning = code == 8 || code == 14;  // set to nearest; span too small
        if (code != kOk && !warning) return Reply(request, code);
        if (cmd.operation == 1) configChanged_ = {true, true};
        return Reply(request, code, request.data);
    }

    // The request's values by field position.
    const hart::DecodedFields in = hart::DecodeFields(cmd.request, request.data);
    auto valueAt = [&](std::size_t i) -> const Value& {
        static const Value none;
        for (const auto& v : in.values) {
            if (v.field == i) return v.value;
        }
        return none;
    };

    switch (number) {
        case 11: {  // identification by tag: only the device with that tag answers
            auto tag = d_.Value("tag");
            auto asked = std::get_if<std::string>(&valueAt(0));
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                return s;
            };
            if (!asked || !tag || trim(*asked) != trim(std::get<std::string>(*tag))) return std::nullopt;
            break;
        }
        case 6:
        case 108:
        case 109: {
            const ddonline::VariableInfo v = d_.Variable(cmd.request.fields[0].variable);
            const double x = AsDouble(valueAt(0));
            const bool listed = v.enums.empty() || v.HasEnum(static_cast<std::int64_t>(x));
            if (!listed || RangeCode(x, v.min, v.max) != kOk) return Reply(request, kInvalidSelection);
            break;
        }
        case 59: {
            const double x = AsDouble(valueAt(0));
            if (auto c = RangeCode(x, 5, 20)) return Reply(request, c);
            break;
        }
        case 40: {
            const double x = AsDouble(valueAt(0));
            if (x != 0) {
                const ddonline::VariableInfo v = d_.Variable(cmd.request.fields[0].variable);
                if (auto c = RangeCode(x, v.min ? v.min : 3.6, v.max ? v.max : 22.0)) return Reply(request, c);
            }
            fixedCurrent_ = x != 0;
            if (fixedCurrent_) fixedValue_ = x;
            break;
        }
        case 45:
        case 46: {
            if (!fixedCurrent_) return Reply(request, kNotFixed);
            const double target = number == 45 ? 4.0 : 20.0;
            if (auto c = RangeCode(AsDouble(valueAt(0)), target - 0.5, target + 0.5)) return Reply(request, c);
            Trim(number == 45, AsDouble(valueAt(0)));
            break;
        }
        case 145: {
            // Unit and value of the selected parameter.
            for (std::size_t i = 1; i < cmd.request.fields.size(); ++i) {
                const hart::Field& f = cmd.request.fields[i];
                const ddonline::VariableInfo v = d_.Variable(f.variable);
                const Value& x = valueAt(i);
                if (v.type == hart::FieldType::Enumerated && !v.enums.empty() &&
                    !v.HasEnum(static_cast<std::int64_t>(AsDouble(x)))) {
                    return Reply(request, kDeviceError);
                }
                if (IsNumber(x) && v.type != hart::FieldType::Enumerated) {
                    if (auto c = RangeCode(AsDouble(x), v.min, v.max)) return Reply(request, c);
                }
            }
            break;
        }
        case 38: configChanged_[request.address.primaryMaster ? 1 : 0] = false; break;
        case 42: fixedCurrent_ = false; break;
        default: break;
    }

    // Validate, then store, then answer: every value the request carries must fit its field
    // again (a date of month 13 does not), and the reply must be built from what is stored;
    // otherwise the request is refused and nothing it carries is kept.
    try {
        hart::EncodeFields(cmd.request, [&](const hart::Field& f) -> std::optional<Value> {
            return valueAt(static_cast<std::size_t>(&f - cmd.request.fields.data()));
        });
    } catch (const hart::Error&) {
        return Reply(request, kDeviceError);
    }
    std::vector<std::pair<std::string, std::optional<Value>>> before;
    const auto changedBefore = configChanged_;
    const bool writes = cmd.operation == 1 || number == 45 || number == 46;  // and the trims of the output
    const std::vector<Value> unitsBefore = writes ? UnitSnapshot() : std::vector<Value>{};
    if (number != 11) {
        for (const auto& v : in.values) {
            if (v.variable.empty()) continue;
            before.emplace_back(v.variable, d_.Value(v.variable));
            d_.SetValue(v.variable, v.value);
        }
    }
    if (writes) {
        configChanged_ = {true, true};
        std::vector<std::string> written;
        for (const auto& v : in.values) written.push_back(v.variable);
        AfterWrite(unitsBefore, written);
    }

    SetInt(Var::response_code, kOk);
    SetInt(Var::device_status, StatusFor(request.address.primaryMaster));
    try {
        // The reply's fields by their places, found again when the layout names other variables.
        auto& places = replyPlaces_[static_cast<std::uint8_t>(number)];
        const auto& fields = cmd.reply.fields;
        bool same = places.size() == fields.size();
        for (std::size_t i = 0; same && i < fields.size(); ++i) same = places[i].name() == fields[i].variable;
        if (!same) {
            places.clear();
            for (const auto& f : fields) places.emplace_back(f.variable);
        }
        hart::Frame r = Answering(request);
        r.data = hart::EncodeFields(cmd.reply, [&](const hart::Field& f) {
            return d_.Value(places[static_cast<std::size_t>(&f - fields.data())]);
        });
        return r;
    } catch (const std::exception&) {
        for (auto it = before.rbegin(); it != before.rend(); ++it) d_.SetValue(it->first, it->second.value_or(Value{}));
        configChanged_ = changedBefore;
        throw;  // reported and answered as a device error
    }
}

}  // namespace ddsim
