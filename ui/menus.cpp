// The 37 menus in registration and dispatch order, and how a menu is built: its label, a
// new entry list, then each present entry with its reference and qualifiers, appended.
#include "ui/menus.h"

#include "core/condition.h"
#include "core/conditions.h"
#include "core/item_def.h"

#include <iterator>
#include <optional>

namespace dd {
namespace {

// ---- entry constructors ----

constexpr MenuEntryDef Var(std::string_view name, Qualifier q = kNoQualifier) {
    // Builds an Item-form entry for a variable. The other fields keep their defaults, so the entry
    // has no presence condition and is not tied to the entry before it until When or WithPrevious
    // is chained on.
    return {.item = name, .kind = kKindVariable, .qualifiers = q};
}
// An Item-form entry that opens the menu of that name, such as flow_root_status; ReferenceOf
// passes the entry's kind, here kKindMenu, to NewRef.
constexpr MenuEntryDef Sub(std::string_view name, Qualifier q = kNoQualifier) {
    return {.item = name, .kind = kKindMenu, .qualifiers = q};
}
// An Item-form entry that starts a method. It takes no qualifier, so AddEntry sets neither display
// value nor read only on it, as with __DDC__ResetCCFMethod in kMenuDiagnosis.
constexpr MenuEntryDef Run(std::string_view method) { return {.item = method, .kind = kKindMethod}; }
// `chosen` while the condition holds, else `otherwise`.
constexpr MenuEntryDef SubChosen(const char* condition, std::string_view chosen, std::string_view otherwise) {
    // Only the condition text is stored here; ReferenceOf evaluates it each time a menu is filled,
    // so the same table entry can point at different menus on different fills.
    return {.form = EntryForm::ChosenMenu, .item = chosen, .kind = kKindMenu, .otherwise = otherwise, .choose = condition};
}
// Qualifiers have no default here, so every array entry states them. `at` travels unchanged to
// CheckedElementMember, and `index` is turned into an ArrayIndex only when the entry is written.
constexpr MenuEntryDef ElementMember(std::string_view array, std::string_view index, std::string_view member,
                                     SourcePos at, Qualifier q) {
    return {.form = EntryForm::ElementMember, .array = array, .index = index, .member = member, .at = at, .qualifiers = q};
}
// When CheckedElement finds no element, ReferenceOf yields nullopt and AddEntry still appends the
// menu item, only without a reference.
constexpr MenuEntryDef Element(std::string_view array, std::string_view index, SourcePos at, Qualifier q) {
    return {.form = EntryForm::Element, .array = array, .index = index, .at = at, .qualifiers = q};
}
// Resolved by PlainMember with no source position, as for the DTMData members of kConnectionMenu.
constexpr MenuEntryDef Member(std::string_view collection, std::string_view member, Qualifier q = kNoQualifier) {
    return {.form = EntryForm::Member, .collection = collection, .member = member, .qualifiers = q};
}

// Short names keep the tables compact; each is one bit of Qualifier, and AddEntry tests the bits
// separately.
constexpr Qualifier DV = kDisplayValue;
constexpr Qualifier RO = kReadOnly;
// Both bits together, value 3, so AddEntry sets qualifier codes 0 and 1 on the item.
constexpr Qualifier DV_RO = kDisplayValue | kReadOnly;

// Every position lies in kDeviceSource; for example, At(6363, 38) gives {kDeviceSource, 6363, 38}
// for messages about that element lookup.
constexpr SourcePos At(int line, int column) { return {kDeviceSource, line, column}; }

// ---- conditions of the menus ----
// Those the menus share with variables are named in core/conditions.h. The menus write
// some conditions in another order than the variables they show: the order of the
// comparisons is the order of the lookups, so each keeps its own.

// The unit of the calculated density: concentration 3, or standard volume from a fixed
// standard density with another calculation.
constexpr const char* kCalcDensityUnitUpload =
    "density_calculation = 3 or (volume_measurement in {2, 3} and std_vol_calc_mode = 1 and density_calculation != 3)";
// The expansion coefficient: calculations 3 to 7, or standard volume computed with
// another calculation and the reference density.
constexpr const char* kRefExpCoeffUpload =
    "density_calculation in {3, 4, 5, 6, 7} or (volume_measurement in {2, 3}"
    " and density_calculation in {0, 1, 2, 8, 9, 10} and std_vol_calc_mode = 0)";

// ---- the configuration tree ----

constexpr MenuEntryDef kFlowRootHart[] = {
    Var("polling_address"),
    Var("request_preambles", DV),
    Var("burst_mode_select", DV),
    Var("burst_command_number", DV),
};

// Nine read-only status entries, 0 to 8, each shown with its value; kMenuDiagnosis lists the same
// variables without qualifiers.
constexpr MenuEntryDef kFlowRootStatus[] = {
    Var("xmtr_specific_status_0", DV_RO), Var("xmtr_specific_status_1", DV_RO), Var("xmtr_specific_status_2", DV_RO),
    Var("xmtr_specific_status_3", DV_RO), Var("xmtr_specific_status_4", DV_RO), Var("xmtr_specific_status_5", DV_RO),
    Var("xmtr_specific_status_6", DV_RO), Var("xmtr_specific_status_7", DV_RO), Var("xmtr_specific_status_8", DV_RO),
};

constexpr MenuEntryDef kFlowRootDeviceRevisions[] = {
    Var("universal_revision", DV),
    Var("transmitter_revision", DV),
    Var("software_revision", DV),
};

// A menu entry can carry qualifiers too: flow_root_status opens here marked read only, written the
// same way as for a variable.
constexpr MenuEntryDef kHotKey[] = {
    Var("batching_page", DV),
    Var("batch_upwards", DV_RO),
    Var("batch_downwards", DV_RO),
    Var("zero_scale_value_1", DV_RO),
    Var("full_scale_value_1_1", DV_RO),
    Var("full_scale_value_1_2", DV_RO),
    Sub("flow_root_status", RO),
    Var("write_protect", DV_RO),
    Var("local_code", DV),
};

// Matches kRootMenu entry for entry, except that it opens flow_root_config_offline and its array
// entries carry other source positions. The first entry shows the DIGITAL_VALUE member of the
// dynamic_variables element that assign_iout_1's value selects.
constexpr MenuEntryDef kOfflineRootMenu[] = {
    Sub("flow_root_config_offline"),
    ElementMember("dynamic_variables", "assign_iout_1", "DIGITAL_VALUE", At(6363, 38), DV_RO),
    Var("totalizer_1", DV_RO),
    Var("density", DV_RO),
    Var("temperature", DV_RO),
    Var("actual_current_1", DV_RO),
    Element("second_output", "hardware_revision", At(6368, 18), DV_RO),
    Sub("flow_root_hart"),
};

// Online counterpart of kOfflineRootMenu; both end with the HART submenu.
constexpr MenuEntryDef kRootMenu[] = {
    Sub("flow_root_config"),
    ElementMember("dynamic_variables", "assign_iout_1", "DIGITAL_VALUE", At(6379, 38), DV_RO),
    Var("totalizer_1", DV_RO),
    Var("density", DV_RO),
    Var("temperature", DV_RO),
    Var("actual_current_1", DV_RO),
    Element("second_output", "hardware_revision", At(6384, 18), DV_RO),
    Sub("flow_root_hart"),
};

// The fifth entry is flow_root_current_output_2 while cond::kSecondCurrentOutput holds and
// flow_root_pulse_frequency_output otherwise, so exactly one of the two outputs is listed. Only
// the last entry has a presence condition.
constexpr MenuEntryDef kFlowRootConfig[] = {
    Sub("flow_root_process_variables"),
    Sub("flow_root_totalizers"),
    Sub("flow_root_system_units"),
    Sub("flow_root_current_output_1"),
    SubChosen(cond::kSecondCurrentOutput, "flow_root_current_output_2", "flow_root_pulse_frequency_output"),
    Sub("flow_root_relais"),
    Sub("flow_root_batching"),
    Sub("flow_root_density_functions"),
    Sub("flow_root_display"),
    Sub("flow_root_processing_parameter"),
    Sub("flow_root_system_parameter"),
    Sub("flow_root_sensor_data"),
    Sub("flow_root_service_analyse").When(cond::kServiceAccess),
};

// Unlike kFlowRootConfig, it has no entry for the second output, so neither
// flow_root_current_output_2 nor flow_root_pulse_frequency_output is reachable from it.
constexpr MenuEntryDef kFlowRootConfigOffline[] = {
    Sub("flow_root_process_variables"),
    Sub("flow_root_totalizers"),
    Sub("flow_root_system_units"),
    Sub("flow_root_current_output_1"),
    Sub("flow_root_relais"),
    Sub("flow_root_batching"),
    Sub("flow_root_density_functions"),
    Sub("flow_root_display"),
    Sub("flow_root_processing_parameter"),
    Sub("flow_root_system_parameter"),
    Sub("flow_root_sensor_data"),
    Sub("flow_root_service_analyse").When(cond::kServiceAccess),
};

constexpr MenuEntryDef kFlowRootProcessVariables[] = {
    Var("mass_flow", DV),    Var("volume_flow", DV),  Var("std_volume_flow", DV), Var("target_flow", DV),
    Var("carrier_flow", DV), Var("density", DV),      Var("calc_density", DV),    Var("temperature", DV),
};

constexpr MenuEntryDef kFlowRootTotalizers[] = {
    Var("totalizer_1", DV),      Var("totalizer_1_overflow", DV), Var("totalizer_2", DV),
    Var("totalizer_2_overflow", DV), Var("reset_totalizers", DV), Var("assign_totalizer_1", DV),
    Var("assign_totalizer_2", DV),
};

constexpr MenuEntryDef kFlowRootSystemUnits[] = {
    Var("units_massflow_local", DV),     Var("units_mass_total_local", DV),   Var("units_vol_flow_local", DV),
    Var("units_vol_total_local", DV),    Var("definition_bbl", DV),           Var("units_std_vol_flow_local", DV),
    Var("units_std_vol_total_local", DV), Var("units_density_local", DV),     Var("units_calc_density_local", DV),
    Var("units_temperature_local", DV),  Var("units_size_local", DV),
};

constexpr MenuEntryDef kFlowRootCurrentOutput1[] = {
    Var("assign_iout_1", DV),        Var("zero_scale_value_1", DV),  Var("full_scale_value_1_1", DV),
    Var("dual_range_mode_1", DV),    Var("full_scale_value_1_2", DV), Var("active_range_1", DV),
    Var("timeconst1", DV),           Var("current_range_1", DV),     Var("failsafe_mode_1", DV),
    Var("simulation_current_1", DV), Var("current_cali_1_mA_1", DV), Var("current_cali_24_mA_1", DV),
    Var("actual_current_1", DV),
};

// Unlike the first current output, these entries set no qualifiers.
constexpr MenuEntryDef kFlowRootCurrentOutput2[] = {
    Var("assign_iout_2"),        Var("zero_scale_value_2"),  Var("full_scale_value_2_1"), Var("dual_range_mode_2"),
    Var("full_scale_value_2_2"), Var("active_range_2"),      Var("timeconst2"),           Var("current_range_2"),
    Var("failsafe_mode_2"),      Var("simulation_current_2"), Var("current_cali_1_mA_2"), Var("current_cali_24_mA_2"),
    Var("actual_current_2"),
};

// Also without qualifiers; kFlowRootConfig reaches this menu only while cond::kSecondCurrentOutput
// fails.
constexpr MenuEntryDef kFlowRootPulseFrequencyOutput[] = {
    Var("assign_fout"),           Var("operation_mode"),        Var("pulse_value"),   Var("pulsewidth"),
    Var("full_scale_frequency"),  Var("zero_scale_value_frequ"), Var("full_scale_value_frequ"),
    Var("output_signal"),         Var("failsafe_mode_frequ"),   Var("negcomp_frequ"), Var("simulation_frequ"),
    Var("actual_frequency"),
};

constexpr MenuEntryDef kFlowRootRelais[] = {
    Var("assign_relay_1", DV),       Var("on_limit_relay_1", DV),      Var("off_limit_relay_1", DV),
    Var("pickup_delay_relay_1", DV), Var("dropout_delay_relay_1", DV), Var("assign_relay_2", DV),
    Var("on_limit_relay_2", DV),     Var("off_limit_relay_2", DV),     Var("pickup_delay_relay_2", DV),
    Var("dropout_delay_relay_2", DV),
};

constexpr MenuEntryDef kFlowRootBatching[] = {
    Var("assign_batch_variable", DV), Var("batch_qty", DV),     Var("coarsemode", DV),   Var("coarse_qty", DV),
    Var("comp_qty", DV),              Var("drip_page", DV),     Var("averaging_drip", DV), Var("batching_page", DV),
    Var("batch_time", DV),            Var("batch_cycles", DV),  Var("reset_batch_cycles", DV),
};

constexpr MenuEntryDef kFlowRootDensityFunctions[] = {
    Var("density_master_value", DV), Var("start_density_adjust", DV), Var("density_calculation", DV),
    Var("volume_measurement", DV),   Var("std_vol_calc_mode", DV),    Var("ref_temperature", DV),
    Var("ref_exp_coeff", DV),        Var("std_density_const", DV),    Var("carrier_density", DV),
    Var("carrier_exp_coeff", DV),    Var("target_density", DV),       Var("target_exp_coeff", DV),
};

constexpr MenuEntryDef kFlowRootDisplay[] = {
    Var("assign_disp_line_1", DV), Var("assign_disp_line_2", DV), Var("display_damping", DV),
    Var("format_flow_page", DV),   Var("LCD_contrast", DV),       Var("language", DV),
};

constexpr MenuEntryDef kFlowRootProcessingParameter[] = {
    Var("low_flow_cutoff", DV), Var("noisesuppression", DV), Var("flow_polarity", DV),  Var("flow_direction", DV),
    Var("EPD_threshold", DV),   Var("noise_suppress", DV),   Var("selfcheck_wert", DV), Var("flowsupptime_page", DV),
};

// Opens flow_root_status read only, as kHotKey does.
constexpr MenuEntryDef kFlowRootSystemParameter[] = {
    Var("zero_point_no", DV),
    Var("zero_adjust_start", DV),
    Var("pos_zero_return", DV),
    Var("code_entry", DV),
    Sub("flow_root_status", RO),
    Var("sw_version_com", DV),
    Var("system_reset", DV),
    Var("errorignore", DV),
};

constexpr MenuEntryDef kFlowRootSensorData[] = {
    Var("K_factor", DV),      Var("zero_point_pipe", DV),      Var("nominal_diameter", DV), Var("DAT_memory_nr", DV),
    Var("DAT_content", DV),   Var("sensor_serial_number", DV), Var("sw_version_amp", DV),
};

// Reached from the configuration menus only while cond::kServiceAccess holds.
constexpr MenuEntryDef kFlowRootServiceAnalyse[] = {
    Var("test_point_select", DV),
    Var("test_point", DV_RO),
    Var("adv_function_select", DV),
    Var("adv_function_value", DV),
};

// Ends with a submenu, so the device revisions sit one level below the device data.
constexpr MenuEntryDef kNorratDevice[] = {
    Var("private_label_distributor", DV),
    Var("tag", DV),
    Var("descriptor", DV),
    Var("message", DV),
    Var("date", DV),
    Var("device_id", DV),
    Var("write_protect", DV_RO),
    Var("final_assembly_number", DV_RO),
    Sub("flow_root_device_revisions"),
};

// ---- upload, observation, communication and host menus ----

constexpr MenuEntryDef kUploadVariables[] = {
    Var("assign_totalizer_1", RO),
    Var("assign_totalizer_2", RO),
    Var("units_massflow_local"),
    Var("units_mass_total_local"),
    Var("units_vol_flow_local").When(cond::kVolumeUnitsUsed),
    Var("units_vol_total_local").WithPrevious(),
    Var("definition_bbl"),
    Var("units_std_vol_flow_local").When(cond::kStdVolumeMeasured),
    Var("units_std_vol_total_local").WithPrevious(),
    Var("units_density_local"),
    Var("units_calc_density_local").When(kCalcDensityUnitUpload),
    Var("units_temperature_local"),
    Var("units_size_local"),
    Var("assign_iout_1"),
    Var("zero_scale_value_1"),
    Var("full_scale_value_1_1").When(cond::kOutput1FirstRange),
    Var("dual_range_mode_1"),
    Var("timeconst1"),
    Var("current_range_1"),
    Var("failsafe_mode_1"),
    Var("assign_relay_1").When(cond::kRelaysFitted),
    Var("density_calculation"),
    Var("volume_measurement"),
    Var("std_vol_calc_mode"),
    Var("ref_temperature"),
    Var("ref_temperature").When(cond::kRefTemperatureUsed),
    Var("ref_exp_coeff").When(kRefExpCoeffUpload),
    Var("std_density_const").When(cond::kStdDensityFixed),
    Var("carrier_density").When(cond::kTargetCarrier),
    Var("carrier_exp_coeff").WithPrevious(),
    Var("target_density").WithPrevious(),
    Var("target_exp_coeff").WithPrevious(),
    Var("display_damping"),
    Var("format_flow_page"),
    Var("LCD_contrast"),
    Var("language"),
    Var("low_flow_cutoff"),
    Var("noisesuppression"),
    Var("flow_polarity"),
    Var("flow_direction"),
    Var("EPD_threshold"),
    Var("noise_suppress"),
    Var("flowsupptime_page"),
};

// The first five values of the root menus, without their submenus or the second_output element;
// the element entry carries its own source position.
constexpr MenuEntryDef kMenuObserveTrend[] = {
    ElementMember("dynamic_variables", "assign_iout_1", "DIGITAL_VALUE", At(6893, 46), DV_RO),
    Var("totalizer_1", DV_RO),
    Var("density", DV_RO),
    Var("temperature", DV_RO),
    Var("actual_current_1", DV_RO),
};

// Four identity variables without qualifiers, opened through kMenuPrintOffline.
constexpr MenuEntryDef kUploadMenuDtm[] = {Var("tag"), Var("descriptor"), Var("message"), Var("date")};

// Two entries read members of the DTMData collection, the second read only; the other three are
// Item-form variables.
constexpr MenuEntryDef kConnectionMenu[] = {
    Member("DTMData", "TAG"),
    Member("DTMData", "ADDRESSNr", RO),
    Var("__DDC__DynAvailTime"),
    Var("__DDC__StaticAvailTime"),
    Var("__DDC__RefreshOnConnect"),
};

// Starts with a method, so the first item of this menu runs __DDC__ResetCCFMethod rather than
// showing a value.
constexpr MenuEntryDef kMenuDiagnosis[] = {
    Run("__DDC__ResetCCFMethod"),  Var("device_status"),
    Var("xmtr_specific_status_0"), Var("xmtr_specific_status_1"), Var("xmtr_specific_status_2"),
    Var("xmtr_specific_status_3"), Var("xmtr_specific_status_4"), Var("xmtr_specific_status_5"),
    Var("xmtr_specific_status_6"), Var("xmtr_specific_status_7"), Var("xmtr_specific_status_8"),
};

constexpr MenuEntryDef kMenuHeader[] = {
    Var("device_type"),      Var("software_revision"), Var("tag"),           Var("mass_flow"),
    Var("actual_current_1"), Var("write_protect"),     Var("header_status"),
};

// menu_Print_Online and menu_Print_Offline have a null label in kMenus, so Fill writes no label
// for them.
constexpr MenuEntryDef kMenuPrintOnline[] = {Sub("flow_root_config"), Sub("norrat_device")};
constexpr MenuEntryDef kMenuPrintOffline[] = {Sub("UPLOAD_MENU_DTM")};
constexpr MenuEntryDef kMenuReset[] = {Var("system_reset")};
constexpr MenuEntryDef kMenuLock[] = {Var("code_entry"), Var("write_protect")};

// The same second-output choice as kFlowRootConfig, made here between the two simulation submenus.
constexpr MenuEntryDef kMenuSimulation[] = {
    Sub("menu_Simulation_Output_CH_Current_1"),
    SubChosen(cond::kSecondCurrentOutput, "menu_Simulation_Output_CH_Current_2", "menu_Simulation_Output_CH_Puls_Frequency"),
};
// Each simulation submenu holds the single simulation variable of its output.
constexpr MenuEntryDef kSimulationCurrent1[] = {Var("simulation_current_1")};
constexpr MenuEntryDef kSimulationCurrent2[] = {Var("simulation_current_2")};
constexpr MenuEntryDef kSimulationPulseFrequency[] = {Var("simulation_frequ")};

// ---- the table ----

constexpr MenuDef kMenus[] = {
    {"flow_root_hart", "HART Output", kFlowRootHart},
    {"flow_root_status", "Status|049Status", kFlowRootStatus},
    {"flow_root_device_revisions", "Revision #'s", kFlowRootDeviceRevisions},
    {"hot_key", "Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-", kHotKey},
    {"offline_root_menu", "Offline", kOfflineRootMenu},
    {"root_menu", "Online|fr|Exploitation|de|Online|kt|onnrainn", kRootMenu},
    {"flow_root_config", "Matrix group sel.|049Matixgruppenwahl", kFlowRootConfig},
    {"flow_root_config_offline", "Matrix group sel.|049Matixgruppenwahl", kFlowRootConfigOffline},
    {"flow_root_process_variables", "Process variables|049Messgroessen", kFlowRootProcessVariables},
    {"flow_root_totalizers", "Totalizers|049Summenzaehler", kFlowRootTotalizers},
    {"flow_root_system_units", "System units|049System-Einheiten", kFlowRootSystemUnits},
    {"flow_root_current_output_1", "Current output|049Stromausgang", kFlowRootCurrentOutput1},
    {"flow_root_current_output_2", "Current output 2|049Stromausgang 2", kFlowRootCurrentOutput2},
    {"flow_root_pulse_frequency_output", "Puls/Freq. output|049Imp/Freq.Ausgang", kFlowRootPulseFrequencyOutput},
    {"flow_root_relais", "Relays|049Relais", kFlowRootRelais},
    {"flow_root_batching", "Batching|049Dosieren", kFlowRootBatching},
    {"flow_root_density_functions", "Density function|049Dichtefunktionen", kFlowRootDensityFunctions},
    {"flow_root_display", "Display|049Anzeige", kFlowRootDisplay},
    {"flow_root_processing_parameter", "Processing para.|049Prozessparameter", kFlowRootProcessingParameter},
    {"flow_root_system_parameter", "System parameter|049Systemparameter", kFlowRootSystemParameter},
    {"flow_root_sensor_data", "Sensor data|049Aufnehmer-Daten", kFlowRootSensorData},
    {"flow_root_service_analyse", "Service&Analysis|049Service&Analyse", kFlowRootServiceAnalyse},
    {"norrat_device", "Device Data|049Geraete Daten", kNorratDevice},
    {"upload_variables", "Offline", kUploadVariables},
    {"menuObserveTrend", "Observe", kMenuObserveTrend},
    {"UPLOAD_MENU_DTM", "Offline", kUploadMenuDtm},
    {"__DDC__connection_menu", "Communication|de|Kommunikation", kConnectionMenu},
    {"menu_Diagnosis", "Diagnosis", kMenuDiagnosis},
    {"menu_Header", "Header", kMenuHeader},
    {"menu_Print_Online", nullptr, kMenuPrintOnline},
    {"menu_Print_Offline", nullptr, kMenuPrintOffline},
    {"menu_Reset", "Reset", kMenuReset},
    {"menu_Lock", "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", kMenuLock},
    {"menu_Simulation", "Simulation", kMenuSimulation},
    {"menu_Simulation_Output_CH_Current_1", "Current output|049Stromausgang", kSimulationCurrent1},
    {"menu_Simulation_Output_CH_Current_2", "Current output 2|049Stromausgang 2", kSimulationCurrent2},
    {"menu_Simulation_Output_CH_Puls_Frequency", "Puls/Freq. output|049Imp/Freq.Ausgang", kSimulationPulseFrequency},
};
// Ties the entry count to 37, the number of names in MenuTable's list; adding a menu here also
// changes this number.
static_assert(std::size(kMenus) == 37);

// ---- the writer ----

IDDMenu* Target(IDDMenu* obj) {
    // Fill calls this before any write and ignores the returned pointer, so its only effect is to
    // report a null menu object through plat::NotSet.
    if (!obj) plat::NotSet("menu object");
    return obj;
}

// The reference of an entry, by its form; nullopt when the entry gets none written
// (an element that does not exist); a null pointer writes Nothing.
std::optional<ComPtr<IDDItemRef>> ReferenceOf(const ItemCall& call, const MenuEntryDef& e) {
    // Each form yields exactly one reference. The fields a form does not use stay at their
    // defaults and are not read.
    switch (e.form) {
        // Uses the entry's own kind: kKindVariable for Var, kKindMenu for Sub, kKindMethod for
        // Run.
        case EntryForm::Item: return NewRef(e.item, e.kind);
        case EntryForm::ChosenMenu: {
            // Evaluated once per entry per fill. For example, with kSecondCurrentOutput false,
            // kMenuSimulation's second entry refers to menu_Simulation_Output_CH_Puls_Frequency.
            const bool chosen = Evaluate(call, e.choose);
            return NewRef(chosen ? e.item : e.otherwise, kKindMenu);
        }
        case EntryForm::ElementMember:
            // Passes RefUse::MenuEntry and the entry's position; the checked result is returned as
            // it comes.
            return CheckedElementMember(call, e.array, ArrayIndex::ValueOf(e.index), e.member, RefUse::MenuEntry, e.at);
        case EntryForm::Element: {
            auto ref = CheckedElement(call, e.array, ArrayIndex::ValueOf(e.index), e.at);
            // An empty result becomes nullopt, so no reference is written at all rather than a
            // null one.
            if (!ref) return std::nullopt;
            return ref;
        }
        case EntryForm::Member: return PlainMember(call, e.collection, e.member);
    }
    // Reached only for a form value outside the five enumerators; the item then gets no reference.
    return std::nullopt;
}

// Builds one menu item in a fixed order: the reference first, then the qualifiers, then it is
// appended to the list that Fill installed on obj.
void AddEntry(const ItemCall& call, IDDMenu* obj, const MenuEntryDef& e) {
    auto entry = New<IDDMenuItem>(CLSID_DDMenuItem);
    if (auto ref = ReferenceOf(call, e)) Check(entry->putref_Reference(ref->Get()), "MenuItem.Reference");
    // Code 0 is display value and code 1 is read only; with DV_RO both calls run, display value
    // first.
    if (e.qualifiers & kDisplayValue) Check(entry->SetQualifier(0, VARIANT_TRUE), "MenuItem.SetQualifier");
    if (e.qualifiers & kReadOnly) Check(entry->SetQualifier(1, VARIANT_TRUE), "MenuItem.SetQualifier");
    // The list is fetched from obj for every entry instead of being passed in, so each item lands
    // in whatever list obj holds at that moment, which is the one Fill just set.
    ComPtr<IDDMenuItemList> list;
    Check(obj->get_Items(list.Put()), "Menu.Items");
    // Used is applied to the fetched list before Add is called on it.
    Check(Used(list, "menu entry list")->Add(entry.Get(), 0, 0), "MenuItemList.Add");
}

}  // namespace

// A span over kMenus, valid for the program's life since the array is static.
std::span<const MenuDef> MenuKind::Table() { return kMenus; }

// Looks the name up through FindByName over the same table; for example, "root_menu" is matched
// against kMenus' names.
const MenuDef* MenuKind::Find(std::string_view name) { return FindByName(Table(), name); }

// Writes the label, replaces the entry list with a new empty one, then appends the present entries
// in table order. A menu filled twice therefore starts from an empty list each time.
void MenuKind::Fill(const ItemCall& call, const MenuDef& def, IDDMenu* obj) {
    // Checked before the label, so nothing is written to a null object.
    Target(obj);
    // A null label, as in the two print menus, writes no label at all.
    if (def.label) Check(obj->put_Label(Bstr(def.label).get()), "Menu.Label");
    auto list = New<IDDMenuItemList>(CLSID_DDMenuItemList);
    Check(obj->putref_Items(list.Get()), "Menu.Items");
    bool present = true;  // the last evaluated condition, for entries that follow it
    // Presence, traced on kUploadVariables: carrier_density has a condition, so present takes its
    // value. carrier_exp_coeff, target_density and target_exp_coeff are WithPrevious and keep that
    // value, so all four appear or none do. display_damping has neither and resets present to
    // true.
    for (const auto& e : def.entries) {
        // A condition wins over WithPrevious when both are set, and it is evaluated even if the
        // entry before was absent.
        if (e.when) present = Evaluate(call, e.when);
        else if (!e.withPrevious) present = true;
        if (!present) continue;
        AddEntry(call, obj, e);
    }
}

}  // namespace dd
