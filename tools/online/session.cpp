// A host's conversation with one device through the description.
#include "tools/online/session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hart/hartip.h"
#include "tools/online/standard_codes.h"
#include "tools/session/names.h"

namespace ddonline {

using hart::Value;

std::unique_ptr<hart::Link> OpenLink(const LinkOptions& o) {
    hart::LinkSettings base;
    base.timeout = std::chrono::milliseconds(o.timeoutMs);
    base.retries = o.retries;
    if (!o.serial.empty()) return hart::OpenSerial(o.serial, base);
    std::string host = o.hartIp;
    std::uint16_t port = hart::ip::kDefaultPort;
    if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        const std::string p = host.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
        // The whole suffix must be digits, so "host:" and "host:12x" are refused. Port 0 and
        // anything above 65535 are refused before the narrowing cast.
        if (ec != std::errc() || end != p.data() + p.size() || value == 0 || value > 65535) {
            throw OnlineError("bad port in \"" + o.hartIp + "\": expected HOST[:PORT] with PORT 1..65535");
        }
        port = static_cast<std::uint16_t>(value);
        host = host.substr(0, colon);
    }
    hart::ip::ClientSettings s;
    // Copies the shared timeout and retries into the base part of the client settings.
    static_cast<hart::LinkSettings&>(s) = base;
    s.transport = o.udp ? hart::ip::Transport::Udp : hart::ip::Transport::Tcp;
    return std::make_unique<hart::ip::Client>(host, port, s);
}

namespace {

// Drops only trailing spaces, the padding of fixed-width strings; leading spaces stay.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string CommandTitle(const CommandInfo& c) { return "command " + std::to_string(c.number) + " (" + c.name + ")"; }

bool Carries(const hart::Layout& layout, const std::string& variable) {
    return std::any_of(layout.fields.begin(), layout.fields.end(),
                       [&](const hart::Field& f) { return f.variable == variable; });
}

// printf format of a display format such as ".4f" or "5u"; "%G" as it is.
std::string FormatNumber(double v, const std::string& format) {
    // NaN and infinity skip printf and use the library's own text.
    if (std::isnan(v) || std::isinf(v)) return hart::FormatValue(Value{v});
    std::string f = format.empty() ? "%G" : format;
    // ".4f" becomes "%.4f", so 2.5 shows as "2.5000".
    if (f[0] != '%') f = "%" + f;
    // The conversion letter decides the argument type handed to snprintf. For "5u", 1234.6 is
    // rounded to 1235 and printed as " 1235", and the padding is stripped below. A letter that is
    // not handled ignores the format and uses "%G".
    const char conv = f.back();
    char buf[64];
    if (conv == 'f' || conv == 'g' || conv == 'G' || conv == 'e' || conv == 'E') {
        std::snprintf(buf, sizeof buf, f.c_str(), v);
    } else if (conv == 'd' || conv == 'i') {
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<int>(std::llround(v)));
    } else if (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o') {
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned>(std::llround(v)));
    } else {
        std::snprintf(buf, sizeof buf, "%G", v);
    }
    std::string s = buf;
    // Removes the leading padding that a width adds.
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// Only integer and floating values convert; strings, dates and empty values give NaN.
double AsDouble(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return std::nan("");
}

}  // namespace

Session::Session(Description& description, hart::Link& link, int pollingAddress)
    : d_(description), link_(link), address_(hart::Address::Short(static_cast<std::uint8_t>(pollingAddress))) {
    // Only the short addresses 0..63 exist.
    if (pollingAddress < 0 || pollingAddress > 63) throw OnlineError("polling address must be 0..63");
}

void Session::AddressTheIdentifiedDevice() {
    // Reads the identity from the current values, where the reply of command 0 or 11 has just put
    // it; a missing value counts as 0.
    auto num = [&](const char* name) {
        auto v = d_.Value(name);
        return v ? static_cast<std::int64_t>(AsDouble(*v)) : 0;
    };
    address_ = hart::Address::Long(hart::Address::UniqueId(static_cast<std::uint8_t>(num("manufacturer_id")),
                                                           static_cast<std::uint8_t>(num("device_type")),
                                                           static_cast<std::uint32_t>(num("device_id"))));
}

Exchange Session::Identify() {
    Exchange ex = Send(0);
    AddressTheIdentifiedDevice();
    return ex;
}

Exchange Session::IdentifyByTag(const std::string& tag) {
    // Command 11 goes to the broadcast address; the device with that tag answers.
    address_ = hart::Address::Long(0);
    Exchange ex;
    // Only a link failure is rewritten to name the tag; a refusal by response code passes through
    // as it is.
    try {
        ex = Send(11, {{"tag", tag}});
    } catch (const hart::LinkError& e) {
        throw OnlineError("no device answered command 11 for the tag \"" + tag + "\": " + e.what());
    }
    AddressTheIdentifiedDevice();
    return ex;
}

Exchange Session::Send(int number, const std::map<std::string, Value>& given) {
    auto name = d_.CommandName(number);
    if (!name) throw OnlineError("the description has no command " + std::to_string(number));
    return Send(*name, given);
}

// Each given value replaces the current one, and the value before it is remembered (an empty Value
// when there was none). On success the given values stay current. On any exception they are all
// put back, so a failed write leaves the store showing the device's last known values.
Exchange Session::Send(const std::string& name, const std::map<std::string, Value>& given) {
    // The given values stand in the store while the command is computed and sent; a
    // command that fails leaves the values as they were.
    std::map<std::string, Value> before;
    for (const auto& [k, v] : given) {
        before[k] = d_.Value(k).value_or(Value{});
        d_.SetValue(k, v);
    }
    try {
        return SendNow(name, true);
    } catch (...) {
        for (const auto& [k, v] : before) d_.SetValue(k, v);
        throw;
    }
}

Exchange Session::Deliver(int number) {
    auto name = d_.CommandName(number);
    if (!name) throw OnlineError("the description has no command " + std::to_string(number));
    return SendNow(*name, false);
}

Exchange Session::SendNow(const std::string& name, bool throwOnError) {
    Exchange ex;
    ex.command = d_.Command(name);
    const CommandInfo& cmd = ex.command;
    // A command number below 0 marks a name the description does not know.
    if (cmd.number < 0) throw OnlineError("the description has no command \"" + name + "\"");
    hart::Frame req;
    req.address = address_;
    req.command = static_cast<std::uint8_t>(cmd.number);
    try {
        // Request fields are taken from the current values, which Send has just overlaid with the
        // given ones; an encoding failure means nothing was sent.
        req.data = hart::EncodeFields(cmd.request, [&](const hart::Field& f) { return d_.Value(f.variable); });
    } catch (const hart::Error& e) {
        throw OnlineError(CommandTitle(cmd) + " not sent: " + e.what());
    }
    ex.reply = link_.Transact(req);
    // The first two data bytes of every reply are the response code and the device status byte.
    if (ex.reply.data.size() < 2) {
        throw OnlineError(CommandTitle(cmd) + ": the reply holds " + std::to_string(ex.reply.data.size()) +
                          " data bytes, fewer than the two status bytes");
    }
    ex.code = ex.reply.data[0];
    ex.deviceStatus = ex.reply.data[1];
    // With bit 7 set, the first byte reports a communication error instead of a response code, so
    // it is not looked up in any list.
    if (ex.code & 0x80) {
        throw OnlineError(CommandTitle(cmd) + ": the device reports a communication error: " +
                          hart::CommunicationErrorText(static_cast<std::uint8_t>(ex.code)));
    }
    // The command's own list is tried first, then the standard codes. A code in neither list gets
    // type 0 when it is 0 and type 6 otherwise, which the check below treats as an error.
    if (const ResponseCodeInfo* rc = cmd.Code(ex.code)) {
        ex.codeText = rc->text;
        ex.codeType = rc->type;
    } else if (const ResponseCodeInfo* standard = StandardCode(ex.code)) {
        ex.codeText = standard->text;
        ex.codeType = standard->type;
    } else {
        ex.codeText = "response code " + std::to_string(ex.code) + " (not listed for this command)";
        ex.codeType = ex.code == 0 ? 0 : 6;
    }
    // Stored before the error check, so even a refused command updates device_status.
    d_.SetValue("device_status", std::int64_t{ex.deviceStatus});
    // Types 3 and above are errors. Deliver returns the exchange undecoded, and Send throws.
    if (ex.codeType >= 3) {
        if (!throwOnError) return ex;
        throw OnlineError(CommandTitle(cmd) + ": " + ex.codeText + " (response code " + std::to_string(ex.code) + ")");
    }
    hart::DecodedFields fields = hart::DecodeFields(cmd.reply, ex.reply.data);
    if (!fields.error.empty()) throw OnlineError(CommandTitle(cmd) + ": the reply does not fit the layout: " + fields.error);
    // Fields without a variable, such as fixed bytes, are decoded but not stored.
    for (const auto& v : fields.values) {
        if (!v.variable.empty()) d_.SetValue(v.variable, v.value);
    }
    ex.values = std::move(fields.values);
    return ex;
}

std::pair<std::string, std::map<std::string, Value>> Session::ReadCommandFor(const std::string& variable) {
    if (!d_.IsVariable(variable)) throw OnlineError("the description has no variable \"" + variable + "\"");
    for (const auto& name : d_.commandNames()) {
        const CommandInfo c = d_.Command(name);
        // Only the first command in commandNames order qualifies if it is numbered below 128, has
        // operation 0, has no request fields and a reply of fixed width. Such a command can be
        // sent with no input.
        if (c.number >= 128 || c.operation != 0 || !c.request.fields.empty() || c.reply.Width() < 0) continue;
        if (Carries(c.reply, variable)) return {name, {}};
    }
    // Command 144 reads an element of variable_array together with the element of
    // unit_array at the same index.
    for (const char* array : {"variable_array", "unit_array"}) {
        // A variable found in unit_array is also read through variable_array_index, because
        // command 144 returns both elements for one index.
        if (auto index = d_.ArrayIndexOf(variable, array)) {
            if (auto name = d_.CommandName(144)) return {*name, {{"variable_array_index", std::int64_t{*index}}}};
        }
    }
    throw OnlineError("no command of the description reads \"" + variable + "\"");
}

Reading Session::Show(const std::string& variable, const std::string& command) {
    return Show(variable, command, d_.UnitOf(variable));
}

Reading Session::Show(const std::string& variable, const std::string& command, const std::string& unitVar) {
    // With no current value the text is "(no value)" and no unit is looked up.
    Reading r;
    r.name = variable;
    r.command = command;
    const VariableInfo info = d_.Variable(variable);
    r.label = info.label;
    r.value = d_.Value(variable).value_or(Value{});
    if (std::holds_alternative<std::monostate>(r.value)) {
        r.text = "(no value)";
        return r;
    }
    switch (info.type) {
        case hart::FieldType::Enumerated: {
            // Code 1 named "Alarm" shows as "Alarm (1)"; a code without a name shows as "1".
            const auto code = static_cast<std::int64_t>(AsDouble(r.value));
            const std::string name = info.EnumName(code);
            r.text = name.empty() ? std::to_string(code) : name + " (" + std::to_string(code) + ")";
            break;
        }
        case hart::FieldType::BitEnumerated: {
            char buf[16];
            // Hex, then the texts of the set bits, for example "0x05, A, B".
            std::snprintf(buf, sizeof buf, "0x%02llX", static_cast<long long>(AsDouble(r.value)));
            r.text = buf;
            for (const auto& t : BitTexts(variable)) r.text += ", " + t;
            break;
        }
        case hart::FieldType::Ascii:
        case hart::FieldType::PackedAscii:
            r.text = "\"" + Trimmed(std::get_if<std::string>(&r.value) ? std::get<std::string>(r.value) : "") + "\"";
            break;
        case hart::FieldType::Float:
        case hart::FieldType::Integer:
        case hart::FieldType::Unsigned:
        case hart::FieldType::Index:
            // Only Float uses the description's display format; integer types get "%G".
            r.text = FormatNumber(AsDouble(r.value), info.type == hart::FieldType::Float ? info.displayFormat : "");
            break;
        case hart::FieldType::Date:
            if (auto d = std::get_if<hart::Date>(&r.value)) r.text = hart::FormatDate(*d);
            else if (auto t = std::get_if<std::string>(&r.value)) r.text = *t;
            else r.text = hart::FormatValue(r.value);
            break;
        default: r.text = hart::FormatValue(r.value); break;
    }
    // The unit is the enumeration text of the unit variable's current value, else the variable's
    // constant unit, and it is appended after one space.
    if (!unitVar.empty()) {
        if (auto u = d_.Value(unitVar)) {
            const VariableInfo ui = d_.Variable(unitVar);
            r.unit = ui.EnumName(static_cast<std::int64_t>(AsDouble(*u)));
        }
    }
    if (r.unit.empty()) r.unit = info.constantUnit;
    if (!r.unit.empty()) r.text += " " + r.unit;
    return r;
}

std::vector<std::string> Session::BitTexts(const std::string& variable) {
    std::vector<std::string> out;
    auto v = d_.Value(variable);
    if (!v) return out;
    const auto bits = static_cast<std::int64_t>(AsDouble(*v));
    for (const auto& e : d_.Variable(variable).enums) {
        // An entry matches only when all of its bits are set; entries with value 0 are skipped
        // because they would always match.
        if (e.value != 0 && (bits & e.value) == e.value) out.push_back(e.text);
    }
    return out;
}

Value Session::Parse(const VariableInfo& info, const std::string& text) {
    auto fail = [&](const std::string& why) { return ValueError("cannot write " + info.name + "=" + text + ": " + why); };
    auto integer = [&]() -> std::int64_t {
        std::int64_t i = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
        if (ec != std::errc() || end != text.data() + text.size()) throw fail("expected an integer");
        return i;
    };
    // Limits are inclusive and checked on the parsed number.
    auto limits = [&](double x) {
        if (info.min && x < *info.min) throw fail("below the lower limit " + FormatNumber(*info.min, "%G"));
        if (info.max && x > *info.max) throw fail("above the upper limit " + FormatNumber(*info.max, "%G"));
    };
    switch (info.type) {
        case hart::FieldType::Float: {
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            // strtod on "" leaves end at the start, which equals the end of an empty text, so
            // emptiness needs its own test.
            if (text.empty() || end != text.c_str() + text.size()) throw fail("expected a number");
            // strtod accepts "inf" and "nan"; they are refused here.
            if (!std::isfinite(d)) throw fail("the value must be finite");
            limits(d);
            return d;
        }
        case hart::FieldType::Integer:
        case hart::FieldType::Unsigned:
        case hart::FieldType::Index:
        // A bit-enumerated value is taken as a plain integer, and its bits are not checked against
        // the enumeration.
        case hart::FieldType::BitEnumerated: {
            const std::int64_t i = integer();
            limits(static_cast<double>(i));
            return i;
        }
        case hart::FieldType::Enumerated: {
            auto choices = [&] {
                std::string listed;
                for (const auto& e : info.enums) listed += (listed.empty() ? "" : ", ") + std::to_string(e.value) + " " + e.text;
                return fail("not one of the values " + listed);
            };
            std::int64_t code = 0;
            // Enumeration text is tried before a number. With entries {0 off, 1 on}, "on" gives 1,
            // while "2" is refused with the list "0 off, 1 on". A variable without entries accepts
            // any integer.
            if (auto byText = info.EnumValue(text)) {
                code = *byText;
            } else {
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
                if (ec != std::errc() || end != text.data() + text.size()) {
                    if (info.enums.empty()) throw fail("expected an integer");
                    throw choices();
                }
            }
            if (!info.enums.empty() && !info.HasEnum(code)) throw choices();
            return code;
        }
        case hart::FieldType::PackedAscii:
            try {
                // Packing only checks that the text fits; the text itself is returned.
                hart::PackAscii(text, info.size);
            } catch (const hart::Error& e) {
                throw fail(e.what());
            }
            return text;
        case hart::FieldType::Ascii:
            // The length counts bytes, up to the variable's size.
            if (text.size() > static_cast<std::size_t>(info.size)) throw fail("longer than " + std::to_string(info.size) + " characters");
            return text;
        case hart::FieldType::Date:
            try {
                return hart::ParseDate(text);
            } catch (const hart::Error& e) {
                throw fail(e.what());
            }
        default: throw fail("the variable has no type the description computes");
    }
}

std::string Session::WriteHint(const std::string& variable) {
    std::vector<ddsession::NamedItem> writable;
    // Candidates are other variables that some command writes and that are writable now; a name
    // the description cannot evaluate is skipped.
    for (const auto& [name, carriage] : d_.Carriages()) {
        if (carriage.writtenBy.empty() || name == variable) continue;
        try {
            const VariableInfo info = d_.Variable(name);
            if (info.writable) writable.push_back({name, info.label});
        } catch (const DescriptionError&) {
        }
    }
    return ddsession::DidYouMean(variable, writable);
}

Exchange Session::Write(const std::string& variable, const std::string& text) {
    if (!d_.IsVariable(variable)) {
        throw OnlineError(UnknownVariable(d_, variable));
    }
    // The values that decide handling and validity come from the device first.
    for (const auto& dep : d_.DependenciesOf(variable)) {
        if (d_.Value(dep)) continue;
        try {
            auto [c, g] = ReadCommandFor(dep);
            Send(c, g);
        } catch (const std::exception&) {
            // A value the device does not give: the description decides without it.
        }
    }
    const VariableInfo info = d_.Variable(variable);
    // Validity and writability are checked before parsing, and the value is parsed before any
    // write is sent.
    if (!info.valid) throw OnlineError("cannot write " + variable + ": it is not valid under the device's current values");
    if (!info.writable) {
        if (d_.NeedsAccessCode(variable)) {
            throw OnlineError("cannot write " + variable +
                              ": the description allows writing it only under the service access code");
        }
        throw OnlineError("cannot write " + variable + ": the description allows reading it only");
    }
    const Value value = Parse(info, text);

    std::string command;
    std::map<std::string, Value> given;
    for (const auto& name : d_.commandNames()) {
        const CommandInfo c = d_.Command(name);
        // The first command below 128 with operation 1 and a request of fixed width that carries
        // the variable is chosen.
        if (c.number < 128 && c.operation == 1 && c.request.Width() >= 0 && Carries(c.request, variable)) {
            command = name;
            // The other fields of the command keep the device's values.
            for (const auto& f : c.request.fields) {
                // Fields of the chosen command that have no value are read first. Unlike
                // dependencies, a failure here aborts the write.
                if (f.variable.empty() || f.variable == variable || d_.Value(f.variable)) continue;
                auto [rc, rg] = ReadCommandFor(f.variable);
                Send(rc, rg);
            }
            break;
        }
    }
    // When no command carries the variable, an element of variable_array is written through
    // command 145 with its index.
    if (command.empty()) {
        const auto index = d_.ArrayIndexOf(variable);
        const auto write = d_.CommandName(145);
        if (!index || !write) {
            throw OnlineError("no command of the description writes \"" + variable + "\"" + WriteHint(variable));
        }
        // The unit element travels with the value: read both first.
        Send(*d_.CommandName(144), {{"variable_array_index", std::int64_t{*index}}});
        command = *write;
        given["variable_array_index"] = std::int64_t{*index};
    }
    given[variable] = value;
    // The written value is only current while the write is sent and after it succeeds; if the
    // write fails, Send restores the old value.
    return Send(command, given);
}

}  // namespace ddonline
