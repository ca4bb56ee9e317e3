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

}  // namespace dd::cond
