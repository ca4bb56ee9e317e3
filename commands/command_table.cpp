// The commands, in registration and dispatch order.
#include "commands/commands.h"

namespace dd {
namespace {
// Holds the same 25 command names, in the same order as the catalogue's table, each as an entry
// with only a name. No assertion ties the two lists together, so a change to one must be made in
// the other too.
constexpr ItemDef<IDDCommand> kTable[] = {
    {"read_unique_identifier"},
    {"read_pv_current_and_percent_range"},
    {"write_polling_address"},
    {"read_unique_identifier_with_tag"},
    {"read_message"},
    {"read_tag_descriptor_date"},
    {"read_pv_output_info"},
    {"read_final_assembly_number"},
    {"write_message"},
    {"write_tag_descriptor_date"},
    {"write_final_assembly_number"},
    {"write_pv_damping_value"},
    {"write_pv_range_values"},
    {"reset_configuration_change_flag"},
    {"enter_exit_fixed_pv_current_mode"},
    {"perform_master_reset"},
    {"trim_pv_current_dac_zero"},
    {"trim_pv_current_dac_gain"},
    {"read_additional_transmitter_status"},
    {"write_pv_sensor_serial_number"},
    {"write_number_of_response_preambles"},
    {"write_burst_command_number"},
    {"burst_mode_control"},
    {"read_member_of_variable_array"},
    {"write_member_of_variable_array"},
};
}  // namespace

// Returns the static array as a span that stays valid for the program's whole run.
std::span<const ItemDef<IDDCommand>> CommandTable() { return kTable; }

}  // namespace dd
