// The simulated meter's configuration and measurement: consistent defaults, units that
// follow the configuration, the process in the value store, totalizers, the current
// output and the simulated conditions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

#include "tools/ddsim/device.h"
#include "hart/values.h"
#include "tools/ddsim/places.h"
#include "tools/online/units.h"
#include "tools/session/names.h"

namespace ddsim {

using hart::Value;

namespace {

// One configuration: mass in kg and kg/h, volume in m3 and m3/h, density in kg/m3,
// temperature in °C; the local (one-byte) unit codes and the two-byte codes agree.
const std::map<std::string, Value>& ConfigurationDefaults() {
    using I = std::int64_t;
    // Built once; ApplyDefaults writes only the names the description declares, so a description
    // without some of them still takes the rest.
    static const std::map<std::string, Value> d = {
        {"units_massflow_local", I{5}},      {"units_massflow", I{units::kKgPerHour}},
        {"units_mass_total_local", I{1}},    {"units_totalizer_1", I{units::kKilogram}},
        {"units_totalizer_2", I{units::kKilogram}},
        {"units_vol_flow_local", I{12}},     {"units_vol_flow", I{units::kCubicMetrePerHour}},
        {"units_vol_total_local", I{4}},
        {"units_std_vol_flow_local", I{6}},  {"units_std_vol_flow", I{units::FromHart(121)}},
        {"units_std_vol_total_local", I{0}},
        {"units_density_local", I{3}},       {"units_density", I{units::kKgPerCubicMetre}},
        {"units_calc_density_local", I{0}},  {"units_calc_density", I{0xF012}},
        {"units_fixdensity", I{0xF012}},
        {"units_temperature_local", I{0}},   {"units_temperature", I{units::kCelsius}},
        {"units_carrier_target_flow", I{units::kKgPerHour}},
        {"units_scale_1", I{units::kKgPerHour}}, {"units_scale_2", I{units::kKgPerHour}},
        {"units_scale_fout", I{units::kKgPerHour}}, {"units_relay_1", I{units::kKgPerHour}},
        {"units_relay_2", I{units::kKgPerHour}}, {"units_batch", I{units::kKilogram}},
        {"units_coarse", I{units::kKilogram}},     {"units_pulse_value", I{0xF01F}},  // kg per pulse
        {"units_time", I{units::kSecond}},   {"units_current_actual", I{units::kMilliampere}},
        {"units_frequency", I{units::FromHart(38)}},
        {"assign_totalizer_1", I{1}},        {"assign_totalizer_2", I{1}},
        {"volume_measurement", I{1}},        {"assign_iout_1", I{1}},
        {"zero_scale_value_1", 0.0},         {"full_scale_value_1_1", 10000.0},
        {"full_scale_value_1_2", 20000.0},   {"timeconst1", 1.0},
        {"current_range_1", I{3}},           {"failsafe_mode_1", I{0}},
        {"low_flow_cutoff", 20.0},           {"flow_polarity", I{1}},
        {"nominal_diameter", I{8}},          {"carrier_density", 998.2},
        {"target_density", 1500.0},          {"ref_temperature", 15.0},
        {"std_density_const", 1.0},          {"density_master_value", 998.2},
        {"flow_sensor_serial_number", I{123456}}, {"sensor_serial_number", 123456.0},
        {"actual_current_2", 4.0},           {"full_scale_frequency", I{1000}},
    };
    return d;
}

// The local (one-byte) unit variables and the two-byte ones they select.
struct UnitPair {
    const char* local;
    const char* code;
};
// SyncUnits keeps each pair in step by the text of their enumeration values, not by their numbers.
constexpr UnitPair kUnitPairs[] = {
    {"units_massflow_local", "units_massflow"},       {"units_vol_flow_local", "units_vol_flow"},
    {"units_std_vol_flow_local", "units_std_vol_flow"}, {"units_density_local", "units_density"},
    {"units_calc_density_local", "units_calc_density"}, {"units_temperature_local", "units_temperature"},
};

// Unit variables whose change converts the settings kept in them.
struct UnitSettings {
    const char* unit;
    std::vector<const char*> settings;
};
// When one of these units changes, SyncUnits converts the listed settings from the old unit to the
// new; the entries with no settings convert nothing but are listed so the snapshot covers their
// unit.
const std::vector<UnitSettings>& Settings() {
    static const std::vector<UnitSettings> s = {
        {"units_massflow", {"low_flow_cutoff"}},
        {"units_density", {"target_density", "carrier_density", "density_master_value", "EPD_threshold"}},
        {"units_temperature", {"ref_temperature"}},
        {"units_scale_1", {"zero_scale_value_1", "full_scale_value_1_1", "full_scale_value_1_2"}},
        {"units_scale_2", {"zero_scale_value_2", "full_scale_value_2_1", "full_scale_value_2_2"}},
        {"units_scale_fout", {"zero_scale_value_frequ", "full_scale_value_frequ"}},
        {"units_relay_1", {"on_limit_relay_1", "off_limit_relay_1"}},
        {"units_relay_2", {"on_limit_relay_2", "off_limit_relay_2"}},
        {"units_batch", {"batch_qty", "comp_qty", "batch_upwards", "batch_downwards"}},
        {"units_coarse", {"coarse_qty"}},
        {"units_totalizer_1", {}},
        {"units_totalizer_2", {}},
        {"units_carrier_target_flow", {}},
    };
    return s;
}

// Every unit variable the snapshot compares, in one order.
const std::vector<std::string>& UnitVariables() {
    // The index of a name in this list is its index in UnitSnapshot's vector, which SyncUnits'
    // `old` relies on; the order is the pairs (local first), the three total locals, the settings
    // units not yet listed, then the assignments and density_calculation.
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (const auto& p : kUnitPairs) {
            out.push_back(p.local);
            out.push_back(p.code);
        }
        for (const char* n : {"units_mass_total_local", "units_vol_total_local", "units_std_vol_total_local"}) out.push_back(n);
        for (const auto& s : Settings()) {
            if (std::find(out.begin(), out.end(), s.unit) == out.end()) out.push_back(s.unit);
        }
        for (const char* n : {"assign_totalizer_1", "assign_totalizer_2", "assign_iout_1", "density_calculation"}) out.push_back(n);
        return out;
    }();
    return v;
}

std::string Stripped(std::string text) {
    // "°C (Celsius)" names the unit "°C".
    if (auto p = text.find(" ("); p != std::string::npos) text.erase(p);
    return text;
}

// A string or an empty value reads as 0.
double AsDouble(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return 0;
}

// What a totalizer sums, by its assignment code.
enum class Sum { None, Mass, Volume, StdVolume, Target, Carrier };
struct Assignment {
    Sum sum;
    int sign;  // 0 net, +1 forward only, -1 reverse only
};
// Codes 1 to 15; any other sums nothing. Sign 0 is net: forward minus reverse.
Assignment AssignmentOf(std::int64_t code) {
    switch (code) {
        case 1: return {Sum::Mass, 0};
        case 2: return {Sum::Mass, 1};
        case 3: return {Sum::Mass, -1};
        case 4: return {Sum::Volume, 0};
        case 5: return {Sum::StdVolume, 0};
        case 6: return {Sum::Volume, 1};
        case 7: return {Sum::Volume, -1};
        case 8: return {Sum::StdVolume, 1};
        case 9: return {Sum::StdVolume, -1};
        case 10: return {Sum::Target, 0};
        case 11: return {Sum::Target, 1};
        case 12: return {Sum::Target, -1};
        case 13: return {Sum::Carrier, 0};
        case 14: return {Sum::Carrier, 1};
        case 15: return {Sum::Carrier, -1};
        default: return {Sum::None, 0};
    }
}

}  // namespace

const std::vector<Fault>& Faults() {
    // Fields in order: name, what, command-48 byte, bit, device status, empty pipe, saturate; the
    // byte indexes the nine-byte array of UpdateOutputs.
    static const std::vector<Fault> f = {
        {"empty-pipe", "the measuring tubes run empty: no flow, the density of air", 5, 0x10, 0, true, false},
        {"slug-flow", "gas slugs in the liquid", 5, 0x08, 0, false, false},
        {"flow-too-high", "the flow exceeds the sensor's limit", 5, 0x20, Device::kPvOutOfLimits, false, false},
        {"zero-adjust", "the zero point adjustment was not possible", 5, 0x40, 0, false, false},
        {"current-saturated", "the current output is driven beyond its range", 7, 0x01, Device::kLoopCurrentSaturated,
         false, true},
        {"density-adjust", "the density adjustment failed", 7, 0x08, 0, false, false},
        {"amplifier", "the amplifier does not respond", 2, 0x01, Device::kMalfunction, false, false},
        {"tubes-not-oscillating", "the measuring tubes do not oscillate", 0, 0x04, Device::kMalfunction, false, false},
        {"pick-up", "a pick-up failed", 0, 0x40, Device::kMalfunction, false, false},
        {"eeprom", "the communication module's EEPROM failed", 2, 0x04, Device::kMalfunction, false, false},
        {"low-voltage", "the power supply's voltage is too low", 4, 0x04, Device::kMalfunction, false, false},
    };
    return f;
}

// An exact name returns its fault; otherwise the message suggests the closest name and lists every
// known one.
const Fault& FindFault(const std::string& name) {
    std::vector<ddsession::NamedItem> names;
    for (const auto& f : Faults()) {
        if (name == f.name) return f;
        names.push_back({f.name, ""});
    }
    std::string known;
    for (const auto& f : Faults()) known += (known.empty() ? "" : ", ") + std::string(f.name);
    throw std::invalid_argument("unknown fault \"" + name + "\"" + ddsession::DidYouMean(name, names) +
                                "; known faults: " + known);
}

// An injected clock wins, which makes runs repeatable; otherwise steady_clock's seconds.
double Device::Now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Defaults first, then the identity, so the command-line options override the table.
void Device::ApplyDefaults() {
    for (const auto& [name, value] : ConfigurationDefaults()) {
        if (d_.IsVariable(name)) d_.SetValue(name, value);
    }
    ApplyIdentity();
    // The carrier is the fluid flowing: the density it has at the set-point's temperature.
    const double water = Process::WaterDensity(options_.process.temperatureC);
    // These two replace the table's 998.2 with the water density at the configured temperature.
    Set("carrier_density", water);
    Set("density_master_value", water);
    // The totals a running meter has collected before.
    totals_[0] = {1, 1234.5, 0};
    totals_[1] = {1, 56789.0, 0};
}

void Device::ApplyIdentity() {
    // Only options given change the store; write protection is only ever switched on here.
    if (options_.pollingAddress) SetInt("polling_address", *options_.pollingAddress);
    if (options_.deviceId) SetInt("device_id", *options_.deviceId);
    if (options_.tag) d_.SetValue("tag", *options_.tag);
    if (options_.writeProtect) SetInt("write_protect", 1);
}

// Addressed and bursting read this copy, so a meter's address stays what it was when it last
// answered even while its values are suspended.
void Device::CacheIdentity() {
    identity_.pollingAddress = static_cast<int>(Int(Var::polling_address));
    identity_.uniqueId = LongAddress().uniqueId;
    const auto tag = d_.Value(At(Var::tag));
    identity_.tag = tag && std::holds_alternative<std::string>(*tag) ? std::get<std::string>(*tag) : "";
    while (!identity_.tag.empty() && identity_.tag.back() == ' ') identity_.tag.pop_back();
    identity_.burst = Int(Var::burst_mode_select) == 1;
}

bool Device::Addressed(const hart::Frame& request) const {
    // Short addresses compare the polling address alone.
    if (!request.address.isLong) return request.address.pollingAddress == identity_.pollingAddress;
    if (request.address.uniqueId == 0 && request.command == 11) {
        // The broadcast address: the meter whose tag the request names.
        std::string asked = hart::UnpackAscii(std::span(request.data).first(std::min<std::size_t>(6, request.data.size())));
        while (!asked.empty() && asked.back() == ' ') asked.pop_back();
        return asked == identity_.tag;
    }
    // Only the low 38 bits of the 40-bit address are compared, so the two top bits do not matter.
    return (request.address.uniqueId & 0x3FFFFFFFFFull) == (identity_.uniqueId & 0x3FFFFFFFFFull);
}

void Device::Suspend() {
    suspended_.clear();
    // A variable with no value is saved as an empty Value; Resume writes every saved value back
    // and forgets them.
    for (const auto& name : d_.variableNames()) suspended_.emplace_back(name, d_.Value(name).value_or(Value{}));
}

void Device::Resume() {
    for (const auto& [name, value] : suspended_) d_.SetValue(name, value);
    suspended_.clear();
}

// Checks the store, not the cached identity, and answers a request to its own long address for the
// burst command number, truncated to eight bits.
std::optional<hart::Frame> Device::BurstFrame() {
    if (Int("burst_mode_select") != 1) return std::nullopt;
    hart::Frame request;
    request.address = LongAddress();
    request.command = static_cast<std::uint8_t>(Int("burst_command_number"));
    auto reply = Answer(request);
    if (!reply) return std::nullopt;
    reply->type = hart::FrameType::Back;
    reply->address.burst = true;
    return reply;
}

std::vector<Value> Device::UnitSnapshot() {
    std::vector<Value> out;
    for (const auto& name : UnitVariables()) out.push_back(d_.Value(name).value_or(Value{}));
    return out;
}

// A unit counts as changed when its value differs from the snapshot or a host wrote it, even with
// the same value.
void Device::SyncUnits(const std::vector<Value>& before, const std::vector<std::string>& written) {
    const auto& names = UnitVariables();
    auto old = [&](const std::string& name) -> Value {
        const auto it = std::find(names.begin(), names.end(), name);
        return before[static_cast<std::size_t>(it - names.begin())];
    };
    auto changed = [&](const std::string& name) {
        return d_.Value(name).value_or(Value{}) != old(name) ||
               std::find(written.begin(), written.end(), name) != written.end();
    };
    // The two-byte code with the text of a local code, and back.
    auto translate = [&](const std::string& from, const std::string& to) {
        const ddonline::VariableInfo f = d_.Variable(from);
        const std::string text = Stripped(f.EnumName(Int(from)));
        if (text.empty()) return;
        for (const auto& e : d_.Variable(to).enums) {
            if (Stripped(e.text) == text) {
                SetInt(to, e.value);
                return;
            }
        }
    };
    // A changed local code carries the two-byte code along; only when the local one is unchanged
    // does a changed two-byte code carry the local one.
    for (const auto& p : kUnitPairs) {
        if (changed(p.local)) translate(p.local, p.code);
        else if (changed(p.code)) translate(p.code, p.local);
    }
    // The totalizers count in the unit of the quantity they sum.
    for (int n = 1; n <= 2; ++n) {
        const std::string unit = "units_totalizer_" + std::to_string(n);
        const Sum sum = AssignmentOf(Int("assign_totalizer_" + std::to_string(n))).sum;
        // Volume and standard volume sums count in their own total units; mass and every other
        // assignment count in the mass total unit.
        const char* local = sum == Sum::Volume      ? "units_vol_total_local"
                            : sum == Sum::StdVolume ? "units_std_vol_total_local"
                                                    : "units_mass_total_local";
        // A unit a host set alone moves the local code first; the last step always sets the
        // totalizer unit from the local code, so a unit with no matching local text returns to the
        // local one.
        if (changed(unit) && !changed(local)) translate(unit, local);
        translate(local, unit);
    }
    // Limits and scales kept in mass flow or mass follow those units.
    auto quantityOf = [](const Value& code) {
        // An unknown code gives nullopt, which matches no quantity, so its follower stays.
        const units::Unit* u = units::Find(static_cast<std::uint16_t>(AsDouble(code)));
        return u ? std::optional(u->quantity) : std::nullopt;
    };
    for (const char* follower : {"units_scale_2", "units_scale_fout", "units_relay_1", "units_relay_2"}) {
        // A follower takes the new mass-flow unit only if it was a mass-flow unit before and was
        // not set itself.
        if (changed("units_massflow") && !changed(follower) && quantityOf(old(follower)) == units::Quantity::MassFlow) {
            SetInt(follower, Int("units_massflow"));
        }
    }
    for (const char* follower : {"units_batch", "units_coarse"}) {
        if (changed("units_mass_total_local") && !changed(follower) && quantityOf(old(follower)) == units::Quantity::Mass) {
            translate("units_mass_total_local", follower);
        }
    }
    // Carrier and target flows in mass or volume, as the concentration is measured.
    SetInt("units_carrier_target_flow", Int(Int("density_calculation") == 2 ? "units_vol_flow" : "units_massflow"));
    // The current output's range in the unit of the variable it shows.
    SetInt("units_scale_1", Int(UnitVariableOf(PrimaryVariable())));

    // Settings kept in a unit move with it; a range whose quantity changed starts anew.
    for (const auto& s : Settings()) {
        if (!changed(s.unit)) continue;
        const auto from = static_cast<std::uint16_t>(AsDouble(old(s.unit)));
        const auto to = static_cast<std::uint16_t>(Int(s.unit));
        for (const char* setting : s.settings) {
            // Convert from the old code to the new; when it fails (another quantity), only
            // units_scale_1's range is reset and other settings keep their numbers.
            if (auto v = units::Convert(Real(setting), from, to)) {
                Set(setting, *v);
            } else if (std::string(s.unit) == "units_scale_1") {
                // The range of the newly assigned variable: its sensor limits.
                const units::Unit* u = units::Find(to);
                // Base-unit limits: 0 to 10000/3600 kg/s for flow, up to 2000 for density, -50 to
                // 150 for temperature; in kg/h the flow's upper value reads 10000.
                double lo = 0, hi = 10000.0 / 3600;
                if (u && u->quantity == units::Quantity::Density) hi = 2000;
                if (u && u->quantity == units::Quantity::Temperature) lo = -50, hi = 150;
                const double base = std::string(setting) == "zero_scale_value_1" ? lo : hi;
                Set(setting, units::FromBase(base, to).value_or(base));
            }
        }
    }
    // The damping restarts from the next value, so no lag runs between numbers in different units.
    dampedValid_ = false;
}

std::string Device::PrimaryVariable() { return kPlaceNames[static_cast<std::size_t>(PrimaryPlaces().first)]; }

// assign_iout_1 6 selects density, 8 temperature, any other code mass flow.
std::pair<Var, Var> Device::PrimaryPlaces() {
    switch (Int(Var::assign_iout_1)) {
        case 6: return {Var::density, Var::units_density};
        case 8: return {Var::temperature, Var::units_temperature};
        default: return {Var::mass_flow, Var::units_massflow};
    }
}

void Device::Refresh() {
    const double now = Now();
    // The first call has no interval; a clock going back gives 0, never a negative interval.
    const double dt = lastRefresh_ < 0 ? 0 : std::max(0.0, now - lastRefresh_);
    lastRefresh_ = now;
    bool emptyPipe = false;
    // Fault names were checked at parse time; FindFault throws for any other.
    for (const auto& name : options_.faults) emptyPipe = emptyPipe || FindFault(name).emptyPipe;
    process_.SetEmptyPipe(emptyPipe);
    process_.AdvanceTo(now);

    // Converts from the base unit; a code the table cannot convert leaves the base number.
    auto in = [&](double base, Var unit) {
        return units::FromBase(base, static_cast<std::uint16_t>(Int(unit))).value_or(base);
    };
    auto setIn = [&](Var name, double base, Var unit) {
        // Variables the description lacks are skipped.
        if (Present(name)) Set(name, in(base, unit));
    };
    // flow_direction 1 reverses the sign of every flow.
    const double sign = Int(Var::flow_direction) == 1 ? -1.0 : 1.0;
    double mass = sign * process_.massFlow();
    // Flows below the low-flow cut-off read zero.
    if (std::abs(in(mass, Var::units_massflow)) < Real(Var::low_flow_cutoff)) mass = 0;
    const double rho = process_.density();
    // The standard density is water's at the reference temperature in °C, 15 when it cannot be
    // converted.
    const double rhoStd = Process::WaterDensity(
        units::ToBase(Real(Var::ref_temperature), static_cast<std::uint16_t>(Int(Var::units_temperature))).value_or(15.0));
    // Two-component flow: the volume fraction of the target material from the density.
    const auto densityUnit = static_cast<std::uint16_t>(Int(Var::units_density));
    const double rhoC = units::ToBase(Real(Var::carrier_density), densityUnit).value_or(998.2);
    const double rhoT = units::ToBase(Real(Var::target_density), densityUnit).value_or(1500);
    // The target's volume fraction, linear between the two densities and held within 0 to 1: with
    // 998.2, 1500 and a measured 1249.1 it is 0.5, and the mass fraction w is 0.5 * 1500 / 1249.1,
    // about 0.60.
    const double phi = rhoT != rhoC ? std::clamp((rho - rhoC) / (rhoT - rhoC), 0.0, 1.0) : 0.0;
    const double w = rho > 0 ? phi * rhoT / rho : 0.0;  // mass fraction

    setIn(Var::mass_flow, mass, Var::units_massflow);
    setIn(Var::volume_flow, mass / rho, Var::units_vol_flow);
    setIn(Var::std_volume_flow, mass / rhoStd, Var::units_std_vol_flow);
    setIn(Var::density, rho, Var::units_density);
    setIn(Var::temperature, process_.temperature(), Var::units_temperature);
    const std::int64_t densityCalculation = Int(Var::density_calculation);
    const bool volumeParts = densityCalculation == 2;
    setIn(Var::target_flow, volumeParts ? phi * mass / rho : w * mass, Var::units_carrier_target_flow);
    setIn(Var::carrier_flow, volumeParts ? (1 - phi) * mass / rho : (1 - w) * mass, Var::units_carrier_target_flow);
    // density_calculation 1 reports the mass percent, 2 the volume percent, anything else the
    // standard density in its unit.
    switch (densityCalculation) {
        case 1: Set(Var::calc_density, 100 * w); break;
        case 2: Set(Var::calc_density, 100 * phi); break;
        default: setIn(Var::calc_density, rhoStd, Var::units_calc_density); break;
    }
    // The outputs come last because they read the primary variable written above.
    UpdateTotalizers();
    UpdateOutputs(dt);
}

void Device::UpdateTotalizers() {
    const Process::Integrals& s = process_.integrals();
    const double rhoStd = Process::WaterDensity(15.0);
    const double rho = process_.density();
    const auto densityUnit = static_cast<std::uint16_t>(Int(Var::units_density));
    const double rhoC = units::ToBase(Real(Var::carrier_density), densityUnit).value_or(998.2);
    const double rhoT = units::ToBase(Real(Var::target_density), densityUnit).value_or(1500);
    const double phi = rhoT != rhoC ? std::clamp((rho - rhoC) / (rhoT - rhoC), 0.0, 1.0) : 0.0;
    const double w = rho > 0 ? phi * rhoT / rho : 0.0;
    // A reversed direction swaps forward and reverse integrals, matching the sign Refresh applies.
    const bool reverse = Int(Var::flow_direction) == 1;
    const double massF = reverse ? s.massReverse : s.massForward, massR = reverse ? s.massForward : s.massReverse;
    const double volF = reverse ? s.volumeReverse : s.volumeForward, volR = reverse ? s.volumeForward : s.volumeReverse;
    auto integral = [&](Assignment a) {
        // +1 forward only, -1 reverse only, 0 forward minus reverse.
        auto pick = [&](double f, double r) { return a.sign > 0 ? f : a.sign < 0 ? r : f - r; };
        switch (a.sum) {
            case Sum::Mass: return pick(massF, massR);
            case Sum::Volume: return pick(volF, volR);
            case Sum::StdVolume: return pick(massF, massR) / rhoStd;
            case Sum::Target: return w * pick(massF, massR);
            case Sum::Carrier: return (1 - w) * pick(massF, massR);
            case Sum::None: break;
        }
        return 0.0;
    };
    for (std::size_t n = 0; n < 2; ++n) {
        Totalizer& t = totals_[n];
        const std::int64_t assign = Int(Nth(Var::assign_totalizer_1, n));
        const Assignment a = AssignmentOf(assign);
        // A new assignment, or the -1 of a reset, restarts at zero: the mark takes the integral
        // now.
        if (assign != t.assign) t = {assign, 0.0, integral(a)};  // a new assignment starts from zero
        // What the totalizer held at its restart plus what has flowed since, in base units.
        const double base = t.offset + integral(a) - t.mark;
        const auto unit = static_cast<std::uint16_t>(Int(Nth(Var::units_totalizer_1, n)));
        double value = units::FromBase(base, unit).value_or(base);
        // The display holds seven digits before the point; whole overflows are counted apart.
        const double overflow = std::trunc(value / 1e7);
        value -= overflow * 1e7;
        Set(Nth(Var::totalizer_1, n), value);
        SetInt(Nth(Var::totalizer_1_overflow, n), static_cast<std::int64_t>(overflow));
    }
}

void Device::ResetTotalizers(std::int64_t which) {
    // Brings both up to date first, then restarts the selected ones at the current integral: bit 1
    // is totalizer 1, bit 2 totalizer 2, 3 both.
    UpdateTotalizers();
    for (int n = 1; n <= 2; ++n) {
        if (!(which & n)) continue;
        Totalizer& t = totals_[static_cast<std::size_t>(n - 1)];
        t.assign = -1;  // starts from zero at the next update
    }
    UpdateTotalizers();
}

void Device::UpdateOutputs(double dt) {
    const auto [pv, pvUnit] = PrimaryPlaces();
    const double value = Real(pv);
    const std::uint16_t unit = static_cast<std::uint16_t>(Int(pvUnit));
    // Damping: a first-order lag with the time constant timeconst1.
    const double tau = units::ToBase(Real(Var::timeconst1), static_cast<std::uint16_t>(Int(Var::units_time))).value_or(1.0);
    // The first value, or a time constant of zero or less, is taken undamped.
    if (!dampedValid_ || tau <= 0) {
        damped_ = value;
        dampedValid_ = true;
    } else {
        // After a time constant, about 63% of the gap is closed: tau 1 s and dt 1 s moves damped_
        // by 1 - e^-1.
        damped_ += (value - damped_) * (1 - std::exp(-dt / tau));
    }
    const double lrv = Real(Var::zero_scale_value_1);
    // active_range_1 1 selects the second full-scale value.
    const double urv = Int(Var::active_range_1) == 1 ? Real(Var::full_scale_value_1_2) : Real(Var::full_scale_value_1_1);
    // Equal range ends give 0 instead of dividing by zero; with 0 to 10000 a damped 2500 is 25%, 8
    // mA.
    double percent = urv != lrv ? 100 * (damped_ - lrv) / (urv - lrv) : 0;
    // Square root: 25% becomes 50%; zero and negative percents become 0.
    if (Int(Var::transfer_function) == 1) percent = percent > 0 ? 100 * std::sqrt(percent / 100) : 0;
    Set(Var::flow_percent_range, percent);

    // Sensor limits of the primary variable (command 14) decide "out of limits".
    const double base = units::ToBase(value, unit).value_or(value);
    pvOutOfLimits_ = false;
    // Only a mass-flow primary variable can be out of limits, above 5 kg/s either way.
    if (pv == Var::mass_flow) {
        const double nominal = 18000.0 / 3600;  // kg/s of a 25 mm sensor
        pvOutOfLimits_ = std::abs(base) > nominal;
    }

    std::uint8_t faultStatus = 0;
    bool saturate = false;
    for (const auto& name : options_.faults) {
        const Fault& f = FindFault(name);
        faultStatus |= f.deviceStatus;
        saturate = saturate || f.saturate;
    }
    // With range 1 the output reaches 25 mA, else 20.5; below 3.8 mA it saturates. 110% gives 21.6
    // mA, saturated and held at 20.5.
    const double low = 3.8, high = Int(Var::current_range_1) == 1 ? 25.0 : 20.5;
    double set = 4 + 16 * percent / 100;
    saturated_ = saturate || set < low || set > high;
    set = std::clamp(saturate ? high : set, low, high);
    // After the clamping, so failsafe 3.6 and 22 mA lie outside the range; mode 2 holds the last
    // output, other modes keep the computed one.
    if (faultStatus & kMalfunction) {
        switch (Int(Var::failsafe_mode_1)) {
            case 0: set = 3.6; break;
            case 1: set = 22.0; break;
            case 2: set = Real(Var::actual_current_1); break;
            default: break;
        }
    }
    // Indexed by simulation code; an entry of 0 simulates nothing. Codes 2, 3, 5, 6 and 8 drive 2,
    // 4, 12, 20 and 25 mA.
    static constexpr double kSimulated[] = {0, 0, 2, 4, 0, 12, 20, 0, 25};
    const std::int64_t simulation = Int(Var::simulation_current_1);
    if (simulation > 0 && simulation < 9 && kSimulated[simulation] > 0) set = kSimulated[simulation];
    // The fixed current overrides simulation and failsafe; a polling address other than 0
    // overrides everything.
    if (fixedCurrent_) set = fixedValue_;
    const bool multidrop = Int(Var::polling_address) != 0;
    if (multidrop) set = 4.0;  // multidrop: the loop carries no signal
    if (fixedCurrent_ || multidrop) saturated_ = false;
    // The trim applies to every set-point, fixed ones included, so actual_current_1 reads what a
    // host would measure.
    Set(Var::actual_current_1, trimOffset_ + trimGain_ * set);
    // A fixed 12 mA reports 50%.
    if (fixedCurrent_) Set(Var::flow_percent_range, 100 * (fixedValue_ - 4) / 16);

    // The range unit command 15 reports.
    if (Present(Var::units_code)) SetInt(Var::units_code, units::ToHart(static_cast<std::uint16_t>(Int(Var::units_scale_1))));

    // Command 48: the simulated conditions and the saturated output.
    std::array<std::uint8_t, 9> bytes{};
    for (const auto& name : options_.faults) {
        const Fault& f = FindFault(name);
        bytes[static_cast<std::size_t>(f.statusByte)] |= f.bit;
    }
    if (saturated_) bytes[7] |= 0x01;
    if (fixedCurrent_ || simulation > 0) bytes[8] |= 0x20;
    for (std::size_t i = 0; i < bytes.size(); ++i) SetInt(Nth(Var::xmtr_specific_status_0, i), bytes[i]);
}

void Device::AfterWrite(const std::vector<Value>& unitsBefore, const std::vector<std::string>& written) {
    // Units first, so the reset and the refresh work in the new units.
    SyncUnits(unitsBefore, written);
    if (const std::int64_t which = Int("reset_totalizers"); which != 0) {
        ResetTotalizers(which);
        SetInt("reset_totalizers", 0);  // the selection returns to "cancel"
    }
    Refresh();
}

// Zero trim: measured 4.1 moves the offset by -0.1. Span trim: measured 20.16 takes 0.01 off the
// gain and adds 0.04 to the offset, so 4 mA stays 4.0 while 20 reads 19.84 before any current
// trim.
void Device::Trim(bool zero, double measured) {
    // The host measured `measured` where the device meant 4 (or 20) mA: the output moves
    // by the difference, keeping the other end where it is.
    const double target = zero ? 4.0 : 20.0;
    const double error = measured - target;
    if (zero) {
        trimOffset_ -= error;
    } else {
        const double dGain = error / 16;
        trimGain_ -= dGain;
        trimOffset_ += 4 * dGain;
    }
}

std::uint8_t Device::StatusFor(bool primaryMaster) {
    // Each master has its own configuration-changed flag.
    std::uint8_t s = configChanged_[primaryMaster ? 1 : 0] ? kConfigChanged : 0;
    if (fixedCurrent_) s |= kLoopCurrentFixed;
    if (saturated_) s |= kLoopCurrentSaturated;
    if (pvOutOfLimits_) s |= kPvOutOfLimits;
    bool more = false;
    // Any simulated condition sets more status; otherwise any non-zero command-48 byte, as
    // UpdateOutputs last stored them, does.
    for (const auto& name : options_.faults) {
        const Fault& f = FindFault(name);
        s |= f.deviceStatus;
        more = true;
    }
    for (std::size_t i = 0; i < 9 && !more; ++i) more = Int(Nth(Var::xmtr_specific_status_0, i)) != 0;
    if (more) s |= kMoreStatus;
    return s;
}

}  // namespace ddsim
