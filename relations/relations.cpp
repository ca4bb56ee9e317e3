// The 24 refresh relations and the 24 unit relations, and how each fills its host object:
// every list is created new, set on the relation, then filled through the relation's
// getter with a new reference per name.
#include "relations/relations.h"

#include "core/item_def.h"

namespace dd {
namespace {

// Each entry is {name, watch, update}. For example, assign_iout_1_refresh means that after
// assign_iout_1 is written, units_scale_1 must be read again. A watch list may hold several names,
// as in assign_totalizer_1_refresh and assign_relay_refresh. One variable may also be updated by
// many relations, as zero_scale_value_1 is.
constexpr RefreshRelationDef kRefresh[] = {
    {"assign_totalizer_1_refresh", "assign_totalizer_1 assign_totalizer_2",
     "reset_totalizers totalizer_1 totalizer_1_overflow totalizer_2 totalizer_2_overflow"},
    {"assign_iout_1_refresh", "assign_iout_1", "units_scale_1"},
    {"dual_range_mode_1_refresh", "dual_range_mode_1", "active_range_1 full_scale_value_1_1 full_scale_value_1_2"},
    {"assign_iout_2_refresh", "assign_iout_2",
     "units_scale_2 zero_scale_value_2 dual_range_mode_2 active_range_2 timeconst2 current_range_2 failsafe_mode_2 "
     "simulation_current_2 actual_current_2"},
    {"dual_range_mode_2_refresh", "dual_range_mode_2", "active_range_2 full_scale_value_2_1 full_scale_value_2_2"},
    {"assign_fout_refresh", "assign_fout",
     "units_pulse_value units_scale_fout operation_mode output_signal failsafe_mode_frequ simulation_frequ "
     "actual_frequency"},
    {"operation_mode_refresh", "operation_mode",
     "pulse_value pulsewidth full_scale_frequency zero_scale_value_frequ full_scale_value_frequ"},
    {"assign_relay_refresh", "assign_relay_1 assign_relay_2",
     "on_limit_relay_1 off_limit_relay_1 pickup_delay_relay_1 dropout_delay_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 pickup_delay_relay_2 dropout_delay_relay_2"},
    {"assign_batch_variable_refresh", "assign_batch_variable",
     "units_batch batch_qty coarse_qty comp_qty drip_page averaging_drip batching_page batch_time batch_cycles "
     "reset_batch_cycles batch_upwards batch_downwards"},
    {"coarsemode_refresh", "coarsemode", "coarse_qty"},
    {"code_entry_refresh", "code_entry", "write_protect"},
    {"adv_functions_refresh", "adv_function_select", "adv_function_value"},
    {"units_massflow_refresh", "units_massflow_local",
     "mass_flow low_flow_cutoff zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_mass_total_refresh", "units_mass_total_local", "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_vol_flow_refresh", "units_vol_flow_local",
     "volume_flow zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_vol_total_refresh", "units_vol_total_local", "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_std_vol_flow_refresh", "units_std_vol_flow_local",
     "std_volume_flow zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2 zero_scale_value_frequ full_scale_value_frequ"},
    {"unit_std_vol_total_refresh", "units_std_vol_total_local", "totalizer_1 totalizer_2 pulse_value units_batch"},
    {"unit_density_refresh", "units_density_local",
     "units_density carrier_density target_density zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 "
     "zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 "
     "on_limit_relay_2 off_limit_relay_2 EPD_threshold"},
    {"unit_calc_density_refresh", "units_calc_density_local",
     "units_fixdensity std_density_const calc_density zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 "
     "zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 "
     "on_limit_relay_2 off_limit_relay_2"},
    {"unit_temperature_refresh", "units_temperature_local",
     "units_temperature temperature ref_temperature DAT_content zero_scale_value_1 full_scale_value_1_1 "
     "full_scale_value_1_2 zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 "
     "off_limit_relay_1 on_limit_relay_2 off_limit_relay_2"},
    {"unit_size_refresh", "units_size_local", "nominal_diameter"},
    {"density_calculation_refresh", "density_calculation",
     "calc_density zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2 zero_scale_value_2 "
     "full_scale_value_2_1 full_scale_value_2_2 on_limit_relay_1 off_limit_relay_1 on_limit_relay_2 "
     "off_limit_relay_2"},
    {"DAT_content_refresh", "DAT_memory_nr", "DAT_content"},
};
// Holds the table at the 24 entries that RefreshRelationTable in refresh_relations.cpp also lists.
// Adding or removing a relation means changing both tables and this number together.
static_assert(std::size(kRefresh) == 24);

// Two names keep their historical spelling: "units_pulse_value_releation", and
// "units_target_carrier_flow_refresh", which is a unit relation.
constexpr UnitRelationDef kUnits[] = {
    {"units_pulse_value_releation", "units_pulse_value", "pulse_value"},
    {"units_massflow_relation", "units_massflow", "mass_flow low_flow_cutoff"},
    {"units_vol_flow_relation", "units_vol_flow", "volume_flow"},
    {"units_std_vol_flow_relation", "units_std_vol_flow", "std_volume_flow"},
    {"units_totalizer_1_relation", "units_totalizer_1", "totalizer_1"},
    {"units_totalizer_2_relation", "units_totalizer_2", "totalizer_2"},
    {"units_density_relation", "units_density", "density target_density carrier_density density_master_value EPD_threshold"},
    {"units_calc_density_relation", "units_calc_density", "calc_density"},
    {"units_temperature_relation", "units_temperature", "temperature ref_temperature"},
    {"units_target_carrier_flow_refresh", "units_carrier_target_flow", "carrier_flow target_flow"},
    {"units_scale_1_relation", "units_scale_1", "zero_scale_value_1 full_scale_value_1_1 full_scale_value_1_2"},
    {"units_scale_2_relation", "units_scale_2", "zero_scale_value_2 full_scale_value_2_1 full_scale_value_2_2"},
    {"units_testpoint_relation", "units_testpoint", "test_point"},
    {"units_relay_1_relation", "units_relay_1", "on_limit_relay_1 off_limit_relay_1"},
    {"units_relay_2_relation", "units_relay_2", "on_limit_relay_2 off_limit_relay_2"},
    {"units_batch_relation", "units_batch", "batch_qty comp_qty batch_upwards batch_downwards"},
    {"units_coarse_relation", "units_coarse", "coarse_qty"},
    {"units_invtemperature_relation", "units_invtemperature", "ref_exp_coeff"},
    {"units_exp_coeff_relation", "units_exp_coeff", "carrier_exp_coeff target_exp_coeff"},
    {"units_fixdensity_relation", "units_fixdensity", "std_density_const"},
    {"units_datcontent_relation", "units_datcontent", "DAT_content"},
    {"units_scale_fout_relation", "units_scale_fout", "zero_scale_value_frequ full_scale_value_frequ"},
    {"units_frequency_relation", "units_frequency", "actual_frequency full_scale_frequency"},
    {"units_time_relation", "units_time",
     "timeconst1 timeconst2 pulsewidth pickup_delay_relay_1 dropout_delay_relay_1 pickup_delay_relay_2 "
     "dropout_delay_relay_2 batch_time display_damping noisesuppression flowsupptime_page errorignore"},
};
// The same rule applies to the unit relations: UnitRelationTable in unit_relations.cpp lists these
// 24 names in the same order.
static_assert(std::size(kUnits) == 24);

// A list on a relation: installed new with `set`, then one new reference per name added
// to the list the relation hands back through `get`.
template <class Obj>
void FillList(Obj* obj, std::string_view names, HRESULT (STDMETHODCALLTYPE Obj::*set)(IDDRefList*), HRESULT (STDMETHODCALLTYPE Obj::*get)(IDDRefList**),
              const char* what) {
    // A fresh, empty list is created on every call and installed before any name is added, so a
    // relation whose names text is empty still ends up with an empty list set.
    auto list = New<IDDRefList>(CLSID_DDRefList);
    Check((obj->*set)(list.Get()), what);
    // Example: "mass_flow low_flow_cutoff" yields two references, mass_flow and then
    // low_flow_cutoff, added in that order. Doubled blanks produce no empty name.
    ForEachName(names, [&](std::string_view name) {
        // Every reference gets kKindVariable, since every name in these tables is a variable.
        auto ref = NewRef(name, kKindVariable);
        ComPtr<IDDRefList> current;
        // The list is read back from the relation once for each name, instead of `list` being used
        // directly, so each name lands in whatever list the relation holds after the set call.
        Check((obj->*get)(current.Put()), what);
        // A failing Add is labelled "RefList.Add". A failing getter carries `what`, which names
        // the relation property.
        Check(Used(current, what)->Add(ref.Get()), "RefList.Add");
    });
}

}  // namespace

// The span views the static kRefresh array, so it stays valid for the whole run of the program.
std::span<const RefreshRelationDef> RefreshRelationKind::Table() { return kRefresh; }
// A linear, exact, case-sensitive search over the 24 entries. An unknown name answers nullptr
// rather than an error.
const RefreshRelationDef* RefreshRelationKind::Find(std::string_view name) { return FindByName(Table(), name); }

// The update list is filled before the watch list. Names that appear in several relations still
// get a new reference in each.
void RefreshRelationKind::Fill(const ItemCall&, const RefreshRelationDef& def, IDDRefreshRelation* obj) {
    if (!obj) plat::NotSet("refresh relation object");
    // Example: assign_relay_refresh gets eight update references, from on_limit_relay_1 to
    // dropout_delay_relay_2, and then two watch references, assign_relay_1 and assign_relay_2.
    FillList(obj, def.update, &IDDRefreshRelation::putref_UpdateItems, &IDDRefreshRelation::get_UpdateItems,
             "RefreshRelation.UpdateItems");
    FillList(obj, def.watch, &IDDRefreshRelation::putref_WatchItems, &IDDRefreshRelation::get_WatchItems,
             "RefreshRelation.WatchItems");
}

std::span<const UnitRelationDef> UnitRelationKind::Table() { return kUnits; }
// The same exact-name lookup applies here. The spellings "units_pulse_value_releation" and
// "units_target_carrier_flow_refresh" must be asked for exactly as written.
const UnitRelationDef* UnitRelationKind::Find(std::string_view name) { return FindByName(Table(), name); }

// Sets the unit variable first, then the list of variables that take their unit from it. Both
// kinds of reference are kKindVariable.
void UnitRelationKind::Fill(const ItemCall&, const UnitRelationDef& def, IDDUnitRelation* obj) {
    if (!obj) plat::NotSet("unit relation object");
    // Example: units_density_relation sets units_density as the unit variable and then adds five
    // references: density, target_density, carrier_density, density_master_value and
    // EPD_threshold.
    auto unit = NewRef(def.unit, kKindVariable);
    Check(obj->putref_UnitVariable(unit.Get()), "UnitRelation.UnitVariable");
    // The unit variable is a single reference, but the variables go through FillList, so they
    // follow the same new-list-then-add order as the refresh lists.
    FillList(obj, def.variables, &IDDUnitRelation::putref_Variables, &IDDUnitRelation::get_Variables,
             "UnitRelation.Variables");
}

}  // namespace dd
