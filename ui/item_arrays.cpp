// The item arrays, in registration and dispatch order.
#include "provider/tables.h"

namespace dd {
namespace {
constexpr ItemDef<IDDItemArray> kTable[] = {
    {"range_1_selection"},
    {"line_04_00"},
    {"line_04_01"},
    {"line_04_02"},
    {"line_04_03"},
    {"line_04_04"},
    {"line_04_05"},
    {"line_04_06"},
    {"line_04_07"},
    {"line_04_08"},
    {"line_04_09"},
    {"line_04_10"},
    {"line_04_11"},
    {"line_04_12"},
    {"second_output"},
    {"variable_array"},
    {"loop_warning_variables"},
    {"unit_array"},
    {"dynamic_variables"},
};
}  // namespace

std::span<const ItemDef<IDDItemArray>> ItemArrayTable() { return kTable; }

}  // namespace dd
