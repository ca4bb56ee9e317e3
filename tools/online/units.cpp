// The unit table: HART unit codes (high byte) and the meter's own units (0xF0, number).
#include "tools/online/units.h"

#include <algorithm>
#include <array>

namespace ddonline::units {

namespace {

// Puts a one-byte HART code in the high byte with a zero low byte, so H(75) is 0x4B00; the table's
// codes use this two-byte form.
constexpr std::uint16_t H(std::uint8_t code) { return FromHart(code); }
// A unit of the meter's own: 0xF0 in the high byte and its number in the low byte, so Own(0x13) is
// 0xF013.
constexpr std::uint16_t Own(std::uint8_t number) { return static_cast<std::uint16_t>(0xF000 | number); }

// Exact definitions of the customary units.
constexpr double kLb = 0.45359237;                // kg
// Each customary unit is derived from its exact definition, so the rows below stay consistent with
// one another.
constexpr double kShortTon = 2000 * kLb;          // kg
constexpr double kLongTon = 2240 * kLb;           // kg
constexpr double kOunce = kLb / 16;               // kg
constexpr double kUsGal = 3.785411784e-3;         // m3
constexpr double kImpGal = 4.54609e-3;            // m3
constexpr double kFt3 = 0.028316846592;           // m3
constexpr double kIn3 = 1.6387064e-5;             // m3
// The oil barrel is 42 US gallons; the other barrel sizes are written out in their own rows
// further down.
constexpr double kOilBbl = 42 * kUsGal;           // m3
constexpr double kLitre = 1e-3;                   // m3
// Seconds per minute, hour and day; a per-minute or per-hour flow divides its volume or mass
// factor by one of these.
constexpr double kMin = 60, kHour = 3600, kDay = 86400;
constexpr double kWater4C = 999.972;              // kg/m3, the reference of relative densities
constexpr double kWater15C = 999.102, kWater20C = 998.207, kWater60F = 999.016, kWater68F = 998.204;

using Q = Quantity;

// Each row is code, symbol, quantity, factor to the base unit and an optional offset, with base =
// value * factor + offset. Symbols repeat (several "bbl/min", "mgd", "gpd"), so only the code
// identifies a unit. Normal and standard volumes share the plain volume factors. The order of rows
// does not matter, because lookups go through kSorted and kIndex.
constexpr Unit kUnits[] = {
    // Mass flow (kg/s).
    {H(70), "g/s", Q::MassFlow, 1e-3},
    {H(71), "g/min", Q::MassFlow, 1e-3 / kMin},
    {H(72), "g/h", Q::MassFlow, 1e-3 / kHour},
    {H(73), "kg/s", Q::MassFlow, 1},
    {H(74), "kg/min", Q::MassFlow, 1 / kMin},
    {H(75), "kg/h", Q::MassFlow, 1 / kHour},
    {H(76), "kg/d", Q::MassFlow, 1 / kDay},
    {H(77), "t/min", Q::MassFlow, 1000 / kMin},
    {H(78), "t/h", Q::MassFlow, 1000 / kHour},
    {H(79), "t/d", Q::MassFlow, 1000 / kDay},
    {H(80), "lb/s", Q::MassFlow, kLb},
    {H(81), "lb/min", Q::MassFlow, kLb / kMin},
    {H(82), "lb/h", Q::MassFlow, kLb / kHour},
    {H(83), "lb/d", Q::MassFlow, kLb / kDay},
    {H(84), "ston/min", Q::MassFlow, kShortTon / kMin},
    {H(85), "ston/h", Q::MassFlow, kShortTon / kHour},
    {H(86), "ston/d", Q::MassFlow, kShortTon / kDay},
    {H(87), "lton/h", Q::MassFlow, kLongTon / kHour},
    {H(88), "lton/d", Q::MassFlow, kLongTon / kDay},
    // Volume flow (m3/s); normal and standard volumes count as volumes.
    {H(15), "ft3/min", Q::VolumeFlow, kFt3 / kMin},
    {H(16), "gal/min", Q::VolumeFlow, kUsGal / kMin},
    {H(17), "l/min", Q::VolumeFlow, kLitre / kMin},
    {H(18), "impgal/min", Q::VolumeFlow, kImpGal / kMin},
    {H(19), "m3/h", Q::VolumeFlow, 1 / kHour},
    {H(22), "gal/s", Q::VolumeFlow, kUsGal},
    {H(23), "Mgal/d", Q::VolumeFlow, 1e6 * kUsGal / kDay},
    {H(24), "l/s", Q::VolumeFlow, kLitre},
    {H(25), "Ml/d", Q::VolumeFlow, 1e6 * kLitre / kDay},
    {H(26), "ft3/s", Q::VolumeFlow, kFt3},
    {H(27), "ft3/d", Q::VolumeFlow, kFt3 / kDay},
    {H(28), "m3/s", Q::VolumeFlow, 1},
    {H(29), "m3/d", Q::VolumeFlow, 1 / kDay},
    {H(30), "impgal/h", Q::VolumeFlow, kImpGal / kHour},
    {H(31), "impgal/d", Q::VolumeFlow, kImpGal / kDay},
    {H(121), "Nm3/h", Q::VolumeFlow, 1 / kHour},
    {H(122), "Nl/h", Q::VolumeFlow, kLitre / kHour},
    {H(123), "scf/min", Q::VolumeFlow, kFt3 / kMin},
    {H(130), "ft3/h", Q::VolumeFlow, kFt3 / kHour},
    {H(131), "m3/min", Q::VolumeFlow, 1 / kMin},
    {H(132), "bbl/s", Q::VolumeFlow, kOilBbl},
    {H(133), "bbl/min", Q::VolumeFlow, kOilBbl / kMin},
    {H(134), "bbl/h", Q::VolumeFlow, kOilBbl / kHour},
    {H(135), "bbl/d", Q::VolumeFlow, kOilBbl / kDay},
    {H(136), "gal/h", Q::VolumeFlow, kUsGal / kHour},
    {H(137), "impgal/s", Q::VolumeFlow, kImpGal},
    {H(138), "l/h", Q::VolumeFlow, kLitre / kHour},
    {H(235), "gal/d", Q::VolumeFlow, kUsGal / kDay},
    // Mass (kg).
    {H(60), "g", Q::Mass, 1e-3},
    {H(61), "kg", Q::Mass, 1},
    {H(62), "t", Q::Mass, 1000},
    {H(63), "lb", Q::Mass, kLb},
    {H(64), "ston", Q::Mass, kShortTon},
    {H(65), "lton", Q::Mass, kLongTon},
    {H(125), "oz", Q::Mass, kOunce},
    // Volume (m3).
    {H(40), "gal", Q::Volume, kUsGal},
    {H(41), "l", Q::Volume, kLitre},
    {H(42), "impgal", Q::Volume, kImpGal},
    {H(43), "m3", Q::Volume, 1},
    {H(46), "bbl", Q::Volume, kOilBbl},
    {H(111), "yd3", Q::Volume, 27 * kFt3},
    {H(112), "ft3", Q::Volume, kFt3},
    {H(113), "in3", Q::Volume, kIn3},
    {H(124), "bbl liq", Q::Volume, 31.5 * kUsGal},
    {H(166), "Nm3", Q::Volume, 1},
    {H(167), "Nl", Q::Volume, kLitre},
    {H(168), "scf", Q::Volume, kFt3},
    {H(236), "hl", Q::Volume, 100 * kLitre},
    // Density (kg/m3).
    {H(90), "SGU", Q::Density, kWater60F},
    {H(91), "g/cm3", Q::Density, 1000},
    {H(92), "kg/m3", Q::Density, 1},
    {H(93), "lb/gal", Q::Density, kLb / kUsGal},
    {H(94), "lb/ft3", Q::Density, kLb / kFt3},
    {H(95), "g/ml", Q::Density, 1000},
    {H(96), "kg/l", Q::Density, 1000},
    {H(97), "g/l", Q::Density, 1},
    {H(98), "lb/in3", Q::Density, kLb / kIn3},
    {H(99), "ston/yd3", Q::Density, kShortTon / (27 * kFt3)},
    // Temperature (°C).
    {H(32), "°C", Q::Temperature, 1},
    {H(33), "°F", Q::Temperature, 5.0 / 9, -32 * 5.0 / 9},
    {H(34), "°R", Q::Temperature, 5.0 / 9, -273.15},
    {H(35), "K", Q::Temperature, 1, -273.15},
    // Time (s), current (mA), frequency (Hz), ratio (percent).
    {H(50), "min", Q::Time, kMin},
    {H(51), "s", Q::Time, 1},
    {H(52), "h", Q::Time, kHour},
    {H(53), "d", Q::Time, kDay},
    {H(39), "mA", Q::Current, 1},
    {H(38), "Hz", Q::Frequency, 1},
    {H(57), "%", Q::Ratio, 1},

    // The meter's own units (0xF0 and a number).
    {Own(0x01), "dm3/min", Q::VolumeFlow, kLitre / kMin},
    {Own(0x02), "Nl/min", Q::VolumeFlow, kLitre / kMin},
    {Own(0x03), "gpm", Q::VolumeFlow, kImpGal / kMin},
    {Own(0x04), "dm3/s", Q::VolumeFlow, kLitre},
    {Own(0x05), "Nl/s", Q::VolumeFlow, kLitre},
    {Own(0x06), "Nm3/s", Q::VolumeFlow, 1},
    {Own(0x07), "gph", Q::VolumeFlow, kImpGal / kHour},
    {Own(0x08), "gpd", Q::VolumeFlow, kImpGal / kDay},
    {Own(0x09), "mA", Q::Current, 1},
    {Own(0x0A), "dm3", Q::Volume, kLitre},
    {Own(0x0F), "ms", Q::Time, 1e-3},
    {Own(0x10), "cm3", Q::Volume, 1e-6},
    {Own(0x11), "g/cc", Q::Density, 1000},
    {Own(0x12), "kg/Nm3", Q::Density, 1},
    {Own(0x13), "kg/dm3", Q::Density, 1000},
    {Own(0x14), "kg/Nl", Q::Density, 1000},
    {Own(0x17), "scm", Q::Volume, 1},
    {Own(0x18), "scf", Q::Volume, kFt3},
    {Own(0x19), "SD 4 °C", Q::Density, kWater4C},
    {Own(0x1A), "SD 15 °C", Q::Density, kWater15C},
    {Own(0x23), "Nl/d", Q::VolumeFlow, kLitre / kDay},
    {Own(0x24), "Nm3/min", Q::VolumeFlow, 1 / kMin},
    {Own(0x25), "dm3/h", Q::VolumeFlow, kLitre / kHour},
    {Own(0x26), "cm3/min", Q::VolumeFlow, 1e-6 / kMin},
    {Own(0x27), "cm3/h", Q::VolumeFlow, 1e-6 / kHour},
    {Own(0x28), "hl/min", Q::VolumeFlow, 0.1 / kMin},
    {Own(0x29), "hl/h", Q::VolumeFlow, 0.1 / kHour},
    {Own(0x2A), "cc/min", Q::VolumeFlow, 1e-6 / kMin},
    {Own(0x2B), "cc/h", Q::VolumeFlow, 1e-6 / kHour},
    {Own(0x2C), "gal/d", Q::VolumeFlow, kImpGal / kDay},
    {Own(0x2D), "gpd", Q::VolumeFlow, kUsGal / kDay},
    {Own(0x2E), "mgd", Q::VolumeFlow, 1e6 * kUsGal / kDay},
    {Own(0x2F), "mgd", Q::VolumeFlow, 1e6 * kImpGal / kDay},
    {Own(0x30), "hl", Q::Volume, 0.1},
    {Own(0x31), "cc", Q::Volume, 1e-6},
    {Own(0x32), "SD 20 °C", Q::Density, kWater20C},
    {Own(0x33), "SG 59 °F", Q::Density, kWater15C},
    {Own(0x34), "SG 60 °F", Q::Density, kWater60F},
    {Own(0x35), "SG 68 °F", Q::Density, kWater68F},
    {Own(0x36), "SG 4 °C", Q::Density, kWater4C},
    {Own(0x37), "SG 15 °C", Q::Density, kWater15C},
    {Own(0x38), "SG 20 °C", Q::Density, kWater20C},
    // Barrels of the other definitions (31, 31.5, 55 US gallons; 36, 42 imperial gallons).
    {Own(0x39), "bbl/min", Q::VolumeFlow, 31 * kUsGal / kMin},
    {Own(0x3A), "bbl/min", Q::VolumeFlow, 31.5 * kUsGal / kMin},
    {Own(0x3B), "bbl/min", Q::VolumeFlow, 55 * kUsGal / kMin},
    {Own(0x3C), "bbl/min", Q::VolumeFlow, 36 * kImpGal / kMin},
    {Own(0x3D), "bbl/min", Q::VolumeFlow, 42 * kImpGal / kMin},
    {Own(0x3E), "bbl/h", Q::VolumeFlow, 31 * kUsGal / kHour},
    {Own(0x3F), "bbl/h", Q::VolumeFlow, 31.5 * kUsGal / kHour},
    {Own(0x40), "bbl/h", Q::VolumeFlow, 55 * kUsGal / kHour},
    {Own(0x41), "bbl/h", Q::VolumeFlow, 36 * kImpGal / kHour},
    {Own(0x43), "bbl/d", Q::VolumeFlow, 31 * kUsGal / kDay},
    {Own(0x44), "bbl/d", Q::VolumeFlow, 31.5 * kUsGal / kDay},
    {Own(0x45), "bbl/d", Q::VolumeFlow, 55 * kUsGal / kDay},
    {Own(0x46), "bbl/d", Q::VolumeFlow, 36 * kImpGal / kDay},
    {Own(0x48), "bbl", Q::Volume, 31 * kUsGal},
    {Own(0x49), "bbl", Q::Volume, 31.5 * kUsGal},
    {Own(0x4A), "bbl", Q::Volume, 55 * kUsGal},
    {Own(0x4B), "bbl", Q::Volume, 36 * kImpGal},
    {Own(0x4C), "bbl", Q::Volume, 42 * kImpGal},
    {Own(0x5D), "scm/s", Q::VolumeFlow, 1},
    {Own(0x5E), "scm/min", Q::VolumeFlow, 1 / kMin},
    {Own(0x5F), "scm/h", Q::VolumeFlow, 1 / kHour},
    {Own(0x60), "scm/d", Q::VolumeFlow, 1 / kDay},
    {Own(0x61), "scf/s", Q::VolumeFlow, kFt3},
    {Own(0x62), "scf/min", Q::VolumeFlow, kFt3 / kMin},
    {Own(0x63), "scf/h", Q::VolumeFlow, kFt3 / kHour},
    {Own(0x64), "scf/d", Q::VolumeFlow, kFt3 / kDay},
    {Own(0x67), "lb/gal", Q::Density, kLb / kUsGal},
    {Own(0x68), "lb/gal", Q::Density, kLb / kImpGal},
    {Own(0x69), "lb/bbl", Q::Density, kLb / (31 * kUsGal)},
    {Own(0x6A), "lb/bbl", Q::Density, kLb / (31.5 * kUsGal)},
    {Own(0x6B), "lb/bbl", Q::Density, kLb / (42 * kUsGal)},
    {Own(0x6C), "lb/bbl", Q::Density, kLb / (55 * kUsGal)},
    {Own(0x6D), "lb/bbl", Q::Density, kLb / (36 * kImpGal)},
    {Own(0x6E), "lb/bbl", Q::Density, kLb / (42 * kImpGal)},
    {Own(0x6F), "g/scc", Q::Density, 1000},
    {Own(0x70), "kg/scm", Q::Density, 1},
    {Own(0x71), "lb/scf", Q::Density, kLb / kFt3},
    {Own(0x78), "gpm", Q::VolumeFlow, kUsGal / kMin},
    {Own(0x79), "gph", Q::VolumeFlow, kUsGal / kHour},
};

// A copy of kUnits sorted by code, built at compile time; it is the storage that Find returns
// pointers into.
constexpr auto kSorted = [] {
    std::array<Unit, std::size(kUnits)> a{};
    std::copy(std::begin(kUnits), std::end(kUnits), a.begin());
    std::sort(a.begin(), a.end(), [](const Unit& x, const Unit& y) { return x.code < y.code; });
    return a;
}();

// Fails the build if two rows share a code, because the sort puts equal codes next to each other;
// kIndex and the binary search each assume one unit per code.
static_assert(std::adjacent_find(kSorted.begin(), kSorted.end(), [](const Unit& a, const Unit& b) {
                  return a.code == b.code;
              }) == kSorted.end(),
              "one unit per code");

// Where a code's unit would stand in kIndex: a HART code by its high byte, a unit of the
// meter's own by 256 + its number; -1 for a code of neither form.
constexpr int Slot(std::uint16_t code) {
    // Example: 0x4B00 has high 75 and low 0, giving slot 75. 0xF013 gives 256 + 19 = 275. 0x4B01
    // has a nonzero low byte and no 0xF0 high byte, so it gets -1. Slots stay below 512, which is
    // kIndex's size.
    const int high = code >> 8, low = code & 0xFF;
    if (high == 0xF0) return 256 + low;
    return low == 0 ? high : -1;
}

// The position in kSorted + 1 of the unit of each slot, 0 for none: a look-up per code
// without a search (every answer of the simulator converts a few dozen values).
constexpr auto kIndex = [] {
    // Zero-initialised, so every slot no unit fills reads as 0, meaning no unit.
    std::array<std::uint16_t, 512> index{};
    for (std::size_t i = 0; i < kSorted.size(); ++i) {
        // Stores the position plus one, so that position 0 of kSorted is not confused with the
        // empty marker.
        if (const int slot = Slot(kSorted[i].code); slot >= 0) index[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(i + 1);
    }
    return index;
}();

}  // namespace

// Codes with a slot take one array lookup; any other code falls back to a binary search of kSorted
// by code.
const Unit* Find(std::uint16_t code) {
    if (const int slot = Slot(code); slot >= 0) {
        const std::uint16_t at = kIndex[static_cast<std::size_t>(slot)];
        // A zero entry means the slot's code has no row in the table; otherwise undoing the
        // plus-one gives the element of kSorted.
        return at ? &kSorted[at - 1u] : nullptr;
    }
    // lower_bound yields the first unit whose code is not below `code`; it is a match only if its
    // code is exactly equal.
    auto it = std::lower_bound(kSorted.begin(), kSorted.end(), code, [](const Unit& u, std::uint16_t c) { return u.code < c; });
    return it != kSorted.end() && it->code == code ? &*it : nullptr;
}

// Inverts base = value * factor + offset. Example: 100 °C in °F gives (100 + 17.78) / (5/9) = 212.
// Every factor in the table is nonzero, so the division is defined.
std::optional<double> FromBase(double base, std::uint16_t code) {
    const Unit* u = Find(code);
    if (!u) return std::nullopt;
    return (base - u->offset) / u->factor;
}

// Example: 212 °F gives 212 * 5/9 - 17.78 = 100 °C, and 300 K gives 300 - 273.15 = 26.85 °C.
std::optional<double> ToBase(double value, std::uint16_t code) {
    const Unit* u = Find(code);
    if (!u) return std::nullopt;
    return value * u->factor + u->offset;
}

// Passes through the base unit in one expression, which is ToBase of `from` followed by FromBase
// into `to`.
std::optional<double> Convert(double value, std::uint16_t from, std::uint16_t to) {
    const Unit* a = Find(from);
    const Unit* b = Find(to);
    // Both codes must be known and of the same quantity, so mass is never converted to volume or a
    // flow to a total.
    if (!a || !b || a->quantity != b->quantity) return std::nullopt;
    // The value comes back untouched, with no rounding from multiplying and dividing by the same
    // factor.
    if (from == to) return value;
    // Example: 1 t/h to kg/min is (1 * 1000/3600 + 0 - 0) / (1/60) = 16.67. For 212 °F to K it is
    // (212 * 5/9 - 17.78 + 273.15) / 1 = 373.15.
    return (value * a->factor + a->offset - b->offset) / b->factor;
}

}  // namespace ddonline::units
