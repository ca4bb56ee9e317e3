// The item arrays, in registration and dispatch order, and how each fills its host
// object: a new element list, then one element per entry in ascending index order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "core/condition.h"
#include "core/conditions.h"
#include "ui/item_arrays.h"

namespace dd {
namespace {

// One array element: its index, the item it references and that item's kind, a description, and an
// optional condition. The defaults let the fixed tables list only an index and an item; those
// elements then reference a variable with an empty description.
struct ElementDef {
    std::int32_t index = 0;
    std::string_view item = {};
    std::int32_t kind = kKindVariable;
    std::string_view description = {};
    const char* condition = nullptr;  // nullptr: always present
};

// Condition marker: present exactly when the element before it is, decided by the same
// single evaluation.
constexpr char kWithPrevious[] = "(with previous element)";

// Returns the object unchanged after the null check, so it can wrap an argument inline, as
// FillFixed does. Fill functions that don't wrap call it first on its own.
IDDItemArray* Target(IDDItemArray* obj) {
    if (!obj) plat::NotSet("item array object");
    return obj;
}

// Installs a new, empty element list and drops whatever list the object held. This is why filling
// the same object twice does not duplicate its elements. It must run before AddElement, which
// appends to the list the object holds at that moment.
void NewElementList(IDDItemArray* obj) {
    auto list = New<IDDElementList>(CLSID_DDElementList);
    Check(obj->putref_Elements(list.Get()), "ItemArray.Elements");
}

// Appends one element to the list the object holds now.
void AddElement(IDDItemArray* obj, const ElementDef& e) {
    // Each element is a new object. Help is always written as an empty string, and the reference
    // kind comes from the definition.
    auto element = New<IDDElement>(CLSID_DDElement);
    Check(element->put_Index(e.index), "Element.Index");
    auto ref = NewRef(e.item, e.kind);
    Check(element->putref_Reference(ref.Get()), "Element.Reference");
    Check(element->put_Description(Bstr(e.description).get()), "Element.Description");
    Check(element->put_Help(Bstr("").get()), "Element.Help");
    ComPtr<IDDElementList> list;
    // The list is read back from the object for every element rather than kept from
    // NewElementList, so elements follow any list swap made in between.
    Check(obj->get_Elements(list.Put()), "ItemArray.Elements");
    Check(Used(list, "element list")->Add(element.Get(), 0, 0), "ElementList.Add");
}

// Performs no null check itself; its only caller, FillFixed, passes the object through Target
// first.
void FillElements(IDDItemArray* obj, std::span<const ElementDef> elements) {
    NewElementList(obj);
    for (const auto& e : elements) AddElement(obj, e);
}

// Templated on a reference to a constexpr array, so each fixed table gets its own plain function
// matching ItemDef's function pointer. The array's length is known inside the instantiation, and
// the array converts to a span.
template <const auto& Elements>
void FillFixed(const ItemCall&, IDDItemArray* obj) {
    FillElements(Target(obj), Elements);
}

// ---------------------------------------------------------------------------------------
// range_1_selection and loop_warning_variables

constexpr ElementDef kRange1Selection[] = {
    {0, "full_scale_value_1_1"},
    {1, "full_scale_value_1_2"},
    {2, "full_scale_value_1_2"},
};

// Indices run from 0 to 9 without gaps: five variables for the first current output, then the
// matching five for the second.
constexpr ElementDef kLoopWarningVariables[] = {
    {0, "zero_scale_value_1"},   {1, "full_scale_value_1_1"}, {2, "dual_range_mode_1"},
    {3, "full_scale_value_1_2"}, {4, "simulation_current_1"}, {5, "zero_scale_value_2"},
    {6, "full_scale_value_2_1"}, {7, "dual_range_mode_2"},    {8, "full_scale_value_2_2"},
    {9, "simulation_current_2"},
};

// ---------------------------------------------------------------------------------------
// Arrays indexed by the output-hardware code (hardware_revision): 0 none, 1 pulse and
// frequency output, 3 second current output, 8 pulse and frequency output.

constexpr std::int32_t kHardwareCodes[] = {0, 1, 3, 8};

// items[i] belongs to kHardwareCodes[i]. The array length is taken from kHardwareCodes, so adding
// a code lengthens every row. Rows that are not updated get an empty item name for the new code.
struct OutputRow {
    std::string_view array;
    std::string_view items[std::size(kHardwareCodes)];  // one per hardware code
};

// The columns for codes 1 and 8 are identical in every row. For example, line_04_02 with hardware
// code 3 references full_scale_value_2_1, and with code 1 or 8 it references pulse_value.
constexpr OutputRow kOutputRows[] = {
    {"line_04_00", {"empty_field", "assign_fout", "assign_iout_2", "assign_fout"}},
    {"line_04_01", {"empty_field", "operation_mode", "zero_scale_value_2", "operation_mode"}},
    {"line_04_02", {"empty_field", "pulse_value", "full_scale_value_2_1", "pulse_value"}},
    {"line_04_03", {"empty_field", "pulsewidth", "dual_range_mode_2", "pulsewidth"}},
    {"line_04_04", {"empty_field", "full_scale_frequency", "full_scale_value_2_2", "full_scale_frequency"}},
    {"line_04_05", {"empty_field", "zero_scale_value_frequ", "active_range_2", "zero_scale_value_frequ"}},
    {"line_04_06", {"empty_field", "full_scale_value_frequ", "timeconst2", "full_scale_value_frequ"}},
    {"line_04_07", {"empty_field", "output_signal", "current_range_2", "output_signal"}},
    {"line_04_08", {"empty_field", "failsafe_mode_frequ", "failsafe_mode_2", "failsafe_mode_frequ"}},
    {"line_04_09", {"empty_field", "negcomp_frequ", "simulation_current_2", "negcomp_frequ"}},
    {"line_04_10", {"empty_field", "simulation_frequ", "current_cali_1_mA_2", "simulation_frequ"}},
    {"line_04_11", {"empty_field", "actual_frequency", "current_cali_24_mA_2", "actual_frequency"}},
    {"line_04_12", {"empty_field", "empty_field", "actual_current_2", "empty_field"}},
    {"second_output", {"empty_field", "actual_frequency", "actual_current_2", "actual_frequency"}},
};

// Element indices are the hardware codes themselves, not positions 0 to 3, so code 8 selects the
// fourth item. For example, second_output becomes {0 empty_field, 1 actual_frequency, 3
// actual_current_2, 8 actual_frequency}.
template <std::size_t Row>
void FillOutputArray(const ItemCall&, IDDItemArray* obj) {
    Target(obj);
    NewElementList(obj);
    for (std::size_t i = 0; i < std::size(kHardwareCodes); ++i) {
        // Brace-initialising ElementDef with two values leaves the kind as variable, the
        // description empty and no condition.
        AddElement(obj, {kHardwareCodes[i], kOutputRows[Row].items[i]});
    }
}

// ---------------------------------------------------------------------------------------
// variable_array and unit_array, indexed by the device-variable code that
// variable_array_index holds.

constexpr ElementDef kVariableArray[] = {
    {0, "mass_flow"},
    {1, "volume_flow"},
    {2, "std_volume_flow"},
    {3, "target_flow"},
    {4, "carrier_flow"},
    {5, "density"},
    {6, "calc_density"},
    {7, "temperature"},
    {16, "totalizer_1"},
    {17, "totalizer_1_overflow"},
    {18, "totalizer_2"},
    {19, "totalizer_2_overflow"},
    {20, "reset_totalizers"},
    {21, "assign_totalizer_1"},
    {22, "assign_totalizer_2"},
    {32, "units_massflow_local"},
    {33, "units_mass_total_local"},
    {34, "units_vol_flow_local"},
    {35, "units_vol_total_local"},
    {36, "definition_bbl"},
    {37, "units_std_vol_flow_local"},
    {38, "units_std_vol_total_local"},
    {39, "units_density_local"},
    {40, "units_calc_density_local"},
    {41, "units_temperature_local"},
    {44, "units_size_local"},
    {48, "assign_iout_1"},
    {49, "zero_scale_value_1"},
    {50, "full_scale_value_1_1"},
    {51, "dual_range_mode_1"},
    {52, "full_scale_value_1_2"},
    {53, "active_range_1"},
    {54, "timeconst1"},
    {55, "current_range_1"},
    {56, "failsafe_mode_1"},
    {57, "simulation_current_1"},
    {58, "current_cali_1_mA_1"},
    {59, "current_cali_24_mA_1"},
    {60, "actual_current_1"},
    {64, "assign_iout_2"},
    {65, "zero_scale_value_2"},
    {66, "full_scale_value_2_1"},
    {67, "dual_range_mode_2"},
    {68, "full_scale_value_2_2"},
    {69, "active_range_2"},
    {70, "timeconst2"},
    {71, "current_range_2"},
    {72, "failsafe_mode_2"},
    {73, "simulation_current_2"},
    {74, "current_cali_1_mA_2"},
    {75, "current_cali_24_mA_2"},
    {76, "actual_current_2"},
    {80, "assign_fout"},
    {81, "operation_mode"},
    {82, "pulse_value"},
    {83, "pulsewidth"},
    {84, "full_scale_frequency"},
    {85, "zero_scale_value_frequ"},
    {86, "full_scale_value_frequ"},
    {87, "output_signal"},
    {88, "failsafe_mode_frequ"},
    {89, "negcomp_frequ"},
    {90, "simulation_frequ"},
    {91, "actual_frequency"},
    {96, "assign_relay_1"},
    {97, "on_limit_relay_1"},
    {98, "off_limit_relay_1"},
    {99, "pickup_delay_relay_1"},
    {100, "dropout_delay_relay_1"},
    {101, "assign_relay_2"},
    {102, "on_limit_relay_2"},
    {103, "off_limit_relay_2"},
    {104, "pickup_delay_relay_2"},
    {105, "dropout_delay_relay_2"},
    {112, "assign_batch_variable"},
    {113, "batch_qty"},
    {114, "coarsemode"},
    {115, "coarse_qty"},
    {116, "comp_qty"},
    {117, "drip_page"},
    {118, "averaging_drip"},
    {119, "batching_page"},
    {120, "batch_time"},
    {121, "batch_cycles"},
    {122, "reset_batch_cycles"},
    {123, "batch_upwards"},
    {124, "batch_downwards"},
    {128, "density_master_value"},
    {129, "start_density_adjust"},
    {131, "density_calculation"},
    {132, "volume_measurement"},
    {133, "std_vol_calc_mode"},
    {134, "ref_temperature"},
    {135, "ref_exp_coeff"},
    {136, "std_density_const"},
    {137, "carrier_density"},
    {138, "carrier_exp_coeff"},
    {139, "target_density"},
    {140, "target_exp_coeff"},
    {160, "assign_disp_line_1"},
    {161, "assign_disp_line_2"},
    {162, "display_damping"},
    {163, "format_flow_page"},
    {165, "LCD_contrast"},
    {166, "language"},
    {192, "low_flow_cutoff"},
    {193, "noisesuppression"},
    {194, "flow_polarity"},
    {195, "flow_direction"},
    {196, "EPD_threshold"},
    {197, "noise_suppress"},
    {198, "selfcheck_wert"},
    {199, "flowsupptime_page"},
    {208, "zero_point_no"},
    {209, "zero_adjust_start"},
    {212, "pos_zero_return"},
    {217, "sw_version_com"},
    {218, "system_reset"},
    {219, "code_entry"},
    {220, "errorignore"},
    {224, "K_factor"},
    {225, "zero_point_pipe"},
    {227, "nominal_diameter"},
    {228, "DAT_memory_nr"},
    {229, "DAT_content"},
    {230, "sensor_serial_number"},
    {231, "sw_version_amp"},
    {240, "test_point_select"},
    {241, "test_point"},
    {242, "adv_function_select"},
    {243, "adv_function_value"},
};

// The unit variable of each device variable that has one; every other index of
// variable_array names unit_0, the variable that stands for no unit.
constexpr std::string_view kNoUnit = "unit_0";
// Some device variables share one unit variable; indices 3 and 4, for example, both use
// units_carrier_target_flow. Each index listed here must also exist in kVariableArray, which the
// static_assert below checks.
constexpr ElementDef kUnits[] = {
    {0, "units_massflow"},
    {1, "units_vol_flow"},
    {2, "units_std_vol_flow"},
    {3, "units_carrier_target_flow"},
    {4, "units_carrier_target_flow"},
    {5, "units_density"},
    {6, "units_calc_density"},
    {7, "units_temperature"},
    {16, "units_totalizer_1"},
    {18, "units_totalizer_2"},
    {49, "units_scale_1"},
    {50, "units_scale_1"},
    {52, "units_scale_1"},
    {54, "units_time"},
    {65, "units_scale_2"},
    {66, "units_scale_2"},
    {68, "units_scale_2"},
    {70, "units_time"},
    {82, "units_pulse_value"},
    {83, "units_time"},
    {84, "units_frequency"},
    {85, "units_scale_fout"},
    {86, "units_scale_fout"},
    {91, "units_frequency"},
    {97, "units_relay_1"},
    {98, "units_relay_1"},
    {99, "units_time"},
    {100, "units_time"},
    {102, "units_relay_2"},
    {103, "units_relay_2"},
    {104, "units_time"},
    {105, "units_time"},
    {113, "units_batch"},
    {115, "units_coarse"},
    {116, "units_batch"},
    {120, "units_time"},
    {128, "units_density"},
    {134, "units_temperature"},
    {135, "units_invtemperature"},
    {136, "units_fixdensity"},
    {137, "units_density"},
    {138, "units_exp_coeff"},
    {139, "units_density"},
    {140, "units_exp_coeff"},
    {192, "units_massflow"},
    {193, "units_time"},
    {196, "units_density"},
    {199, "units_time"},
    {220, "units_time"},
    {229, "units_datcontent"},
    {241, "units_testpoint"},
};

// Builds unit_array at compile time with exactly the indices of variable_array, in the same order.
// Each index takes its unit from kUnits, or kNoUnit when it has none. For example, index 16 gets
// units_totalizer_1, and index 17, absent from kUnits, gets unit_0.
constexpr auto kUnitArray = [] {
    std::array<ElementDef, std::size(kVariableArray)> units{};
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = {kVariableArray[i].index, kNoUnit};
        for (const auto& u : kUnits) {
            if (u.index == units[i].index) units[i].item = u.item;
        }
    }
    return units;
}();

// Requires strictly increasing indices, so duplicates fail as well. For example, {0, 1, 1} fails
// when i is 2. An empty or single-element span passes.
constexpr bool Ascending(std::span<const ElementDef> elements) {
    for (std::size_t i = 1; i < elements.size(); ++i) {
        if (elements[i - 1].index >= elements[i].index) return false;
    }
    return true;
}
// A nested linear scan. It only ever runs in constant evaluation here, so its quadratic cost stays
// at compile time.
constexpr bool AllIndexed(std::span<const ElementDef> subset, std::span<const ElementDef> set) {
    for (const auto& s : subset) {
        bool found = false;
        for (const auto& e : set) found = found || e.index == s.index;
        if (!found) return false;
    }
    return true;
}
// The count pins the table size, so adding or removing an element without updating the number
// stops the build. Ascending also keeps unit_array's lookup free of duplicate indices.
static_assert(std::size(kVariableArray) == 131 && Ascending(kVariableArray));
// If a unit index were missing from variable_array, its unit would silently never appear in
// unit_array. This assertion turns that into a build error.
static_assert(std::size(kUnits) == 51 && Ascending(kUnits) && AllIndexed(kUnits, kVariableArray),
              "every unit belongs to an index of variable_array");

// ---------------------------------------------------------------------------------------
// dynamic_variables: the measured quantities, each a stream collection; which are
// present follows the device's configuration at the time of the call.

constexpr std::string_view kDynamicVariablesDescription =
    "Field Device Variable- Digital measurement that changes with respect to time without user "
    "intervention.|fr|Variable d'instrument- Mesure numérique qui varie dans le temps sans intervention de "
    "l'utilisateur.|de|Feldgeräte Variable- digitaler Meßwert der ohne Zutun des Bedieners zeitweise seinen "
    "Wert ändern kann.|kt|fwi-rudodebaisu bariaburu - dezitarutiha zikannni ookikukannkeisi yu-za-no "
    "kannsyouniha eikyousaremasenn.";

// Indices skip 9 and 10. Entries with nullptr are always present. Carrier flow uses the
// kWithPrevious marker, so it appears exactly when target flow does.
constexpr ElementDef kDynamicVariables[] = {
    {1, "mass_flow_stream", kKindCollection, "Mass flow|049Massefluss", nullptr},
    {2, "volume_flow_stream", kKindCollection, "Volume flow|049Volumenfluss", cond::kVolumeMeasured},
    {3, "std_volume_flow_stream", kKindCollection, "Std.volume flow|049Normvolumenfluss", cond::kStdVolumeMeasured},
    {4, "target_flow_stream", kKindCollection, "Target flow|049Zielmedium fluss", cond::kTargetCarrier},
    {5, "carrier_flow_stream", kKindCollection, "Carrier flow|049Traegermed.Fluss", kWithPrevious},
    {6, "density_stream", kKindCollection, "Density|049Dichte", nullptr},
    {7, "calc_density_stream", kKindCollection, "calc. density|049Berechn.Dichte", cond::kCalcDensityOn},
    {8, "temperature_stream", kKindCollection, "Temperature|049Temperatur", nullptr},
    {11, "testpoint_stream", kKindCollection, "Testpoint signal|049Testpunkt-Signal", cond::kTestPointSelected},
};
static_assert(Ascending(kDynamicVariables));

// Writes the description, installs a new list, then adds only the elements whose condition holds
// at the time of this call. Calling it again after the configuration changes rebuilds the list
// from scratch.
void FillDynamicVariables(const ItemCall& ctx, IDDItemArray* obj) {
    Target(obj);
    Check(obj->put_Description(Bstr(kDynamicVariablesDescription).get()), "ItemArray.Description");
    NewElementList(obj);
    // present carries over from one element to the next for kWithPrevious. The first element has
    // no condition, so present is set before any marker is reached. A marker placed first would
    // instead use the initial false.
    bool present = false;
    for (const auto& e : kDynamicVariables) {
        // Compares pointers, not text: only the kWithPrevious array itself counts as the marker.
        // Each real condition is evaluated once per fill. For example, if cond::kTargetCarrier is
        // false, both target and carrier flow are left out.
        if (e.condition != kWithPrevious) present = !e.condition || Evaluate(ctx, e.condition);
        if (present) AddElement(obj, e);
    }
}

// ---------------------------------------------------------------------------------------

template <std::size_t... Row>
constexpr auto MakeTable(std::index_sequence<Row...>) {
    // The five extra slots hold the fixed entries. range_1_selection comes first, then the
    // kOutputRows arrays in row order, then the last four. With fourteen rows that makes nineteen
    // entries, with dynamic_variables last.
    return std::array<ItemDef<IDDItemArray>, sizeof...(Row) + 5>{{
        {"range_1_selection", &FillFixed<kRange1Selection>},
        {kOutputRows[Row].array, &FillOutputArray<Row>}...,
        {"variable_array", &FillFixed<kVariableArray>},
        {"loop_warning_variables", &FillFixed<kLoopWarningVariables>},
        {"unit_array", &FillFixed<kUnitArray>},
        {"dynamic_variables", &FillDynamicVariables},
    }};
}

// Built at compile time with static storage, so the span ItemArrayTable returns stays valid.
constexpr auto kTable = MakeTable(std::make_index_sequence<std::size(kOutputRows)>());

}  // namespace

// Returns a view over kTable without copying it.
std::span<const ItemDef<IDDItemArray>> ItemArrayTable() { return kTable; }

// Lists the condition strings FillDynamicVariables can pass to Evaluate, in table order. Absent
// conditions and the kWithPrevious marker are skipped, since the marker is never evaluated. The
// current table yields five strings.
std::vector<const char*> ItemArrayConditions() {
    std::vector<const char*> out;
    for (const auto& e : kDynamicVariables) {
        if (e.condition && e.condition != kWithPrevious) out.push_back(e.condition);
    }
    return out;
}

}  // namespace dd
