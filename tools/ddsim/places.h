#pragma once
// The values the simulated meter reads or writes at every answer (its address, the
// configuration the process values follow, the process values, totalizers, outputs and
// status), each found in the value store once: Device keeps their places, in this order.
#include <cstddef>

#define DDSIM_PLACES(X)                                                                                      \
    X(polling_address) X(manufacturer_id) X(device_type) X(device_id) X(tag) X(burst_mode_select)            \
    X(write_protect) X(response_code) X(device_status) X(variable_array_index)                               \
    X(flow_direction) X(low_flow_cutoff) X(ref_temperature) X(carrier_density) X(target_density)            \
    X(density_calculation) X(units_massflow) X(units_vol_flow) X(units_std_vol_flow) X(units_density)        \
    X(units_temperature) X(units_carrier_target_flow) X(units_calc_density)                                 \
    X(mass_flow) X(volume_flow) X(std_volume_flow) X(density) X(temperature) X(target_flow) X(carrier_flow) \
    X(calc_density) X(assign_totalizer_1) X(assign_totalizer_2) X(units_totalizer_1) X(units_totalizer_2)   \
    X(totalizer_1) X(totalizer_2) X(totalizer_1_overflow) X(totalizer_2_overflow)                           \
    X(assign_iout_1) X(timeconst1) X(units_time) X(zero_scale_value_1) X(full_scale_value_1_1)              \
    X(full_scale_value_1_2) X(active_range_1) X(transfer_function) X(flow_percent_range) X(current_range_1) \
    X(failsafe_mode_1) X(actual_current_1) X(simulation_current_1) X(units_code) X(units_scale_1)           \
    X(xmtr_specific_status_0) X(xmtr_specific_status_1) X(xmtr_specific_status_2)                           \
    X(xmtr_specific_status_3) X(xmtr_specific_status_4) X(xmtr_specific_status_5)                           \
    X(xmtr_specific_status_6) X(xmtr_specific_status_7) X(xmtr_specific_status_8)

namespace ddsim {

enum class Var : std::size_t {
#define DDSIM_PLACE_ENUM(name) name,
    DDSIM_PLACES(DDSIM_PLACE_ENUM)
#undef DDSIM_PLACE_ENUM
};

inline constexpr const char* kPlaceNames[] = {
#define DDSIM_PLACE_NAME(name) #name,
    DDSIM_PLACES(DDSIM_PLACE_NAME)
#undef DDSIM_PLACE_NAME
};
inline constexpr std::size_t kPlaces = sizeof kPlaceNames / sizeof kPlaceNames[0];

// The n-th of a run of places (xmtr_specific_status_0 + 3).
constexpr Var Nth(Var first, std::size_t n) { return static_cast<Var>(static_cast<std::size_t>(first) + n); }

}  // namespace ddsim
