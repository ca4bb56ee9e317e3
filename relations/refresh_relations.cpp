// The refresh relations, in registration and dispatch order.
#include "relations/relations.h"

namespace dd {
namespace {
// Each entry holds only a name, so its fill stays nullptr and this table writes no attributes. The
// 24 names match kRefresh in relations.cpp one for one and in the same order, which keeps
// registration and the later lookup by exact name in step.
constexpr ItemDef<IDDRefreshRelation> kTable[] = {
    {"assign_totalizer_1_refresh"},
    {"assign_iout_1_refresh"},
    {"dual_range_mode_1_refresh"},
    {"assign_iout_2_refresh"},
    {"dual_range_mode_2_refresh"},
    {"assign_fout_refresh"},
    {"operation_mode_refresh"},
    {"assign_relay_refresh"},
    {"assign_batch_variable_refresh"},
    {"coarsemode_refresh"},
    {"code_entry_refresh"},
    {"adv_functions_refresh"},
    {"units_massflow_refresh"},
    {"unit_mass_total_refresh"},
    {"unit_vol_flow_refresh"},
    {"unit_vol_total_refresh"},
    {"unit_std_vol_flow_refresh"},
    {"unit_std_vol_total_refresh"},
    {"unit_density_refresh"},
    {"unit_calc_density_refresh"},
    {"unit_temperature_refresh"},
    {"unit_size_refresh"},
    {"density_calculation_refresh"},
    {"DAT_content_refresh"},
};
}  // namespace

std::span<const ItemDef<IDDRefreshRelation>> RefreshRelationTable() { return kTable; }

}  // namespace dd
