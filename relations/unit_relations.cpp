// The unit relations, in registration and dispatch order.
#include "relations/relations.h"

namespace dd {
namespace {
// Names only, with fill left nullptr. The 24 entries match kUnits in relations.cpp in the same
// order, including the two odd spellings, because a definition is found by exact name.
constexpr ItemDef<IDDUnitRelation> kTable[] = {
    {"units_pulse_value_releation"},
    {"units_massflow_relation"},
    {"units_vol_flow_relation"},
    {"units_std_vol_flow_relation"},
    {"units_totalizer_1_relation"},
    {"units_totalizer_2_relation"},
    {"units_density_relation"},
    {"units_calc_density_relation"},
    {"units_temperature_relation"},
    {"units_target_carrier_flow_refresh"},
    {"units_scale_1_relation"},
    {"units_scale_2_relation"},
    {"units_testpoint_relation"},
    {"units_relay_1_relation"},
    {"units_relay_2_relation"},
    {"units_batch_relation"},
    {"units_coarse_relation"},
    {"units_invtemperature_relation"},
    {"units_exp_coeff_relation"},
    {"units_fixdensity_relation"},
    {"units_datcontent_relation"},
    {"units_scale_fout_relation"},
    {"units_frequency_relation"},
    {"units_time_relation"},
};
}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const ItemDef<IDDUnitRelation>> UnitRelationTable() { return kTable; }

}  // namespace dd
