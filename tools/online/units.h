#pragma once
// Engineering units: the HART unit codes the description uses,
// each with its quantity and its conversion to the quantity's base unit.
//
// The description keeps a unit in two bytes: the HART unit code in the high byte (low
// byte 0), or the manufacturer-specific code 240 (0xF0) in the high byte and the
// meter's own unit number in the low byte. Base units: kg/s, m3/s, kg, m3, kg/m3, °C,
// s, mA, Hz, percent.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ddonline::units {

enum class Quantity { MassFlow, VolumeFlow, Mass, Volume, Density, Temperature, Time, Current, Frequency, Ratio };

struct Unit {
    std::uint16_t code;      // two-byte form, as the description's unit variables hold it
    std::string_view symbol;
    Quantity quantity;
    double factor;           // base = value * factor + offset
    double offset = 0;
};

// The unit of a two-byte code; nullptr when the table has none.
const Unit* Find(std::uint16_t code);
// The two-byte form of a one-byte HART unit code.
constexpr std::uint16_t FromHart(std::uint8_t code) { return static_cast<std::uint16_t>(code << 8); }
// The one-byte HART unit code carried by universal commands (240 for the meter's own units).
constexpr std::uint8_t ToHart(std::uint16_t code) { return static_cast<std::uint8_t>(code >> 8); }

// A value in `code` from one in the base unit, and back; nullopt when the code is unknown.
std::optional<double> FromBase(double base, std::uint16_t code);
std::optional<double> ToBase(double value, std::uint16_t code);
// A value from one unit into another of the same quantity; nullopt when either is
// unknown or the quantities differ.
std::optional<double> Convert(double value, std::uint16_t from, std::uint16_t to);

// Often used codes of the defaults.
inline constexpr std::uint16_t kKgPerHour = FromHart(75);
inline constexpr std::uint16_t kKilogram = FromHart(61);
inline constexpr std::uint16_t kCubicMetrePerHour = FromHart(19);
inline constexpr std::uint16_t kCubicMetre = FromHart(43);
inline constexpr std::uint16_t kKgPerCubicMetre = FromHart(92);
inline constexpr std::uint16_t kCelsius = FromHart(32);
inline constexpr std::uint16_t kSecond = FromHart(51);
inline constexpr std::uint16_t kMilliampere = FromHart(39);

}  // namespace ddonline::units
