// Placeholder entries: names in registration order; attributes follow.
#include "variables/catalogue.h"

namespace dd::vars {
namespace {
constexpr VarDef kProcessVariables[] = {
    {.name = "transfer_function"},
    {.name = "flow_percent_range"},
    {.name = "low_flow_cutoff"},
    {.name = "flow_sensor_serial_number"},
    {.name = "mass_flow"},
    {.name = "volume_flow"},
    {.name = "std_volume_flow"},
    {.name = "target_flow"},
    {.name = "carrier_flow"},
    {.name = "density"},
    {.name = "calc_density"},
    {.name = "temperature"},
    {.name = "totalizer_1"},
    {.name = "totalizer_1_overflow"},
    {.name = "totalizer_2"},
    {.name = "totalizer_2_overflow"},
    {.name = "reset_totalizers"},
    {.name = "assign_totalizer_1"},
    {.name = "assign_totalizer_2"},
    {.name = "units_massflow_local"},
    {.name = "units_mass_total_local"},
    {.name = "units_vol_flow_local"},
    {.name = "units_vol_total_local"},
    {.name = "definition_bbl"},
    {.name = "units_std_vol_flow_local"},
    {.name = "units_std_vol_total_local"},
    {.name = "units_density_local"},
    {.name = "units_calc_density_local"},
    {.name = "units_temperature_local"},
    {.name = "units_size_local"},
};
constexpr VarDef kUnit0Variable[] = {
    {.name = "unit_0"},
};
constexpr VarDef kInterfaceUnitVariables[] = {
    {.name = "units_massflow"},
    {.name = "units_vol_flow"},
    {.name = "units_std_vol_flow"},
    {.name = "units_density"},
    {.name = "units_calc_density"},
    {.name = "units_temperature"},
    {.name = "units_totalizer_1"},
    {.name = "units_totalizer_2"},
    {.name = "units_carrier_target_flow"},
    {.name = "units_scale_1"},
    {.name = "units_scale_2"},
    {.name = "units_time"},
    {.name = "units_current_actual"},
    {.name = "units_pulse_value"},
    {.name = "units_frequency"},
    {.name = "units_scale_fout"},
    {.name = "units_relay_1"},
    {.name = "units_relay_2"},
    {.name = "units_invtemperature"},
    {.name = "units_exp_coeff"},
    {.name = "units_fixdensity"},
    {.name = "units_testpoint"},
    {.name = "units_batch"},
    {.name = "units_coarse"},
    {.name = "units_datcontent"},
};
}  // namespace
std::span<const VarDef> ProcessVariables() { return kProcessVariables; }
std::span<const VarDef> Unit0Variable() { return kUnit0Variable; }
std::span<const VarDef> InterfaceUnitVariables() { return kInterfaceUnitVariables; }
}  // namespace dd::vars
