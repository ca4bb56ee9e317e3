// Layouts of universal commands.
#include "hart/universal.h"

namespace hart::universal {

namespace {
// Copies role into the field's variable name, so the Field owns its text and the caller's view may
// end after the call.
Field Of(std::string_view role, FieldType type, int size) {
    Field f;
    f.variable = std::string(role);
    f.type = type;
    f.size = size;
    return f;
}
// Unit and Real fix the two shapes that the layouts repeat: one enumerated byte for a unit code
// and a four-byte float for a value.
Field Unit(std::string_view role) { return Of(role, FieldType::Enumerated, 1); }
Field Real(std::string_view role) { return Of(role, FieldType::Float, 4); }
}  // namespace

// True for 0..3, 6 and 11..19; ReplyLayout knows only some of these, so a universal command can
// still have no layout.
bool IsUniversal(int command) { return (command >= 0 && command <= 3) || command == 6 || (command >= 11 && command <= 19); }

// Every layout starts with the one-byte response code and device status, then the command's fields
// in reply order; command 1 sums to 7 bytes and command 3 to 26 (2 + 4 + four unit/value pairs of
// 5 bytes each).
std::optional<Layout> ReplyLayout(int command) {
    Layout l;
    l.fields = {Of("response_code", FieldType::Enumerated, 1), Of("device_status", FieldType::BitEnumerated, 1)};
    auto add = [&](std::initializer_list<Field> fields) { l.fields.insert(l.fields.end(), fields); };
    switch (command) {
        case 1: add({Unit(kPvUnit), Real(kPv)}); break;
        case 2: add({Real(kLoopCurrent), Real(kPercentOfRange)}); break;
        case 3:
            add({Real(kLoopCurrent), Unit(kPvUnit), Real(kPv), Unit(kSvUnit), Real(kSv), Unit(kTvUnit), Real(kTv),
                 Unit(kQvUnit), Real(kQv)});
            break;
        case 14:
            add({Of(kSensorSerial, FieldType::Unsigned, 3), Unit(kSensorUnit), Real(kUpperSensorLimit),
                 Real(kLowerSensorLimit), Real(kMinimumSpan)});
            break;
        case kReadBurstConfiguration:
            add({Of(kBurstMode, FieldType::Enumerated, 1), Of(kBurstCommand, FieldType::Unsigned, 1)});
            break;
        // Commands without a case give nullopt, not the two-field header alone.
        default: return std::nullopt;
    }
    return l;
}

// Linear search of a small static table; an unknown role comes back unchanged, so the result may
// then point into the caller's string and must not outlive it.
std::string_view RoleText(std::string_view role) {
    struct Text {
        std::string_view role, text;
    };
    static constexpr Text kTexts[] = {
        {kLoopCurrent, "loop current"}, {kPercentOfRange, "percent of range"},
        {kPvUnit, "PV unit"},           {kPv, "PV"},
        {kSvUnit, "SV unit"},           {kSv, "SV"},
        {kTvUnit, "TV unit"},           {kTv, "TV"},
        {kQvUnit, "QV unit"},           {kQv, "QV"},
        {kSensorSerial, "sensor serial number"}, {kSensorUnit, "sensor limits unit"},
        {kUpperSensorLimit, "upper sensor limit"}, {kLowerSensorLimit, "lower sensor limit"},
        {kMinimumSpan, "minimum span"},
        {kBurstMode, "burst mode"}, {kBurstCommand, "burst command"},
    };
    for (const auto& t : kTexts) {
        if (t.role == role) return t.text;
    }
    return role;
}

}  // namespace hart::universal
