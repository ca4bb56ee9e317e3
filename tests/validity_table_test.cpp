// The validity table across the whole catalogue: which variables carry a condition, in
// which form, what each condition reads and in which order, and what the component
// answers for every combination of the controlling values.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/host.h"
#include "core/condition.h"
#include "provider/data_model.h"
#include "tests/support/variable_fixture.h"
#include "variables/model.h"
#include "variables/variables.h"

namespace {

using dd::vars::ValidityForm;
using plat::ComPtr;

// Each row pairs a conditional variable's name with the form the catalogue must give it and the
// condition text that the catalogue's own condition is compared with.
struct ConditionRow {
    // This is the registered name that FindVariable looks up, and it must be unique across both
    // tables.
    const char* name;
    // For ValidIf rows the expected answer equals the condition; for ValidUnless and InvalidIf
    // rows it is the negation, as AnswersApplyTheFormToTheCondition computes.
    ValidityForm form;
    const char* condition;  // in evaluation order, as the device defines it
};

// The 102 conditional variables, grouped as the conditions are shared.
const ConditionRow kConditions[] = {
    {"volume_flow", ValidityForm::ValidIf, "volume_measurement in {1, 3}"},
    {"units_vol_flow", ValidityForm::ValidIf, "volume_measurement in {1, 3}"},
    {"std_volume_flow", ValidityForm::ValidIf, "volume_measurement in {2, 3}"},
    {"units_std_vol_flow_local", ValidityForm::ValidIf, "volume_measurement in {2, 3}"},
    {"units_std_vol_total_local", ValidityForm::ValidIf, "volume_measurement in {2, 3}"},
    {"std_vol_calc_mode", ValidityForm::ValidIf, "volume_measurement in {2, 3}"},
    {"units_std_vol_flow", ValidityForm::ValidIf, "volume_measurement in {2, 3}"},
    {"target_flow", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"carrier_flow", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"carrier_density", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"carrier_exp_coeff", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"target_density", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"target_exp_coeff", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"units_carrier_target_flow", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"units_exp_coeff", ValidityForm::ValidIf, "density_calculation in {1, 2, 8, 9}"},
    {"calc_density", ValidityForm::ValidIf, "density_calculation > 0 and density_calculation < 12"},
    {"units_calc_density", ValidityForm::ValidIf, "density_calculation > 0 and density_calculation < 12"},
    {"totalizer_1", ValidityForm::ValidIf,
     "(assign_totalizer_1 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_1 in {1, 2, 3, 16} or (assign_totalizer_1 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_1 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"totalizer_1_overflow", ValidityForm::ValidIf,
     "(assign_totalizer_1 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_1 in {1, 2, 3, 16} or (assign_totalizer_1 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_1 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"units_totalizer_1", ValidityForm::ValidIf,
     "(assign_totalizer_1 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_1 in {1, 2, 3, 16} or (assign_totalizer_1 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_1 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"totalizer_2", ValidityForm::ValidIf,
     "(assign_totalizer_2 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_2 in {1, 2, 3, 16} or (assign_totalizer_2 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_2 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"totalizer_2_overflow", ValidityForm::ValidIf,
     "(assign_totalizer_2 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_2 in {1, 2, 3, 16} or (assign_totalizer_2 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_2 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"units_totalizer_2", ValidityForm::ValidIf,
     "(assign_totalizer_2 in {4, 6, 7} and volume_measurement in {1, 3})"
     " or assign_totalizer_2 in {1, 2, 3, 16} or (assign_totalizer_2 in {5, 8, 9}"
     " and volume_measurement in {2, 3}) or (assign_totalizer_2 in {10, 11, 12, 13, 14, 15}"
     " and density_calculation in {1, 2, 8, 9})"},
    {"reset_totalizers", ValidityForm::ValidIf, "assign_totalizer_1 != 0 or assign_totalizer_2 != 0"},
    {"units_vol_flow_local", ValidityForm::ValidIf, "volume_measurement in {1, 3} or density_calculation in {2, 9}"},
    {"units_vol_total_local", ValidityForm::ValidIf, "volume_measurement in {1, 3} or density_calculation in {2, 9}"},
    {"units_calc_density_local", ValidityForm::ValidIf,
     "(volume_measurement in {2, 3} and std_vol_calc_mode = 1 and density_calculation != 3)"
     " or density_calculation = 3"},
    {"full_scale_value_1_1", ValidityForm::ValidIf, "dual_range_mode_1 in {0, 2}"},
    {"full_scale_value_1_2", ValidityForm::ValidIf, "dual_range_mode_1 in {1, 2}"},
    {"current_cali_1_mA_1", ValidityForm::ValidIf, "code_entry = ACCESS_CODE"},
    {"current_cali_24_mA_1", ValidityForm::ValidIf, "code_entry = ACCESS_CODE"},
    {"test_point_select", ValidityForm::ValidIf, "code_entry = ACCESS_CODE"},
    {"adv_function_select", ValidityForm::ValidIf, "code_entry = ACCESS_CODE"},
    {"assign_iout_2", ValidityForm::ValidIf, "hardware_revision = 3"},
    {"zero_scale_value_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"dual_range_mode_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"active_range_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"time_constant_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"timeconst2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"current_range_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"failsafe_mode_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"simulation_current_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"actual_current_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"units_scale_2", ValidityForm::ValidIf, "assign_iout_2 != 0"},
    {"full_scale_value_2_1", ValidityForm::ValidIf, "dual_range_mode_2 in {0, 2} and assign_iout_2 != 0"},
    {"full_scale_value_2_2", ValidityForm::ValidIf, "dual_range_mode_2 in {1, 2} and assign_iout_2 != 0"},
    {"current_cali_1_mA_2", ValidityForm::ValidIf, "assign_iout_2 != 0 and code_entry = ACCESS_CODE"},
    {"current_cali_24_mA_2", ValidityForm::ValidIf, "assign_iout_2 != 0 and code_entry = ACCESS_CODE"},
    {"assign_fout", ValidityForm::ValidIf, "hardware_revision in {1, 8}"},
    {"operation_mode", ValidityForm::ValidIf, "assign_fout != 0 or hardware_revision = 8"},
    {"pulse_value", ValidityForm::ValidIf, "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 0"},
    {"pulse_width", ValidityForm::ValidIf, "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 0"},
    {"pulsewidth", ValidityForm::ValidIf, "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 0"},
    {"full_scale_frequency", ValidityForm::ValidIf,
     "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 1"},
    {"zero_scale_value_frequ", ValidityForm::ValidIf,
     "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 1"},
    {"full_scale_value_frequ", ValidityForm::ValidIf,
     "(assign_fout != 0 or hardware_revision = 8) and operation_mode = 1"},
    {"output_signal", ValidityForm::ValidIf, "assign_fout != 0"},
    {"failsafe_mode_frequ", ValidityForm::ValidIf, "assign_fout != 0"},
    {"negcomp_frequ", ValidityForm::ValidIf, "assign_fout != 0"},
    {"simulation_frequ", ValidityForm::ValidIf, "assign_fout != 0"},
    {"actual_frequency", ValidityForm::ValidIf, "assign_fout != 0"},
    {"units_frequency", ValidityForm::ValidIf, "assign_fout != 0"},
    {"units_pulse_value", ValidityForm::ValidIf, "assign_fout != 0 and operation_mode = 0"},
    {"units_scale_fout", ValidityForm::ValidIf, "assign_fout != 0 and operation_mode = 1"},
    {"assign_relay_1", ValidityForm::ValidIf, "hardware_revision in {1, 3}"},
    {"assign_relay_2", ValidityForm::ValidIf, "hardware_revision in {1, 3}"},
    {"assign_batch_variable", ValidityForm::ValidIf, "hardware_revision in {1, 3}"},
    {"on_limit_relay_1", ValidityForm::ValidIf,
     "((assign_relay_1 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_1 in {7, 8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_1 = 14)) and hardware_revision in {1, 3}"},
    {"units_relay_1", ValidityForm::ValidIf,
     "((assign_relay_1 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_1 in {7, 8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_1 = 14)) and hardware_revision in {1, 3}"},
    {"off_limit_relay_1", ValidityForm::ValidIf,
     "((assign_relay_1 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_1 in {8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_1 = 14)) and hardware_revision in {1, 3}"},
    {"pickup_delay_relay_1", ValidityForm::ValidIf,
     "hardware_revision in {1, 3} and assign_relay_1 in {8, 9, 10, 11, 12, 13, 14, 15}"},
    {"dropout_delay_relay_1", ValidityForm::ValidIf,
     "hardware_revision in {1, 3} and assign_relay_1 in {8, 9, 10, 11, 12, 13, 14, 15}"},
    {"on_limit_relay_2", ValidityForm::ValidIf,
     "((assign_relay_2 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_2 in {7, 8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_2 = 14)) and hardware_revision in {1, 3}"},
    {"units_relay_2", ValidityForm::ValidIf,
     "((assign_relay_2 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_2 in {7, 8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_2 = 14)) and hardware_revision in {1, 3}"},
    {"off_limit_relay_2", ValidityForm::ValidIf,
     "((assign_relay_2 in {11, 12} and density_calculation in {1, 2, 8, 9})"
     " or assign_relay_2 in {8, 9, 10, 13, 15} or (density_calculation > 0"
     " and density_calculation < 12 and assign_relay_2 = 14)) and hardware_revision in {1, 3}"},
    {"pickup_delay_relay_2", ValidityForm::ValidIf,
     "hardware_revision in {1, 3} and assign_relay_2 in {8, 9, 10, 11, 12, 13, 14, 15}"},
    {"dropout_delay_relay_2", ValidityForm::ValidIf,
     "hardware_revision in {1, 3} and assign_relay_2 in {8, 9, 10, 11, 12, 13, 14, 15}"},
    {"batch_qty", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"coarsemode", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"coarse_qty", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"comp_qty", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"units_batch", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"units_coarse", ValidityForm::ValidIf,
     "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9})"
     " or assign_batch_variable in {1, 2, 3}"},
    {"drip_page", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"batching_page", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"batch_time", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"batch_cycles", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"reset_batch_cycles", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"batch_upwards", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"batch_downwards", ValidityForm::ValidIf, "assign_batch_variable != 0"},
    {"averaging_drip", ValidityForm::ValidIf, "drip_page != 0"},
    {"ref_temperature", ValidityForm::ValidIf,
     "(density_calculation in {0, 4, 10} and std_vol_calc_mode = 0 and volume_measurement in {2, 3})"
     " or density_calculation in {1, 2, 3, 5, 6, 7, 8, 9}"},
    {"ref_exp_coeff", ValidityForm::ValidIf,
     "(volume_measurement in {2, 3} and density_calculation in {0, 1, 2, 8, 9, 10}"
     " and std_vol_calc_mode = 0) or density_calculation in {3, 4, 5, 6, 7}"},
    {"units_invtemperature", ValidityForm::ValidIf,
     "(volume_measurement in {2, 3} and density_calculation in {0, 1, 2, 8, 9, 10}"
     " and std_vol_calc_mode = 0) or density_calculation in {3, 4, 5, 6, 7}"},
    {"std_density_const", ValidityForm::ValidIf, "std_vol_calc_mode = 1"},
    {"units_fixdensity", ValidityForm::ValidIf, "std_vol_calc_mode = 1"},
    {"DAT_content", ValidityForm::ValidIf, "DAT_memory_nr != 0"},
    {"units_datcontent", ValidityForm::ValidIf, "DAT_memory_nr != 0"},
    {"test_point", ValidityForm::ValidUnless, "local_code != ACCESS_CODE or test_point_select = 0"},
    {"units_testpoint", ValidityForm::ValidUnless, "local_code != ACCESS_CODE or test_point_select = 0"},
    {"adv_function_value", ValidityForm::ValidUnless, "local_code != ACCESS_CODE or adv_function_select = 0"},
    {"empty_field", ValidityForm::InvalidIf, "hardware_revision in {1, 3, 8}"},
};

// The 137 variables without a condition, in registration order.
const char* const kUnconditional[] = {
    "unique_device_type_code", "units_code", "transfer_function_code", "alarm_selection_code", "write_protect_code",
    "company_identification_code", "burst_mode_control_code", "physical_signaling_codes", "flag_assignment",
    "operating_mode_code", "analog_output_numbers_code", "float_dummy", "response_code", "comm_status",
    "device_status", "manufacturer_id", "device_type", "request_preambles", "universal_revision",
    "transmitter_revision", "software_revision", "hardware_revision", "physical_signaling_code", "device_flags",
    "device_id", "polling_address", "tag", "message", "descriptor", "date", "write_protect",
    "private_label_distributor", "final_assembly_number", "xmtr_specific_status_0", "xmtr_specific_status_1",
    "xmtr_specific_status_2", "xmtr_specific_status_3", "xmtr_specific_status_4", "xmtr_specific_status_5",
    "xmtr_specific_status_6", "xmtr_specific_status_7", "xmtr_specific_status_8", "response_preambles",
    "burst_command_number", "burst_mode_select", "transfer_function", "flow_percent_range", "low_flow_cutoff",
    "flow_sensor_serial_number", "mass_flow", "density", "temperature", "assign_totalizer_1", "assign_totalizer_2",
    "units_massflow_local", "units_mass_total_local", "definition_bbl", "units_density_local",
    "units_temperature_local", "units_size_local", "assign_iout_1", "zero_scale_value_1", "dual_range_mode_1",
    "active_range_1", "time_constant_1", "timeconst1", "current_range_1", "failsafe_mode_1", "simulation_current_1",
    "actual_current_1", "density_master_value", "start_density_adjust", "density_calculation", "volume_measurement",
    "assign_disp_line_1", "assign_disp_line_2", "display_damping", "format_flow_page", "LCD_contrast", "language",
    "noise_suppression", "noisesuppression", "flow_polarity", "flow_direction", "EPD_threshold", "noise_suppress",
    "selfcheck_wert", "flowsupptime_page", "zero_point_no", "zero_adjust_start", "pos_zero_return", "local_code",
    "soft_ver_com", "sw_version_com", "system_reset", "code_entry", "errorignore", "K_factor", "zero_point_pipe",
    "nominal_diameter", "DAT_memory_nr", "sensor_serial_number", "soft_ver_amp", "sw_version_amp",
    "_option_totalizer1ovl", "_option_totalizer2ovl", "_option_nobatch", "_option_nodenscon", "_option_notestpoint",
    "_option_novol", "_option_nostdvol", "_option_nosolid", "_option_notot1", "_option_notot2", "_option_iout1_used",
    "_option_iout2_used", "_option_err_common", "_option_err_parameter", "_option_err_totalizer",
    "variable_array_index", "unit_0", "zero_dummy", "units_massflow", "units_density", "units_temperature",
    "units_scale_1", "units_time", "units_current_actual", "__DDC__PatchRev", "header_status", "header_state",
    "__DDC__LASTCOMMUNICATIONSTATUS", "dummy_language", "__DDC__DynAvailTime", "__DDC__StaticAvailTime",
    "__DDC__RefreshOnConnect", "__DDC__InterfaceVersion",
};

// How many of the conditional variables read each controlling variable.
const std::map<std::string, int> kControllingVariables = {
    {"density_calculation", 34}, {"hardware_revision", 23},  {"volume_measurement", 19}, {"assign_fout", 15},
    {"assign_iout_2", 14},       {"assign_batch_variable", 13}, {"operation_mode", 8},   {"std_vol_calc_mode", 6},
    {"code_entry", 6},           {"assign_relay_1", 5},      {"assign_relay_2", 5},      {"assign_totalizer_1", 4},
    {"assign_totalizer_2", 4},   {"local_code", 3},          {"test_point_select", 2},   {"dual_range_mode_1", 2},
    {"dual_range_mode_2", 2},    {"DAT_memory_nr", 2},       {"drip_page", 1},           {"adv_function_select", 1},
};

// ACCESS_CODE stands for this value in every condition text, and the Oracle substitutes it. The
// tried values of code_entry and local_code sit on it and one step away from it.
constexpr int kCode = dd::kServiceAccessCode;

// Values tried for each controlling variable: every constant a condition compares with,
// values on both sides of it, and a negative one where "not 0" is tested.
const std::map<std::string, std::vector<int>> kTriedValues = {
    {"density_calculation", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"hardware_revision", {0, 1, 2, 3, 8}},
    {"volume_measurement", {0, 1, 2, 3, 4}},
    {"assign_fout", {-1, 0, 1, 3}},
    {"assign_iout_2", {-1, 0, 1, 3}},
    {"assign_batch_variable", {-1, 0, 1, 2, 3, 4, 5, 6}},
    {"operation_mode", {0, 1, 2}},
    {"std_vol_calc_mode", {0, 1, 2}},
    {"code_entry", {kCode, 0, -1, kCode + 1}},
    {"local_code", {kCode, 0, -1, kCode - 1}},
    {"assign_relay_1", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"assign_relay_2", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"assign_totalizer_1", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"assign_totalizer_2", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"test_point_select", {-1, 0, 1, 4}},
    {"adv_function_select", {-1, 0, 1, 10}},
    {"dual_range_mode_1", {0, 1, 2, 3}},
    {"dual_range_mode_2", {0, 1, 2, 3}},
    {"DAT_memory_nr", {-1, 0, 1, 12}},
    {"drip_page", {-1, 0, 1, 2}},
};

// Flattens the catalogue's blocks into one list of entry pointers, block by block and entry by
// entry. Tests use it to count and order entries across the whole catalogue, and
// CountsConditionsByForm compares its name lists with this order.
std::vector<const dd::vars::VarDef*> AllEntries() {
    std::vector<const dd::vars::VarDef*> all;
    for (auto block : dd::vars::VariableBlocks()) {
        for (const auto& def : block) all.push_back(&def);
    }
    return all;
}

// Removes repeats and keeps each name at its first position, e.g. {volume_measurement,
// std_vol_calc_mode, density_calculation, density_calculation} becomes {volume_measurement,
// std_vol_calc_mode, density_calculation}. The order matters because it fixes which variable
// varies fastest in ForEachSetting.
std::vector<std::string> Distinct(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        // This is a linear search for each name, which is enough for short lookup lists.
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// A plain evaluator of the condition syntax over a table of values: the reference that the
// catalogue's conditions are compared with.
class Oracle {
public:
    using Setting = std::map<std::string, int>;
    // Only a view of the text and a reference to the setting are kept, so both must outlive the
    // Oracle. Every use here builds it and calls Run within one expression.
    Oracle(std::string_view text, const Setting& values) : s_(text), values_(values) {}
    // Parses and evaluates in one pass. Or handles the lowest-precedence operator, And the next,
    // and Leaf a parenthesised group or one comparison, so "a or b and c" means "a or (b and c)".
    bool Run() {
        bool r = Or();
        // Trailing spaces are skipped before the end check. Any text left over, such as a stray
        // ')' or an unknown operator, then throws, and gtest reports the exception as a failure of
        // the running test.
        Skip();
        if (pos_ != s_.size()) throw std::runtime_error("unexpected text in " + std::string(s_));
        return r;
    }

private:
    // The right operand is parsed before r is combined, so And runs even when r is already true. A
    // short-circuit "r || And()" would leave the rest of the text unread, and Run would then throw
    // on it.
    bool Or() {
        bool r = And();
        while (Word("or")) r = And() || r;
        return r;
    }
    // Same ordering as in Or: Leaf runs first, so its text is consumed even when r is already
    // false.
    bool And() {
        bool r = Leaf();
        while (Word("and")) r = Leaf() && r;
        return r;
    }
    // A '(' opens a nested Or that must close with ')'. Otherwise the leaf is a variable name,
    // followed by an operator and the number or set it is compared with.
    bool Leaf() {
        if (Take('(')) {
            bool r = Or();
            if (!Take(')')) throw std::runtime_error("')' missing in " + std::string(s_));
            return r;
        }
        Skip();
        // Scans a name made of letters, digits and underscores, such as DAT_memory_nr or
        // assign_totalizer_1.
        std::size_t b = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        // at() throws std::out_of_range for a name absent from the setting. A condition that reads
        // a variable outside the tried set therefore stops the test instead of comparing with a
        // default.
        const int v = values_.at(std::string(s_.substr(b, pos_ - b)));
        // "x in {a, b}" is true when any listed number equals x. Every number is parsed even after
        // a match, for the same reason as in Or.
        if (Word("in")) {
            Take('{');
            bool r = false;
            do {
                r = (v == Number()) || r;
            } while (Take(','));
            Take('}');
            return r;
        }
        // A single "=" means equality. A "!" is taken together with the "=" after it to give "!=".
        if (Take('=')) return v == Number();
        if (Take('!')) {
            Take('=');
            return v != Number();
        }
        // "<" and ">" are strict comparisons. For example, "density_calculation > 0 and
        // density_calculation < 12" holds for the tried values 1 to 11 and fails for -1, 0 and 12.
        if (Take('<')) return v < Number();
        if (Take('>')) return v > Number();
        // A bare name with no operator counts as true when its value is non-zero.
        return v != 0;
    }
    // Reads an optionally negative decimal integer, or the word ACCESS_CODE, which becomes kCode.
    int Number() {
        Skip();
        // substr clamps its length at the end of the view, so this comparison works even when
        // fewer than 11 characters remain.
        if (s_.substr(pos_, 11) == "ACCESS_CODE") {
            pos_ += 11;
            return kCode;
        }
        const bool negative = Take('-');
        // Digits accumulate left to right: "16" gives 1, then 1*10+6 = 16. With no digits the
        // result is 0.
        int n = 0;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) n = n * 10 + (s_[pos_++] - '0');
        return negative ? -n : n;
    }
    // Matches w as a prefix of the remaining text after spaces and consumes it only on a match. A
    // failed test moves pos_ only past spaces.
    bool Word(std::string_view w) {
        Skip();
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }
    // Consumes c only if it is the next non-space character. Leaf relies on this to try '=', '!',
    // '<' and '>' one after another at the same position.
    bool Take(char c) {
        Skip();
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Only the ' ' character is skipped; any other character ends the skip.
    void Skip() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // View of the condition text; pos_ indexes into it and only ever moves forward.
    std::string_view s_;
    // Values by variable name, read through at() for every name in the text.
    const Setting& values_;
    std::size_t pos_ = 0;
};

// Calls `visit` with every combination of the tried values of `reads`; stops when it
// returns false.
template <class F>
void ForEachSetting(const std::vector<std::string>& reads, F&& visit) {
    // Holds one pointer per read variable into kTriedValues. at() throws if a read has no tried
    // values, so every controlling variable must be listed there.
    std::vector<const std::vector<int>*> tried;
    for (const auto& name : reads) tried.push_back(&kTriedValues.at(name));
    // The indices work like an odometer with the last variable turning fastest. For reads
    // {volume_measurement, std_vol_calc_mode} the settings run (0,0), (0,1), (0,2), (1,0) and so
    // on up to (4,2), 5*3 = 15 in all.
    std::vector<std::size_t> pos(reads.size(), 0);
    // One map is reused, and each round overwrites every key it holds, so no value from an earlier
    // combination survives.
    Oracle::Setting setting;
    for (;;) {
        for (std::size_t i = 0; i < reads.size(); ++i) setting[reads[i]] = (*tried[i])[pos[i]];
        // visit gets a reference to the reused map, so it must copy the map to keep it, as
        // FindSetting does.
        if (!visit(setting)) return;
        std::size_t i = reads.size();
        // Increments the last index; when an index wraps to 0, the carry moves one position left.
        for (; i-- > 0;) {
            if (++pos[i] < tried[i]->size()) break;
            pos[i] = 0;
        }
        // The loop runs out only when every index has wrapped, and "i-- > 0" then leaves i at the
        // largest size_t value. With no reads this happens on the first check, so visit runs
        // exactly once with an empty setting.
        if (i == static_cast<std::size_t>(-1)) return;
    }
}

// The first setting under which the condition comes out as `wanted`.
std::optional<Oracle::Setting> FindSetting(const char* condition, const std::vector<std::string>& reads, bool wanted) {
    std::optional<Oracle::Setting> found;
    ForEachSetting(reads, [&](const Oracle::Setting& setting) {
        // The reused map is copied into found on the first match.
        if (Oracle(condition, setting).Run() == wanted) found = setting;
        // Returning !found stops ForEachSetting right after the match, so later combinations are
        // never evaluated. With wanted false for "hardware_revision = 3", the first setting tried,
        // hardware_revision = 0, is returned.
        return !found;
    });
    return found;
}

// The 102 conditional and 137 unconditional names together must match the 239 registered names
// exactly. No name may appear twice in the tables or be registered twice.
TEST(ValidityTable, CoversEveryRegisteredVariableOnce) {
    std::set<std::string> listed;
    // insert(...).second is false on a repeat, and the message then names the duplicate.
    for (const auto& row : kConditions) EXPECT_TRUE(listed.insert(row.name).second) << row.name;
    for (const char* name : kUnconditional) EXPECT_TRUE(listed.insert(name).second) << name;
    EXPECT_EQ(std::size(kConditions), 102u);
    EXPECT_EQ(std::size(kUnconditional), 137u);

    std::set<std::string> registered;
    for (const auto* def : AllEntries()) EXPECT_TRUE(registered.insert(std::string(def->name)).second) << def->name;
    EXPECT_EQ(registered.size(), 239u);
    // Set equality also catches a registered variable missing from both tables, and a listed name
    // that is not registered.
    EXPECT_EQ(registered, listed);
}

// Counts each form over the catalogue: 98 ValidIf, 3 ValidUnless and 1 InvalidIf make the 102
// conditional variables.
TEST(ValidityTable, CountsConditionsByForm) {
    int conditional = 0, validIf = 0;
    std::vector<std::string> validUnless, invalidIf;
    for (const auto* def : AllEntries()) {
        switch (def->validity.form) {
            // continue skips the counters and the null check, leaving None entries to
            // UnconditionalVariablesCarryNoCondition.
            case ValidityForm::None: continue;
            case ValidityForm::ValidIf: ++validIf; break;
            case ValidityForm::ValidUnless: validUnless.emplace_back(def->name); break;
            case ValidityForm::InvalidIf: invalidIf.emplace_back(def->name); break;
        }
        ++conditional;
        EXPECT_NE(def->validity.condition, nullptr) << def->name;
    }
    EXPECT_EQ(conditional, 102);
    EXPECT_EQ(validIf, 98);
    // This order follows the catalogue, not kConditions, which lists units_testpoint before
    // adv_function_value.
    EXPECT_EQ(validUnless, (std::vector<std::string>{"test_point", "adv_function_value", "units_testpoint"}));
    EXPECT_EQ(invalidIf, std::vector<std::string>{"empty_field"});
}

// Each unconditional name must be registered, with form None and no condition text. A missing name
// stops the test at the ASSERT.
TEST(ValidityTable, UnconditionalVariablesCarryNoCondition) {
    for (const char* name : kUnconditional) {
        const auto* def = dd::vars::FindVariable(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->validity.form, ValidityForm::None) << name;
        EXPECT_EQ(def->validity.condition, nullptr) << name;
    }
}

// Each condition reads the same variables in the same order as the device's definition.
TEST(ValidityTable, ConditionsReadTheirVariablesInDefinitionOrder) {
    // Compares each entry's form and its full lookup list with the table's. An entry without a
    // condition is reported and skipped so that the remaining rows are still checked.
    for (const auto& row : kConditions) {
        const auto* def = dd::vars::FindVariable(row.name);
        ASSERT_NE(def, nullptr) << row.name;
        EXPECT_EQ(def->validity.form, row.form) << row.name;
        if (!def->validity.condition) {
            ADD_FAILURE() << row.name << " has no condition";
            continue;
        }
        auto actual = dd::Inspect(def->validity.condition);
        auto expected = dd::Inspect(row.condition);
        // A failure here means the table's own text does not parse, so the test stops instead of
        // comparing against a broken reference.
        ASSERT_TRUE(expected.ok) << expected.error;
        EXPECT_TRUE(actual.ok) << row.name << ": " << actual.error;
        // Lookup lists are compared as sequences. The same names in another order, or a name read
        // fewer times, fail the check.
        EXPECT_EQ(actual.lookups, expected.lookups) << row.name;
    }
}

// Every condition of the catalogue holds under exactly the combinations of the tried
// values under which the definition's condition holds.
TEST(ValidityTable, ConditionsHoldExactlyWhereTheDefinitionHolds) {
    // For each row, both condition texts are evaluated with the Oracle under every combination of
    // the tried values of the variables read. For totalizer_1 that is 19*5*14 = 1330 settings, the
    // sizes of its three tried lists.
    for (const auto& row : kConditions) {
        const auto* def = dd::vars::FindVariable(row.name);
        if (!def || !def->validity.condition) continue;  // reported above
        const auto reads = Distinct(dd::Inspect(row.condition).lookups);
        // If the distinct reads differed, Run on the catalogue text could throw at a name missing
        // from the setting. Such rows already fail the order test.
        if (Distinct(dd::Inspect(def->validity.condition).lookups) != reads) continue;  // reported above
        int mismatches = 0;
        ForEachSetting(reads, [&](const Oracle::Setting& setting) {
            const bool expected = Oracle(row.condition, setting).Run();
            const bool actual = Oracle(def->validity.condition, setting).Run();
            if (actual != expected) {
                std::string text;
                // The map iterates in name order, so the failure message lists values
                // alphabetically by variable.
                for (const auto& [name, value] : setting) text += " " + name + "=" + std::to_string(value);
                ADD_FAILURE() << row.name << " gives " << actual << " with" << text;
            }
            // A row stops after its third mismatch: the counter reaches 1, 2 and then 3, and the
            // lambda returns false. A badly wrong condition therefore reports three settings
            // rather than hundreds.
            return actual == expected || ++mismatches < 3;
        });
    }
}

// Counts, for each controlling variable, the catalogue conditions that read it at least once.
// calc_density reads density_calculation twice but adds only one.
TEST(ValidityTable, ControllingVariablesAreReadByTheirShareOfConditions) {
    std::map<std::string, int> readers;
    for (const auto* def : AllEntries()) {
        if (!def->validity.condition) continue;
        for (const auto& name : Distinct(dd::Inspect(def->validity.condition).lookups)) ++readers[name];
    }
    EXPECT_EQ(readers, kControllingVariables);
    // rfind with position 0 finds the prefix only at the start, so this requires that no condition
    // reads an "_option_" variable.
    for (const auto& [name, count] : readers) EXPECT_NE(name.rfind("_option_", 0), 0u) << name;
}

// Validity, enumeration values and format choices: every condition of the catalogue is
// well formed and reads registered variables only.
TEST(ValidityTable, EveryCatalogueConditionParsesAndNamesRegisteredVariables) {
    // Checks one condition text when there is one. It must parse and read at least one name, and
    // every name it reads must be registered.
    auto check = [](std::string_view owner, const char* what, const char* condition) {
        if (!condition) return;
        auto info = dd::Inspect(condition);
        EXPECT_TRUE(info.ok) << owner << " " << what << ": " << info.error;
        EXPECT_FALSE(info.lookups.empty()) << owner << " " << what << ": " << condition;
        for (const auto& name : info.lookups) {
            EXPECT_NE(dd::vars::FindVariable(name), nullptr) << owner << " " << what << " reads unknown " << name;
        }
    };
    // Only value and format conditions are counted; validity conditions are checked but not
    // counted.
    int conditions = 0;
    for (const auto* def : AllEntries()) {
        check(def->name, "validity", def->validity.condition);
        for (const auto& value : def->values) {
            check(def->name, "value", value.when);
            conditions += value.when != nullptr;
        }
        for (const auto& choice : def->formats) {
            check(def->name, "format", choice.when);
            conditions += choice.when != nullptr;
        }
        // A format choice list ends with the choice that holds otherwise.
        if (!def->formats.empty()) {
            // The last format choice has no condition and holds when no earlier choice does.
            EXPECT_EQ(def->formats.back().when, nullptr) << def->name;
        }
    }
    // At least one value or format condition must exist, so the checks on them cannot pass
    // vacuously.
    EXPECT_GT(conditions, 0);
}

class ValidityDispatchTest : public ddtest::ModelFixture {
protected:
    // Asks the component about one variable through a fresh host variable whose validity starts at
    // held. last_ keeps that variable so that tests can inspect what the component wrote to it.
    HRESULT Ask(const std::string& name, bool held, bool* answer) {
        auto var = host_.NewVariable();
        var->SetValidity(held);
        // Starts false, so a call that never sets the output reads as false.
        VARIANT_BOOL valid = VARIANT_FALSE;
        HRESULT hr = ddtest::AskValidity(host_, model_, name, var, &valid);
        *answer = valid == VARIANT_TRUE;
        // last_ is kept even when the call fails, so AMissingVariableFailsAndLeavesValidityTrue
        // can inspect it.
        last_ = var;
        return hr;
    }

    ComPtr<hostkit::Variable> last_;
};

// At run time the component applies the form to the condition: for every conditional
// variable, a setting where the definition's condition holds and one where it does not.
TEST_F(ValidityDispatchTest, AnswersApplyTheFormToTheCondition) {
    // For each row and each outcome of its condition, finds a setting that produces the outcome
    // and sets the variables it reads. It then asks twice, with the held validity true and then
    // false.
    for (const auto& row : kConditions) {
        const auto reads = Distinct(dd::Inspect(row.condition).lookups);
        for (bool wanted : {true, false}) {
            const auto setting = FindSetting(row.condition, reads, wanted);
            // Each condition must be both satisfiable and falsifiable within the tried values, or
            // the row cannot be exercised.
            ASSERT_TRUE(setting.has_value()) << row.name << " never " << wanted;
            // Only the variables this condition reads are set. Values left from earlier rows stay
            // in the model, but this condition never reads them.
            for (const auto& [name, value] : *setting) Set(name, value);
            // A ValidIf row answers the condition, while ValidUnless and InvalidIf rows answer its
            // negation. For example, test_point must be invalid when its condition is true.
            const bool expected = row.form == ValidityForm::ValidIf ? wanted : !wanted;
            for (bool held : {true, false}) {
                // Starts opposite to the expected value, so an answer that is never written fails
                // the check.
                bool answer = !expected;
                ASSERT_EQ(Ask(row.name, held, &answer), S_OK) << row.name;
                EXPECT_EQ(answer, expected) << row.name << " with the condition " << wanted << ", held " << held;
                // The host variable must also end up holding the expected value, not only the
                // returned answer.
                EXPECT_EQ(last_->validity(), expected) << row.name;
            }
        }
    }
}

// A conditional procedure writes true, reads every comparison left to right with its own
// lookup, then writes its result; the same question asked again repeats all of it.
TEST_F(ValidityDispatchTest, EveryComparisonIsReadInOrderEachTime) {
    // Each variable takes the front of its tried list, e.g. density_calculation = -1 and
    // code_entry = kCode. The values do not matter, because the test checks what is read rather
    // than the result.
    for (const auto& [name, values] : kTriedValues) Set(name, values.front());
    for (const auto& row : kConditions) {
        const auto expected = dd::Inspect(row.condition).lookups;
        // The second round shows that the component reads everything again instead of reusing the
        // first answer.
        for (int round = 0; round < 2; ++round) {
            host_.log().Clear();
            bool answer = false;
            ASSERT_EQ(Ask(row.name, true, &answer), S_OK) << row.name;
            // The full lookup sequence, repeats included, must match the table text. No comparison
            // may be skipped, even when an earlier one already decides the result.
            EXPECT_EQ(Lookups(), expected) << row.name << " round " << round;
            std::vector<std::string> writes;
            for (const auto& line : host_.log().lines()) {
                if (line.rfind("Variable.Validity =", 0) == 0) writes.push_back(line);
            }
            ASSERT_FALSE(writes.empty()) << row.name;
            EXPECT_EQ(writes.front(), "Variable.Validity = true") << row.name;
            // The first log line must be the true write, which shows that the write comes before
            // every lookup.
            EXPECT_EQ(host_.log().lines().front(), "Variable.Validity = true") << row.name;
        }
    }
}

// Without a condition the host's validity stands, true or false, and nothing is read.
TEST_F(ValidityDispatchTest, UnconditionalVariablesKeepTheHeldValidity) {
    // Both held values must come back unchanged, with no lookup and no validity write at all.
    for (const char* name : kUnconditional) {
        for (bool held : {true, false}) {
            host_.log().Clear();
            bool answer = !held;
            ASSERT_EQ(Ask(name, held, &answer), S_OK) << name;
            EXPECT_EQ(answer, held) << name;
            EXPECT_TRUE(Lookups().empty()) << name;
            EXPECT_FALSE(last_->validityWritten().has_value()) << name;
        }
    }
}

TEST_F(ValidityDispatchTest, UnknownNamesKeepTheHeldValidity) {
    // Names must match exactly: a change of case, a trailing space, an extra underscore or an
    // empty name counts as unknown, and each behaves like an unconditional variable.
    for (const char* name : {"", "Mass_Flow", "EMPTY_FIELD", "empty_field ", "test_point_"}) {
        for (bool held : {true, false}) {
            host_.log().Clear();
            bool answer = !held;
            ASSERT_EQ(Ask(name, held, &answer), S_OK) << name;
            EXPECT_EQ(answer, held) << name;
            EXPECT_TRUE(Lookups().empty()) << name;
            EXPECT_FALSE(last_->validityWritten().has_value()) << name;
        }
    }
}

// A compared variable the kernel does not deliver ends the evaluation with object-not-set;
// the true written first stays.
TEST_F(ValidityDispatchTest, AMissingVariableFailsAndLeavesValidityTrue) {
    for (const auto& [name, values] : kTriedValues) Set(name, values.front());
    // Each of the three names below reads volume_measurement, and the kernel now answers Nothing
    // for it.
    host_.HideFromKernel("volume_measurement");
    // volume_flow and units_calc_density_local read volume_measurement first. totalizer_2 reads
    // assign_totalizer_2 before it; with assign_totalizer_2 at -1 that first comparison is already
    // false, yet evaluation still reaches volume_measurement.
    for (const char* name : {"volume_flow", "units_calc_density_local", "totalizer_2"}) {
        host_.log().Clear();
        bool answer = false;
        // held is false, so a true validity afterwards can only come from the component's opening
        // write.
        EXPECT_EQ(Ask(name, false, &answer), E_OBJECT_NOT_SET) << name;
        EXPECT_TRUE(last_->validity()) << name;
        // The failed lookup is the last line logged, so nothing is read or written after it.
        EXPECT_EQ(host_.log().lines().back(), "Kernel.Variable(volume_measurement) -> Nothing") << name;
        EXPECT_EQ(Lookups().back(), "volume_measurement") << name;
    }
}

}  // namespace
