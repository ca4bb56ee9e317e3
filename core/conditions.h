#pragma once
// Conditions that several tables share (variables, item arrays, menus), named once.
// Each is text in the condition language of core/condition.h.
namespace dd::cond {

inline constexpr const char* kServiceAccess = "code_entry = ACCESS_CODE";
inline constexpr const char* kVolumeMeasured = "volume_measurement in {1, 3}";
inline constexpr const char* kStdVolumeMeasured = "volume_measurement in {2, 3}";
// A target and a carrier medium: the density calculations of concentration and solids.
inline constexpr const char* kTargetCarrier = "density_calculation in {1, 2, 8, 9}";
inline constexpr const char* kCalcDensityOn = "density_calculation > 0 and density_calculation < 12";
inline constexpr const char* kBatchFitted = "hardware_revision in {1, 3}";
inline constexpr const char* kBatchAssigned = "assign_batch_variable != 0";
inline constexpr const char* kBatchQuantity =
    "(assign_batch_variable in {4, 5} and density_calculation in {1, 2, 8, 9}) or assign_batch_variable in {1, 2, 3}";
inline constexpr const char* kTestPointSelected = "test_point_select != 0";
inline constexpr const char* kSolidContentOn = "_option_nosolid = 0";
inline constexpr const char* kRelay1OnLimit =
    "((assign_relay_1 in {11, 12} and density_calculation in {1, 2, 8, 9}) or assign_relay_1 in {7, 8, 9, 10, 13, 15} or "
    "(density_calculation > 0 and density_calculation < 12 and assign_relay_1 = 14)) and hardware_revision in {1, 3}";
inline constexpr const char* kRelay2OnLimit =
    "((assign_relay_2 in {11, 12} and density_calculation in {1, 2, 8, 9}) or assign_relay_2 in {7, 8, 9, 10, 13, 15} or "
    "(density_calculation > 0 and density_calculation < 12 and assign_relay_2 = 14)) and hardware_revision in {1, 3}";
inline constexpr const char* kSecondOutputAssigned = "assign_iout_2 != 0";
inline constexpr const char* kFrequencyOutputAssigned = "assign_fout != 0";
inline constexpr const char* kTotalizer1On = "assign_totalizer_1 != 0";
inline constexpr const char* kTotalizer2On = "assign_totalizer_2 != 0";
// No test point selected, or the local service code not entered.
inline constexpr const char* kNoTestPointService = "local_code != ACCESS_CODE or test_point_select = 0";
inline constexpr const char* kDatMemorySelected = "DAT_memory_nr != 0";

// Local volume units: a volume measured, or a concentration that gives volumes.
inline constexpr const char* kVolumeUnitsUsed = "volume_measurement in {1, 3} or density_calculation in {2, 9}";
// The standard volume is computed from a fixed standard density.
inline constexpr const char* kStdDensityFixed = "std_vol_calc_mode = 1";
// The reference temperature takes part in the density or standard-volume calculation.
inline constexpr const char* kRefTemperatureUsed =
    "(density_calculation in {0, 4, 10} and std_vol_calc_mode = 0 and volume_measurement in {2, 3})"
    " or density_calculation in {1, 2, 3, 5, 6, 7, 8, 9}";
// Current output 1 works in its first range (single range, or dual range 2).
inline constexpr const char* kOutput1FirstRange = "dual_range_mode_1 in {0, 2}";
// The second current output is fitted (hardware revision 3).
inline constexpr const char* kSecondCurrentOutput = "hardware_revision = 3";
// The relays are fitted on the same hardware as the batching.
inline constexpr const char* kRelaysFitted = kBatchFitted;

}  // namespace dd::cond
