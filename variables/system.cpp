// Batching, density adjustment and calculation, the local display, measurement
// processing, system and service settings, test point and advanced functions, the
// option flags computed by the option methods, and the auxiliary items.
#include <array>
#include <iterator>
#include <span>
#include <string_view>

#include "variables/catalogue.h"
#include "core/conditions.h"

namespace dd::vars {
namespace {

// Conditions shared by several entries.
constexpr const char* kMetric = "units_size_local = 0";
// kMetric and kInch pick which half of kNominalDiameter is offered. Both halves use codes 0 to 13,
// so a stored code keeps its number, and only its description changes with units_size_local. A
// value other than 0 or 1 offers no size at all.
constexpr const char* kInch = "units_size_local = 1";

// ---- batching ----

constexpr EnumDef kBatchVariable[] = {
    {.value = 0, .description = "off|049aus", .when = "_option_nobatch = 0"},
    {.value = 1, .description = "mass|049Masse"},
    {.value = 2, .description = "volume|049Volumen", .when = cond::kVolumeMeasured},
    {.value = 3, .description = "Std.volume|049Normvolumen", .when = cond::kStdVolumeMeasured},
    {.value = 4, .description = "Target material|049Zielmedium", .when = cond::kTargetCarrier},
    {.value = 5, .description = "Carrier fluid|049Traegermedium", .when = cond::kTargetCarrier},
};

// Code 0 makes coarse_qty a percentage shown with no decimals, through kCoarseQtyFormats; code 1
// makes it an absolute quantity shown with three.
constexpr EnumDef kCoarseMode[] = {
    {.value = 0, .description = "%"},
    {.value = 1, .description = "absolute|049absolut"},
};

// Each row pairs a condition with display and edit formats. The row with nullptr has no condition
// and covers every other coarsemode.
constexpr FormatChoice kCoarseQtyFormats[] = {
    {.when = "coarsemode = 0", .display = ".0f", .edit = ".0f"},
    {.when = nullptr, .display = ".3f", .edit = ".3f"},
};

// Any nonzero mode makes averaging_drip valid through its drip_page != 0 condition.
constexpr EnumDef kDripPage[] = {
    {.value = 0, .description = "off|049aus"},
    {.value = 1, .description = "mode 1|049Modus 1"},
    {.value = 2, .description = "mode 2|049Modus 2"},
};

// batching_page's maxCode 2 is the Stop code.
constexpr EnumDef kBatchingPage[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 1, .description = "Start"},
    {.value = 2, .description = "Stop"},
};

// Used by reset_batch_cycles, whose maxCode 1 is yes.
constexpr EnumDef kCancelYes[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 1, .description = "yes|049ja"},
};

// ---- density adjustment and calculation ----

constexpr EnumDef kDensityAdjust[] = {
    {.value = 0, .description = "Sample fluid1|049Ausmessen Fluid1"},
    {.value = 1, .description = "Sample fluid2|049Ausmessen Fluid2"},
    {.value = 2, .description = "Density adjust|049Dichteabgleich"},
    {.value = 3, .description = "cancel|049abbrechen"},
};

// Off (0) is offered only while _option_nodenscon is 0, and codes 3 to 7 only under
// cond::kSolidContentOn. density_calculation lists set_option_nosolid and set_option_nodenscon as
// its pre-edit methods. In process.cpp, code 3 alone makes units_calc_density_local valid, and
// codes 3 to 7 make units_invtemperature valid.
constexpr EnumDef kDensityCalculation[] = {
    {.value = 0, .description = "off|049aus", .when = "_option_nodenscon = 0"},
    {.value = 1, .description = "%-MASS"},
    {.value = 2, .description = "%-VOLUME"},
    {.value = 3, .description = "STD.DENSITY|049NORMDICHTE", .when = cond::kSolidContentOn},
    {.value = 4, .description = "BRIX", .when = cond::kSolidContentOn},
    {.value = 5, .description = "BAUME > 1.0 SG|049BAUME>1kg/dm3", .when = cond::kSolidContentOn},
    {.value = 6, .description = "BAUME < 1.0 SG|049BAUME<1kg/dm3", .when = cond::kSolidContentOn},
    {.value = 7, .description = "API", .when = cond::kSolidContentOn},
    {.value = 8, .description = "%-BLACK LIQUOR"},
    {.value = 9, .description = "%-ALCOHOL"},
    {.value = 10, .description = "PLATO"},
    {.value = 11, .description = "BALLING"},
};

// Off needs both flags to be 0, and values 1 and 2 each depend on one flag. Value 3 has no
// condition, so it is offered whatever the flags hold. This code also decides which totalizer and
// batch assignments count as valid: 1 and 3 allow the volume codes, and 2 and 3 allow the standard
// volume codes.
constexpr EnumDef kVolumeMeasurement[] = {
    {.value = 0, .description = "off|049aus", .when = "_option_novol = 0 and _option_nostdvol = 0"},
    {.value = 1, .description = "Volume flow|049Volumenfluss", .when = "_option_nostdvol = 0"},
    {.value = 2, .description = "Std.volume flow|049Normvolumenfluss", .when = "_option_novol = 0"},
    {.value = 3, .description = "Volume&std.vol.|049Volumen&Normvol."},
};

// Code 1 makes units_calc_density_local valid while standard volume is measured; code 0 is the
// case that kInvTemperature and ref_exp_coeff test.
constexpr EnumDef kStdVolCalcMode[] = {
    {.value = 0, .description = "Calc.std.dens|049Berchn.N'Dichte"},
    {.value = 1, .description = "Fixed std.dens|049Fixe Normdichte"},
};

// ---- local display ----

// Line 2 offers "Off" in front of the quantities that both lines share.
constexpr EnumDef kDisplayLine[] = {
    {.value = 0, .description = " Off|049Aus"},
    {.value = 1, .description = "Mass flow|049Massefluss"},
    {.value = 2, .description = "Volume flow|049Volumenfluss", .when = cond::kVolumeMeasured},
    {.value = 3, .description = "Std.volume flow|049Normvolumenfluss", .when = cond::kStdVolumeMeasured},
    {.value = 4, .description = "Target flow|049Zielmedium fluss", .when = cond::kTargetCarrier},
    {.value = 5, .description = "Carrier flow|049Traegermed.Fluss", .when = cond::kTargetCarrier},
    {.value = 6, .description = "Density|049Dichte"},
    {.value = 7, .description = "calc. density|049berechn.Dichte", .when = cond::kCalcDensityOn},
    {.value = 8, .description = "Temperature|049Temperatur"},
    {.value = 11, .description = "Testpoint signal|049Testpunkt-Signal", .when = cond::kTestPointSelected},
    {.value = 12, .description = "Totalizer 1|049Summe 1", .when = cond::kTotalizer1On},
    {.value = 13,
     .description = "Total. 1 overflow|049Summe 1 Ueberlauf",
     .when = "assign_totalizer_1 != 0 and totalizer_1 > 999999"},
    {.value = 14, .description = "Totalizer 2|049Summe 2", .when = cond::kTotalizer2On},
    {.value = 15,
     .description = "Total. 2 overflow|049Summe 2 Ueberlauf",
     .when = "assign_totalizer_2 != 0 and totalizer_2 > 999999"},
    {.value = 16, .description = "Batch preset|049Dosiermenge", .when = cond::kBatchAssigned},
    {.value = 17, .description = "Batch upwards|049Batch aufwaerts", .when = cond::kBatchAssigned},
    {.value = 18, .description = "Batch downwards|049Batch abwaerts", .when = cond::kBatchAssigned},
    {.value = 19, .description = "Batch cycle|049Dosierzaehler", .when = cond::kBatchAssigned},
};
constexpr std::span<const EnumDef> kDisplayLine1 = std::span<const EnumDef>(kDisplayLine).subspan(1);
constexpr std::span<const EnumDef> kDisplayLine2 = kDisplayLine;

// Value v puts v digits after the point, from 0 for xxxxx. to 4 for x.xxxx. Code 5 is cancel and
// is the maxCode of format_flow_page.
constexpr EnumDef kFlowFormat[] = {
    {.value = 0, .description = "xxxxx."},
    {.value = 1, .description = "xxxx.x"},
    {.value = 2, .description = "xxx.xx"},
    {.value = 3, .description = "xx.xxx"},
    {.value = 4, .description = "x.xxxx"},
    {.value = 5, .description = "cancel|049abbrechen"},
};

// Codes 0 to 11; maxCode 11 of language is the last entry.
constexpr EnumDef kLanguage[] = {
    {.value = 0, .description = "English|fr|Anglais|de|Englisch|kt|eigo"},
    {.value = 1, .description = "German|fr|Allemand|de|Deutsch|kt|doitugo"},
    {.value = 2, .description = "French|fr|Français|de|Französisch|kt|hurannsugo"},
    {.value = 3, .description = "Spanish|fr|Espagnol|de|Spanisch|kt|supeinngo"},
    {.value = 4, .description = "Italian|fr|Italien|de|Italienisch|kt|itariago"},
    {.value = 5, .description = "Dutch|049Nederlands"},
    {.value = 6, .description = "Danish|049Dansk"},
    {.value = 7, .description = "Norwegian|049Norsk"},
    {.value = 8, .description = "Swedish|049Svenska"},
    {.value = 9, .description = "Finnish|049Suomi"},
    {.value = 10, .description = "Bahasa Indonesia"},
    {.value = 11, .description = "Japanese"},
};

// ---- measurement processing ----

// Off, low, medium, high: noise suppression, the density filter and two advanced functions.
constexpr EnumDef kOffLowMediumHigh[] = {
    {.value = 0, .description = "off|049aus"},
    {.value = 1, .description = "low|049schwach"},
    {.value = 2, .description = "medium|049mittel"},
    {.value = 3, .description = "high|049stark"},
};

constexpr EnumDef kFlowPolarity[] = {
    {.value = 0, .description = "unidirectional|049unidirektional"},
    {.value = 1, .description = "bidirectional|049bidirektional"},
};

constexpr EnumDef kFlowDirection[] = {
    {.value = 0, .description = "forward|049Forwaerts"},
    {.value = 1, .description = "reverse|049Rueckwaerts"},
};

// Self checking, as a setting and as an advanced function.
constexpr EnumDef kSelfCheck[] = {
    {.value = 1, .description = "cyclic|049zyklisch"},
    {.value = 2, .description = "smart plus"},
};

constexpr EnumDef kZeroPointNo[] = {
    {.value = 0, .description = "Zeropoint 1|049Nullpunkt 1"},
    {.value = 1, .description = "Zeropoint 2|049Nullpunkt 2"},
};

constexpr EnumDef kZeroAdjustStart[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 1, .description = "start"},
};

// Used by pos_zero_return, whose maxCode 1 is on.
constexpr EnumDef kOffOn[] = {
    {.value = 0, .description = "off|049aus"},
    {.value = 1, .description = "on|049ein"},
};

// ---- system and service ----

constexpr EnumDef kSystemReset[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 2, .description = "Original Calibr.|049Original Kalibr.", .when = cond::kServiceAccess},
    {.value = 3, .description = "Default-Param.", .when = cond::kServiceAccess},
    {.value = 4, .description = "Rst HW Data Err", .when = "_option_err_common = 1"},
    {.value = 5, .description = "Rst Para.Data Er", .when = "_option_err_parameter = 1"},
    {.value = 6, .description = "Rst Tot.Data Err", .when = "_option_err_totalizer = 1"},
};

// The help text of code_entry, whose range of -1 to 9999 matches it. code_entry lists
// set_local_code as its post-edit method. local_code has the same range and is the value that
// adv_function_value's validity compares against ACCESS_CODE.
constexpr const char* kCodeEntryHelp =
    "Code entry - Safety code for local control and write protect for HART. Entering correct code disables write "
    "protection, entering -1 enables write protection.";

// The sizes in the unit system that units_size_local selects; both lists use 0 to 13.
constexpr EnumDef kNominalDiameter[] = {
    {.value = 0, .description = "  0.5 mm", .when = kMetric},
    {.value = 1, .description = "  1 mm", .when = kMetric},
    {.value = 2, .description = "  2 mm", .when = kMetric},
    {.value = 3, .description = "  4 mm", .when = kMetric},
    {.value = 4, .description = "  6 mm", .when = kMetric},
    {.value = 5, .description = "  8 mm", .when = kMetric},
    {.value = 6, .description = " 10 mm", .when = kMetric},
    {.value = 7, .description = " 15 mm", .when = kMetric},
    {.value = 8, .description = " 25 mm", .when = kMetric},
    {.value = 9, .description = " 40 mm", .when = kMetric},
    {.value = 10, .description = " 50 mm", .when = kMetric},
    {.value = 11, .description = " 80 mm", .when = kMetric},
    {.value = 12, .description = "100 mm", .when = kMetric},
    {.value = 13, .description = "150 mm", .when = kMetric},
    {.value = 0, .description = "  1/50 inch", .when = kInch},
    {.value = 1, .description = "  1/25 inch", .when = kInch},
    {.value = 2, .description = "  1/12 inch", .when = kInch},
    {.value = 3, .description = "  5/32 inch", .when = kInch},
    {.value = 4, .description = "  1/4 inch", .when = kInch},
    {.value = 5, .description = "  5/16 inch", .when = kInch},
    {.value = 6, .description = "  2/5 inch", .when = kInch},
    {.value = 7, .description = "  1/2 inch", .when = kInch},
    {.value = 8, .description = "  1 inch", .when = kInch},
    {.value = 9, .description = "  1 1/2 inch", .when = kInch},
    {.value = 10, .description = "  2 inch", .when = kInch},
    {.value = 11, .description = "  3 inch", .when = kInch},
    {.value = 12, .description = "  4 inch", .when = kInch},
    {.value = 13, .description = "  6 inch", .when = kInch},
};

// Selects which sensor coefficient DAT_content holds. kDatContentFormats switches the number
// format for codes 7 and 8 and for codes 11 and 12; all other codes fall to four decimals.
constexpr EnumDef kDatMemory[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 1, .description = "Density coef. C0|049Dichte Koeff. C0"},
    {.value = 2, .description = "Density coef. C1|049Dichte Koeff. C1"},
    {.value = 3, .description = "Density coef. C2|049Dichte Koeff. C2"},
    {.value = 4, .description = "Density coef. C3|049Dichte Koeff. C3"},
    {.value = 5, .description = "Density coef. C4|049Dichte Koeff. C4"},
    {.value = 6, .description = "Density coef. C5|049Dichte Koeff. C5"},
    {.value = 7, .description = "Temp. coef. km|049Temp. Koeff. km"},
    {.value = 8, .description = "Temp. coef. kt|049Temp. Koeff. kt"},
    {.value = 9, .description = "Kal. coef. Kd1"},
    {.value = 10, .description = "Kal. coef. Kd2"},
    {.value = 11, .description = "min.temperature|049min.Temperatur"},
    {.value = 12, .description = "max.temperature|049max.Temperatur"},
};

// The temperature coefficients are whole numbers, the temperature limits have one decimal.
constexpr FormatChoice kDatContentFormats[] = {
    {.when = "DAT_memory_nr in {7, 8}", .display = ".0f", .edit = nullptr},
    {.when = "DAT_memory_nr in {11, 12}", .display = ".1f", .edit = nullptr},
    {.when = nullptr, .display = ".4f", .edit = nullptr},
};

// ---- test point and advanced functions ----

constexpr EnumDef kTestPointSelect[] = {
    {.value = 0, .description = "off|049aus"},
    {.value = 1, .description = "TP5 osc.freq.|049TP5 Schw.Freq."},
    {.value = 2, .description = "TP10 ampl.value|049TP10 Ampl.Wert"},
    {.value = 3, .description = "TP13 exc.current|049TP13 Erreg.Strom"},
    {.value = 4, .description = "TP14 osc.ampl.|049TP14 Schw.Ampl."},
};

// Test points 1 and 3 show one decimal. Codes 0, 2 and 4 fall to the row without a condition and
// show three. edit is nullptr in both rows.
constexpr FormatChoice kTestPointFormats[] = {
    {.when = "test_point_select in {1, 3}", .display = ".1f", .edit = nullptr},
    {.when = nullptr, .display = ".3f", .edit = nullptr},
};

// Values 1 to 10 correspond row by row to kAdvancedFunctions, whose conditions test this selector.
// Code 0, cancel, matches no condition and would reach the fallback row, but adv_function_value is
// not valid then.
constexpr EnumDef kAdvFunctionSelect[] = {
    {.value = 0, .description = "cancel|049abbrechen"},
    {.value = 1, .description = "Integration time|049Integrationszeit"},
    {.value = 2, .description = "Amplitude filter|049Amplitude-Filter"},
    {.value = 3, .description = "Self checking|049Selbstausmessen"},
    {.value = 4, .description = "Oscillation ampl|049Schw.Amplitude"},
    {.value = 5, .description = "Freq.window|049Freq.Fenster"},
    {.value = 6, .description = "Temp.indication|049Temp.Anzeige"},
    {.value = 7, .description = "PICK-UP check"},
    {.value = 8, .description = "Fluid monitor|049Medium Ueberwach."},
    {.value = 9, .description = "Drive curr.monit|049Erreg.Stromueberw"},
    {.value = 10, .description = "Failsafe mode|049Fehlerverhalten"},
};

// From code 1 on, code v means 2 to the power v - 1 samples: 1 gives 1, 3 gives 4 and 5 gives 16;
// code 0 is automatic. Code 5 is the largest value any advanced function offers, which matches
// maxCode 5 of adv_function_value.
constexpr EnumDef kIntegrationTime[] = {
    {.value = 0, .description = "automatic|049automatisch"},
    {.value = 1, .description = " 1 Sample|049 1 Messwert"},
    {.value = 2, .description = " 2 Samples|049 2 Messwerte"},
    {.value = 3, .description = " 4 Samples|049 4 Messwerte"},
    {.value = 4, .description = " 8 Samples|049 8 Messwerte"},
    {.value = 5, .description = "16 Samples|04916 Messwerte"},
};

// Codes 0 to 3 in rising amplitude; maxCode 5 of adv_function_value covers them.
constexpr EnumDef kOscillationAmplitude[] = {
    {.value = 0, .description = "   50 %"},
    {.value = 1, .description = "   75 %"},
    {.value = 2, .description = "  100 %"},
    {.value = 3, .description = "  150 %"},
};

// Shared by functions 5, 7, 8 and 9 and by the fallback row.
constexpr EnumDef kInactiveActive[] = {
    {.value = 0, .description = "inactive|049inaktiv"},
    {.value = 1, .description = "active|049aktiv"},
};

constexpr EnumDef kTempIndication[] = {
    {.value = 0, .description = "Measuring tubes|049Messrohre"},
    {.value = 1, .description = "Carrier tube|049Traegerrohr"},
};

// What adv_function_value stands for, by the value of adv_function_select; the last row,
// without a condition, covers every other value.
struct AdvancedFunction {
    // A condition on adv_function_select. nullptr marks the fallback row and must appear only in
    // the last row.
    const char* when;
    // The label that AdvancedFunctionLabel gives to adv_function_value.
    const char* label;
    // The valid values of adv_function_value for this function.
    std::span<const EnumDef> values;
};
// Row order matters. SelectedFunction returns the first row whose condition holds or that has no
// condition, so a row placed after the nullptr row would never be reached. Example:
// adv_function_select = 10 tests ten conditions before the Failsafe row matches.
constexpr AdvancedFunction kAdvancedFunctions[] = {
    {"adv_function_select = 1", "Integration time|049Integrationszeit", kIntegrationTime},
    {"adv_function_select = 2", "Amplitude filter|049Amplitude-Filter", kOffLowMediumHigh},
    {"adv_function_select = 3", "Self checking|049Selbstausmessen", kSelfCheck},
    {"adv_function_select = 4", "Oscillation ampl|049Schw.Amplitude", kOscillationAmplitude},
    {"adv_function_select = 5", "Freq.window|049Freq.Fenster", kInactiveActive},
    {"adv_function_select = 6", "Temp.indication|049Temp.Anzeige", kTempIndication},
    {"adv_function_select = 7", "PICK-UP check", kInactiveActive},
    {"adv_function_select = 8", "Fluid monitor|049Medium Ueberwach.", kInactiveActive},
    {"adv_function_select = 9", "Drive curr.monit|049Erreg.Stromueberw", kInactiveActive},
    {"adv_function_select = 10", "Failsafe mode|049Fehlerverhalten", kOffLowMediumHigh},
    {nullptr, "", kInactiveActive},
};

// The row of the current selection: one lookup per comparison, in row order, up to the
// first that holds.
const AdvancedFunction& SelectedFunction(const Writer& w) {
    for (const auto& row : kAdvancedFunctions) {
        // The null test comes first, so Condition is never called with nullptr.
        if (!row.when || w.Condition(row.when)) return row;
    }
    return kAdvancedFunctions[std::size(kAdvancedFunctions) - 1];
}

// The conditions of the rows, for checks of the catalogue.
constexpr auto kAdvancedFunctionConditions = [] {
    // One slot fewer than there are rows: the last row, the fallback, has no condition to export.
    std::array<const char*, std::size(kAdvancedFunctions) - 1> when{};
    // Copies the conditions in row order, so index i of the result is the condition of row i.
    for (std::size_t i = 0; i < when.size(); ++i) when[i] = kAdvancedFunctions[i].when;
    return when;
}();

// The label starts out empty and then becomes the selected function's.
void AdvancedFunctionLabel(Writer& w) {
    w.Label("");
    // Example: adv_function_select = 4 gives the Oscillation ampl label. A value that matches no
    // condition gives the fallback's empty label again.
    w.Label(SelectedFunction(w).label);
}

// The values come from a pass of their own over the selector.
void AdvancedFunctionValues(Writer& w) { w.Values(SelectedFunction(w).values); }

// ---- auxiliary items ----

// Binds variable_array_index to the item array "variable_array": the array becomes the
// indexed array, and its element indexes, in element order, the valid values.
void BindVariableArray(Writer& w) {
    // The item call context supplies the kernel used to find the array. The writer's type is the
    // object that receives the array and the index list.
    const ItemCall& ctx = w.ctx();
    IDDVarType* type = w.type();
    // The kernel is needed for the ItemArray lookup below; when it is null, plat::NotSet is called
    // with its name.
    if (!ctx.kernel) plat::NotSet("kernel");
    // A reference to the item named variable_array, of item-array kind.
    auto ref = NewRef("variable_array", kKindItemArray);
    ComPtr<IDDItemArray> array;
    // Each call's result goes to Check together with a text that names the call.
    Check(ctx.kernel->ItemArray(ref.Get(), array.Put()), "Kernel.ItemArray");
    ComPtr<IDDItem> item;
    Check(Used(array, "variable_array")->get_Item(item.Put()), "ItemArray.Item");
    ComPtr<IDDItemArray> view;
    // The item is taken as an item array again before it is given to the type.
    Check(Used(item, "item view")->get_AsItemArray(view.Put()), "Item.AsItemArray");
    Check(type->putref_IndexedArray(view.Get()), "VarType.IndexedArray");
    // A new, empty index list is set on the type before the loop; the loop fetches that list back
    // from the type and adds to it.
    auto list = New<IDDIndexList>(CLSID_DDIndexList);
    Check(type->putref_IndexList(list.Get()), "VarType.IndexList");

    ComPtr<IDDItemArray> indexed;
    // The elements are read from the array the type now holds, not from view, so the index list
    // describes exactly what was bound.
    Check(type->get_IndexedArray(indexed.Put()), "VarType.IndexedArray");
    ComPtr<IDDElementList> elements;
    Check(Used(indexed, "indexed array")->get_Elements(elements.Put()), "ItemArray.Elements");
    int32 count = 0;
    // With a count of 0 the loop does nothing, and the index list stays empty.
    Check(Used(elements, "element list")->get_Count(&count), "ElementList.Count");
    for (int32 i = 0; i < count; ++i) {
        ComPtr<IDDElement> element;
        Check(elements->get_Element(i, element.Put()), "ElementList.Element");
        int32 index = 0;
        Check(Used(element, "element")->get_Index(&index), "Element.Index");
        ComPtr<IDDIndexList> indexes;
        // The index list is fetched from the type for every element.
        Check(type->get_IndexList(indexes.Put()), "VarType.IndexList");
        // Indexes are added in element order, without sorting: elements with indexes 3, 1 and 7
        // give the list 3, 1, 7. The cast keeps only indexes within the int16 range unchanged.
        Check(Used(indexes, "index list")->Add(static_cast<int16>(index)), "IndexList.Add");
    }
}

// The only value of zero_dummy, matching its maxCode of 0.
constexpr EnumDef kZeroDummy[] = {
    {.value = 0, .description = ""},
};

// An option flag: a one-byte integer of class 12 that the option methods compute.
constexpr VarDef OptionFlag(std::string_view name, const char* label) {
    // Flags differ only in name and label. The names are the ones tested in conditions such as
    // _option_notot1 = 0 in process.cpp and _option_nobatch = 0 above, so renaming a flag means
    // renaming it in those strings too.
    return {.name = name, .classes = {{12}}, .label = label, .type = Type::Integer, .size = 1};
}

// The entries follow the file's sections, and the order of this array is the order SystemVariables
// returns. In every enum entry, maxCode is at least the largest code of its table, for example 18
// for density_calculation against its largest code of 11. adv_function_value has no fixed label or
// values: label_custom and values_custom fill both from kAdvancedFunctions. Its validity requires
// local_code to equal ACCESS_CODE and adv_function_select to be other than 0.
constexpr VarDef kSystemVariables[] = {
    // ---- batching ----
    {.name = "assign_batch_variable",
     .validity = ValidIf(cond::kBatchFitted),
     .classes = {{1}},
     .label = "Batch variable|049Dosiergroesse",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 10,
     .values = kBatchVariable,
     .preEdit = {"set_option_nobatch"}},
    {.name = "batch_qty",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}},
     .label = "Batch preset|049Dosiermenge",
     .display = ".3f"},
    {.name = "coarsemode",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}, true},
     .label = "Unit Fine dosing|049Einht. Feindosier.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kCoarseMode},
    {.name = "coarse_qty",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}},
     .label = "Fine dosing qty.|049Feindosiermenge",
     .formats = kCoarseQtyFormats},
    {.name = "comp_qty",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}},
     .label = "Compens.quantity|049Korrekturmenge",
     .display = ".3f"},
    {.name = "drip_page",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{1}, true},
     .label = "Drip-off comp.|049Nachlaufkorr.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 2,
     .values = kDripPage},
    {.name = "averaging_drip",
     .validity = ValidIf("drip_page != 0"),
     .classes = {{1}, true},
     .label = "Averaging drip|049Mittelung Nachl.",
     .constantUnit = "Cycles",
     .type = Type::Integer,
     .size = 1,
     .display = "4d",
     .edit = "4d",
     .min = 1,
     .max = 100},
    {.name = "batching_page",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{1}},
     .label = "Batching|049Dosieren",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 2,
     .values = kBatchingPage},
    {.name = "batch_time",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{1}},
     .label = "max. batch time|049Dosierzeit max.",
     .type = Type::Integer,
     .size = 2,
     .display = "5d"},
    {.name = "batch_cycles",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{1}},
     .handling = Handling::Read,
     .label = "Batch cycle|049Dosierzaehler",
     .display = "7.0f"},
    {.name = "reset_batch_cycles",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{1}},
     .label = "Reset Batch cycle|049Reset Dos.zaehler",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kCancelYes},
    {.name = "batch_upwards",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{9, 1}},
     .handling = Handling::Read,
     .label = "Batch upwards|049Batch aufwaerts",
     .display = ".3f"},
    {.name = "batch_downwards",
     .validity = ValidIf(cond::kBatchAssigned),
     .classes = {{9, 1}},
     .handling = Handling::Read,
     .label = "Batch downwards|049Batch abwaerts",
     .display = ".3f"},

    // ---- density adjustment and calculation ----
    {.name = "density_master_value",
     .classes = {{0}},
     .label = "Dens.adj.value|049Dichteabgl.Wert",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "start_density_adjust",
     .classes = {{0}},
     .label = "Density adjust|049Dichteabgleich",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 3,
     .values = kDensityAdjust},
    {.name = "density_calculation",
     .classes = {{1}},
     .label = "Calc. density|049berechnete Dichte",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 18,
     .values = kDensityCalculation,
     .preEdit = {"set_option_nosolid", "set_option_nodenscon"}},
    {.name = "volume_measurement",
     .classes = {{1}},
     .label = "Volume flow meas|049Volumenmessung",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 6,
     .values = kVolumeMeasurement,
     .preEdit = {"set_option_nostdvol", "set_option_novol"}},
    {.name = "std_vol_calc_mode",
     .validity = ValidIf(cond::kStdVolumeMeasured),
     .classes = {{1}, true},
     .label = "Std.vol.calc.|049Normvol.Berechng",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kStdVolCalcMode},
    {.name = "ref_temperature",
     .validity = ValidIf(cond::kRefTemperatureUsed),
     .classes = {{1}},
     .label = "Reference temp.|049Bezugstemperatur",
     .display = ".3f",
     .edit = ".3f"},
    {.name = "ref_exp_coeff",
     .validity = ValidIf("(volume_measurement in {2, 3} and density_calculation in {0, 1, 2, 8, 9, 10}"
                         " and std_vol_calc_mode = 0) or density_calculation in {3, 4, 5, 6, 7}"),
     .classes = {{1}},
     .label = "Exp.coef.|049Ausdehnungskoef.",
     .display = "9.4f",
     .edit = "9.4f"},
    {.name = "std_density_const",
     .validity = ValidIf(cond::kStdDensityFixed),
     .classes = {{1}},
     .label = "Fixed std.dens.|049Fixe Normdichte",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "carrier_density",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{1}},
     .label = "Carrier density|049Traeger Dichte",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "carrier_exp_coeff",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{1}},
     .label = "Exp.coef.carrier|049Ausd.Koef.Traeger",
     .display = "9.4f",
     .edit = "9.4f"},
    {.name = "target_density",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{1}},
     .label = "Target mat.dens.|049Zielmed.Dichte",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "target_exp_coeff",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{1}},
     .label = "Exp.coef.target|049Ausd.Koef.Zielm.",
     .display = "9.4f",
     .edit = "9.4f"},

    // ---- local display ----
    {.name = "assign_disp_line_1",
     .classes = {{3}},
     .handling = Handling::Read,
     .label = "Assign line 1|049Zuordnung Zeile 1",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 101,
     .values = kDisplayLine1},
    {.name = "assign_disp_line_2",
     .classes = {{3}},
     .handling = Handling::Read,
     .label = "Assign line 2|049Zuordnung Zeile 2",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 101,
     .values = kDisplayLine2},
    {.name = "display_damping",
     .classes = {{3}},
     .label = "Display damping|049Display Daempfung",
     .type = Type::Unsigned,
     .size = 2,
     .display = "2u",
     .edit = "2u",
     .min = 0,
     .max = 99},
    {.name = "format_flow_page",
     .classes = {{3}},
     .label = "Format Flow|049Format Durchfl.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 5,
     .values = kFlowFormat},
    {.name = "LCD_contrast",
     .classes = {{3}},
     .label = "LCD contrast|049Kontrast LCD",
     .type = Type::Integer,
     .size = 1,
     .display = "3d",
     .edit = "3d",
     .min = 0,
     .max = 32},
    {.name = "language",
     .classes = {{3}},
     .label = "Language|049Sprache",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 11,
     .values = kLanguage},

    // ---- measurement processing ----
    {.name = "noise_suppression",
     .classes = {{0}},
     .label = "Noise suppress.|049Stoeraustastung",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 3,
     .values = kOffLowMediumHigh},
    {.name = "noisesuppression",
     .classes = {{0}},
     .label = "Noise suppress.|049Stoeraustastung",
     .display = "5.2f",
     .edit = "5.2f",
     .min = 0,
     .max = 2},
    {.name = "flow_polarity",
     .classes = {{0}},
     .label = "Measuring mode|049Messbetrieb",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kFlowPolarity},
    {.name = "flow_direction",
     .classes = {{0}},
     .label = "Flow direction|049Durchfl.Richtung",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kFlowDirection},
    {.name = "EPD_threshold",
     .classes = {{0}},
     .label = "EPD threshold|049MSUe Ansprechwert",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "noise_suppress",
     .classes = {{0}},
     .label = "Density filter|049Dichtefilter",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 3,
     .values = kOffLowMediumHigh},
    {.name = "selfcheck_wert",
     .classes = {{0}},
     .label = "Self checking|049Selbstausmessen",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 2,
     .values = kSelfCheck},
    {.name = "flowsupptime_page",
     .classes = {{0}},
     .label = "Press. Pulse Supp.|049Druckstossunterdr.",
     .display = ".4f",
     .edit = ".4f",
     .min = 0,
     .max = 10},
    {.name = "zero_point_no",
     .classes = {{0}},
     .label = "Select zeropoint|049Ausw.Nullpunkt",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kZeroPointNo},
    {.name = "zero_adjust_start",
     .classes = {{0}},
     .label = "Zeropoint adjust|049Nullpunkt abgl.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kZeroAdjustStart},
    {.name = "pos_zero_return",
     .classes = {{0}},
     .label = "Pos. zero return|049Messwertunterdr.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 1,
     .values = kOffOn},

    // ---- system and service ----
    {.name = "local_code",
     .classes = {{12}},
     .handling = Handling::Read,
     .label = "local code",
     .type = Type::Integer,
     .size = 2,
     .display = "4d",
     .edit = "4d",
     .min = -1,
     .max = 9999},
    {.name = "soft_ver_com",
     .classes = {{8}},
     .handling = Handling::Read,
     .label = "Software ver.com|049SW-Version COM",
     .type = Type::Ascii,
     .size = 16},
    {.name = "sw_version_com",
     .classes = {{8}},
     .handling = Handling::Read,
     .label = "Software ver.com|049SW-Version COM",
     .type = Type::PackedAscii,
     .size = 16},
    {.name = "system_reset",
     .classes = {{8}},
     .label = "System reset",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 18,
     .values = kSystemReset,
     .postRead = {"unlock_prevent_reset"}},
    {.name = "code_entry",
     .classes = {{8}},
     .label = "Access code|049Code Eingabe",
     .help = kCodeEntryHelp,
     .type = Type::Integer,
     .size = 2,
     .display = "4d",
     .edit = "4d",
     .min = -1,
     .max = 9999,
     .postEdit = {"set_local_code"}},
    {.name = "errorignore",
     .classes = {{8}},
     .label = "Alarm Delay|049Alarmverzoeger.",
     .type = Type::Integer,
     .size = 2,
     .display = "3d",
     .edit = "3d",
     .min = 0,
     .max = 100},
    {.name = "K_factor",
     .classes = {{0}},
     .handling = Handling::ServiceLock,
     .label = "K-factor|049K-Faktor",
     .display = ".4f",
     .edit = ".4f"},
    {.name = "zero_point_pipe",
     .classes = {{0}},
     .handling = Handling::ServiceLock,
     .label = "Zeropoint|049Nullpunkt",
     .type = Type::Integer,
     .size = 2,
     .display = "5d",
     .edit = "5d"},
    {.name = "nominal_diameter",
     .classes = {{0}},
     .handling = Handling::ServiceLock,
     .label = "Nominal Diameter|049Nennweite",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 26,
     .values = kNominalDiameter},
    {.name = "DAT_memory_nr",
     .classes = {{8}},
     .label = "Select Sensor coef.|049Auswahl Aufnehmer Koeff.",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 12,
     .values = kDatMemory},
    {.name = "DAT_content",
     .validity = ValidIf(cond::kDatMemorySelected),
     .classes = {{8}},
     .handling = Handling::ServiceLock,
     .label = "Coef. |049Koeff.",
     .formats = kDatContentFormats},
    {.name = "sensor_serial_number",
     .classes = {{8}},
     .handling = Handling::ServiceLock,
     .label = "Serial number|049Seriennummer",
     .display = "7.0f",
     .edit = "7.0f"},
    {.name = "soft_ver_amp",
     .classes = {{8}},
     .handling = Handling::Read,
     .label = "Software version|049SW-Version",
     .type = Type::Ascii,
     .size = 16},
    {.name = "sw_version_amp",
     .classes = {{8}},
     .handling = Handling::Read,
     .label = "Software version|049SW-Version",
     .type = Type::PackedAscii,
     .size = 12},

    // ---- test point and advanced functions ----
    {.name = "test_point_select",
     .validity = ValidIf(cond::kServiceAccess),
     .classes = {{3, 11}},
     .label = "Select testpoint|049Ausw. Testpunkt",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 4,
     .values = kTestPointSelect},
    {.name = "test_point",
     .validity = ValidUnless(cond::kNoTestPointService),
     .classes = {{3, 9}},
     .label = "Select testpoint|049Ausw. Testpunkt",
     .formats = kTestPointFormats},
    {.name = "adv_function_select",
     .validity = ValidIf(cond::kServiceAccess),
     .classes = {{3, 11}},
     .label = "Adv.functions|049Sonderfunktionen",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 10,
     .values = kAdvFunctionSelect},
    {.name = "adv_function_value",
     .validity = ValidUnless("local_code != ACCESS_CODE or adv_function_select = 0"),
     .classes = {{3, 11}},
     .type = Type::Enum,
     .size = 1,
     .maxCode = 5,
     .label_custom = AdvancedFunctionLabel,
     .values_custom = AdvancedFunctionValues},

    // ---- option flags, computed by the option methods ----
    OptionFlag("_option_totalizer1ovl", "OPTION_TOTALIZER1OVL"),
    OptionFlag("_option_totalizer2ovl", "OPTION_TOTALIZER2OVL"),
    OptionFlag("_option_nobatch", "OPTION_NOBATCH"),
    OptionFlag("_option_nodenscon", "OPTION_NODENSCON"),
    OptionFlag("_option_notestpoint", "OPTION_NOTESTPOINT"),
    OptionFlag("_option_novol", "OPTION_NOVOL"),
    OptionFlag("_option_nostdvol", "OPTION_NOSTDVOL"),
    OptionFlag("_option_nosolid", "OPTION_NOSOLID"),
    OptionFlag("_option_notot1", "OPTION_NOTOT1"),
    OptionFlag("_option_notot2", "OPTION_NOTOT2"),
    OptionFlag("_option_iout1_used", "OPTION_IOUT1_USED"),
    OptionFlag("_option_iout2_used", "OPTION_IOUT2_USED"),
    OptionFlag("_option_err_common", "OPTION_ERR_COMMON"),
    OptionFlag("_option_err_parameter", "OPTION_ERR_PARAMETER"),
    OptionFlag("_option_err_totalizer", "OPTION_ERR_TOTALIZER"),

    // ---- auxiliary items ----
    // A filler for menu lines that the fitted output hardware leaves empty.
    {.name = "empty_field",
     .validity = InvalidIf("hardware_revision in {1, 3, 8}"),
     .classes = {{12}},
     .label = " ",
     .type = Type::Unsigned,
     .size = 1},
    {.name = "variable_array_index",
     .classes = {{12}},
     .label = "",
     .type = Type::Index,
     .size = 1,
     .type_custom = BindVariableArray},
};

// Declared apart from kSystemVariables and exported by ZeroDummyVariable.
constexpr VarDef kZeroDummyVariable[] = {
    {.name = "zero_dummy",
     .classes = {{12}},
     .label = "zero dummy",
     .type = Type::Enum,
     .size = 1,
     .maxCode = 0,
     .values = kZeroDummy},
};

}  // namespace
// The tables have static storage, so the spans stay valid for the whole run of the program.
std::span<const VarDef> SystemVariables() { return kSystemVariables; }
// The ten row conditions of kAdvancedFunctions in row order, without the fallback row.
std::span<const char* const> AdvancedFunctionConditions() { return kAdvancedFunctionConditions; }
// A separate span holding only zero_dummy.
std::span<const VarDef> ZeroDummyVariable() { return kZeroDummyVariable; }
}  // namespace dd::vars
