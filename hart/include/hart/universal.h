#pragma once
// The universal commands every HART 5 device answers, with the reply layouts of those a
// device description may leave out (1, 3 and 14), and of the common-practice command 105
// (read burst mode configuration), which a description that only writes burst mode leaves
// out too: of its reply the two bytes every revision of it begins with, burst mode (0 off,
// 1 on) and the burst command. Their fields are named by role: a host decodes them without
// the description, a device fills them from its variables.
#include <optional>
#include <string_view>

#include "hart/layout.h"

namespace hart::universal {

// Universal commands of HART revision 5: 0-3, 6, 11-19.
bool IsUniversal(int command);

// Field roles of the reply layouts (after "response_code" and "device_status").
inline constexpr std::string_view kLoopCurrent = "loop_current";        // mA
inline constexpr std::string_view kPercentOfRange = "percent_of_range";  // %
inline constexpr std::string_view kPvUnit = "pv_unit", kPv = "pv";
inline constexpr std::string_view kSvUnit = "sv_unit", kSv = "sv";
inline constexpr std::string_view kTvUnit = "tv_unit", kTv = "tv";
inline constexpr std::string_view kQvUnit = "qv_unit", kQv = "qv";
inline constexpr std::string_view kSensorSerial = "sensor_serial_number";
inline constexpr std::string_view kSensorUnit = "sensor_limits_unit";
inline constexpr std::string_view kUpperSensorLimit = "upper_sensor_limit";
inline constexpr std::string_view kLowerSensorLimit = "lower_sensor_limit";
inline constexpr std::string_view kMinimumSpan = "minimum_span";
inline constexpr std::string_view kBurstMode = "burst_mode";        // 0 off, 1 on
inline constexpr std::string_view kBurstCommand = "burst_command";  // the command a burst message answers
// Read burst mode configuration (common practice).
inline constexpr int kReadBurstConfiguration = 105;

// The reply layout of command 1 (primary variable), 2 (loop current and percent of
// range), 3 (loop current and dynamic variables), 14 (primary variable sensor
// information) or 105 (burst mode and burst command), response code and device status
// first; nullopt for other commands.
std::optional<Layout> ReplyLayout(int command);

// The role of a field a universal layout names, in words ("PV unit", "loop current").
std::string_view RoleText(std::string_view role);

}  // namespace hart::universal
