// Placeholder entries: names in registration order; attributes follow.
#include "variables/catalogue.h"

namespace dd::vars {
namespace {
constexpr VarDef kIdentityVariables[] = {
    {.name = "unique_device_type_code"},
    {.name = "units_code"},
    {.name = "transfer_function_code"},
    {.name = "alarm_selection_code"},
    {.name = "write_protect_code"},
    {.name = "company_identification_code"},
    {.name = "burst_mode_control_code"},
    {.name = "physical_signaling_codes"},
    {.name = "flag_assignment"},
    {.name = "operating_mode_code"},
    {.name = "analog_output_numbers_code"},
    {.name = "float_dummy"},
    {.name = "response_code"},
    {.name = "comm_status"},
    {.name = "device_status"},
    {.name = "manufacturer_id"},
    {.name = "device_type"},
    {.name = "request_preambles"},
    {.name = "universal_revision"},
    {.name = "transmitter_revision"},
    {.name = "software_revision"},
    {.name = "hardware_revision"},
    {.name = "physical_signaling_code"},
    {.name = "device_flags"},
    {.name = "device_id"},
    {.name = "polling_address"},
    {.name = "tag"},
    {.name = "message"},
    {.name = "descriptor"},
    {.name = "date"},
    {.name = "write_protect"},
    {.name = "private_label_distributor"},
    {.name = "final_assembly_number"},
    {.name = "xmtr_specific_status_0"},
    {.name = "xmtr_specific_status_1"},
    {.name = "xmtr_specific_status_2"},
    {.name = "xmtr_specific_status_3"},
    {.name = "xmtr_specific_status_4"},
    {.name = "xmtr_specific_status_5"},
    {.name = "xmtr_specific_status_6"},
    {.name = "xmtr_specific_status_7"},
    {.name = "xmtr_specific_status_8"},
    {.name = "response_preambles"},
    {.name = "burst_command_number"},
    {.name = "burst_mode_select"},
};
constexpr VarDef kHostItemVariables[] = {
    {.name = "__DDC__PatchRev"},
    {.name = "header_status"},
    {.name = "header_state"},
    {.name = "__DDC__LASTCOMMUNICATIONSTATUS"},
    {.name = "dummy_language"},
    {.name = "__DDC__DynAvailTime"},
    {.name = "__DDC__StaticAvailTime"},
    {.name = "__DDC__RefreshOnConnect"},
    {.name = "__DDC__InterfaceVersion"},
};
}  // namespace
std::span<const VarDef> IdentityVariables() { return kIdentityVariables; }
std::span<const VarDef> HostItemVariables() { return kHostItemVariables; }
}  // namespace dd::vars
