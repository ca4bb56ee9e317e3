// The universal commands the description does not declare, answered from the same
// variables the description's commands carry: the primary variable is the one the
// current output shows (assign_iout_1), the secondary and tertiary the other two of
// mass flow, density and temperature, the quaternary the volume flow; and command 105,
// the burst mode and burst command that commands 108 and 109 wrote.
#include <cmath>
#include <map>
#include <span>
#include <string>

#include "hart/universal.h"
#include "hart/values.h"
#include "tools/ddsim/device.h"
#include "tools/online/units.h"

namespace ddsim {

namespace {

// Sensor limits and minimum span of each dynamic variable, in base units.
struct Limits {
    double lower, upper, span;
};
Limits SensorLimits(const std::string& variable) {
    if (variable == "density") return {0, 5000, 100};
    if (variable == "temperature") return {-50, 200, 10};
    return {-18000.0 / 3600, 18000.0 / 3600, 180.0 / 3600};  // kg/s of a 25 mm sensor
}

}  // namespace

const char* Device::UnitVariableOf(const std::string& variable) {
    static const std::map<std::string, const char*> units = {
        {"mass_flow", "units_massflow"}, {"density", "units_density"},
        {"temperature", "units_temperature"}, {"volume_flow", "units_vol_flow"},
    };
    auto it = units.find(variable);
    return it != units.end() ? it->second : "units_massflow";
}

std::optional<hart::Bytes> Device::Universal(int command) {
    const auto layout = hart::universal::ReplyLayout(command);
    if (!layout || command == 2) return std::nullopt;  // 2 is the description's own
    namespace u = hart::universal;
    const std::string pv = PrimaryVariable();
    std::vector<std::string> dynamic = {pv};
    for (const char* v : {"mass_flow", "density", "temperature"}) {
        if (v != pv) dynamic.push_back(v);
    }
    dynamic.push_back("volume_flow");
    std::map<std::string_view, hart::Value> values;
    auto put = [&](std::string_view unitRole, std::string_view valueRole, const std::string& variable) {
        values[unitRole] = std::int64_t{units::ToHart(static_cast<std::uint16_t>(Int(UnitVariableOf(variable))))};
        values[valueRole] = Real(variable);
    };
    put(u::kPvUnit, u::kPv, dynamic[0]);
    put(u::kSvUnit, u::kSv, dynamic[1]);
    put(u::kTvUnit, u::kTv, dynamic[2]);
    put(u::kQvUnit, u::kQv, dynamic[3]);
    values[u::kLoopCurrent] = Real("actual_current_1");
    values[u::kPercentOfRange] = Real("flow_percent_range");
    const Limits limits = SensorLimits(pv);
    const auto unit = static_cast<std::uint16_t>(Int(UnitVariableOf(pv)));
    auto in = [&](double base) { return units::FromBase(base, unit).value_or(base); };
    values[u::kSensorSerial] = Int("flow_sensor_serial_number");
    values[u::kSensorUnit] = std::int64_t{units::ToHart(unit)};
    values[u::kUpperSensorLimit] = in(limits.upper);
    values[u::kLowerSensorLimit] = in(limits.lower);
    // A span is a difference: no offset.
    const units::Unit* info = units::Find(unit);
    values[u::kMinimumSpan] = info ? limits.span / info->factor : limits.span;
    values[u::kBurstMode] = Int("burst_mode_select");
    values[u::kBurstCommand] = Int("burst_command_number");
    values["response_code"] = std::int64_t{0};
    values["device_status"] = std::int64_t{0};
    hart::Bytes out = hart::EncodeFields(*layout, [&](const hart::Field& f) -> std::optional<hart::Value> {
        auto it = values.find(f.variable);
        if (it == values.end()) return std::nullopt;
        return it->second;
    });
    return hart::Bytes(out.begin() + 2, out.end());  // the caller adds code and status
}

std::uint8_t Device::WriteUnresolved(int command, const hart::Bytes& data) {
    if (command == 34) {
        if (data.size() < 4) return 5;
        const double seconds = hart::GetFloat(std::span(data).first(4));
        if (std::isnan(seconds) || seconds > 100) return 3;
        if (seconds < 0) return 4;
        std::uint8_t code = 0;
        double damping = seconds;
        if (damping < 0.01) {
            damping = 0.01;
            code = 8;  // set to the nearest possible value
        }
        const auto unit = static_cast<std::uint16_t>(Int("units_time"));
        Set("timeconst1", units::FromBase(damping, unit).value_or(damping));
        return code;
    }
    if (command == 35) {
        if (data.size() < 9) return 5;
        const std::uint16_t given = units::FromHart(data[0]);
        const auto scale = static_cast<std::uint16_t>(Int("units_scale_1"));
        const auto urv = units::Convert(hart::GetFloat(std::span(data).subspan(1, 4)), given, scale);
        const auto lrv = units::Convert(hart::GetFloat(std::span(data).subspan(5, 4)), given, scale);
        if (!urv || !lrv || std::isnan(*urv) || std::isnan(*lrv)) return 2;  // a unit of another quantity
        const Limits limits = SensorLimits(PrimaryVariable());
        const double upper = units::FromBase(limits.upper, scale).value_or(limits.upper);
        const double lower = units::FromBase(limits.lower, scale).value_or(limits.lower);
        const bool urvHigh = *urv > upper, urvLow = *urv < lower, lrvHigh = *lrv > upper, lrvLow = *lrv < lower;
        if ((urvHigh || urvLow) && (lrvHigh || lrvLow)) return 13;
        if (lrvHigh) return 9;
        if (lrvLow) return 10;
        if (urvHigh) return 11;
        if (urvLow) return 12;
        Set("zero_scale_value_1", *lrv);
        Set(Int("active_range_1") == 1 ? "full_scale_value_1_2" : "full_scale_value_1_1", *urv);
        const units::Unit* info = units::Find(scale);
        const double span = info ? limits.span / info->factor : limits.span;
        return std::abs(*urv - *lrv) < span ? 14 : 0;
    }
    return 0;
}

}  // namespace ddsim
