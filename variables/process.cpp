// Process values, totalizers and the two unit systems: the local one-byte selectors of
// the instrument and the two-byte selectors of the HART interface.
#include <array>
#include <cstddef>

#include "variables/catalogue.h"
#include "core/conditions.h"

namespace dd::vars {
namespace {

// Conditions shared by several entries.
constexpr const char* kTotalizer1Assigned =
    "(assign_totalizer_1 in {4, 6, 7} and volume_measurement in {1, 3})"
    " or assign_totalizer_1 in {1, 2, 3, 16}"
    " or (assign_totalizer_1 in {5, 8, 9} and volume_measurement in {2, 3})"
    " or (assign_totalizer_1 in {10, 11, 12, 13, 14, 15} and density_calculation in {1, 2, 8, 9})";
// The same test as kTotalizer1Assigned, made on assign_totalizer_2. Going by the assignment tables
// and kVolumeMeasurement in system.cpp, the volume codes 4, 6 and 7 need volume_measurement 1 or
// 3, and the standard volume codes 5, 8 and 9 need 2 or 3. For example, assign_totalizer_2 = 9
// fails with volume_measurement = 1 and holds with 3. Changing one of these two strings without
// the other makes the two totalizers' validity differ.
constexpr const char* kTotalizer2Assigned =
    "(assign_totalizer_2 in {4, 6, 7} and volume_measurement in {1, 3})"
    " or assign_totalizer_2 in {1, 2, 3, 16}"
    " or (assign_totalizer_2 in {5, 8, 9} and volume_measurement in {2, 3})"
    " or (assign_totalizer_2 in {10, 11, 12, 13, 14, 15} and density_calculation in {1, 2, 8, 9})";
// This is weaker than the two conditions above: any nonzero assignment passes, whatever the
// measurement settings are. With assign_totalizer_1 = 4 and volume_measurement = 0, kAnyTotalizer
// holds, so reset_totalizers is valid, while kTotalizer1Assigned does not hold.
constexpr const char* kAnyTotalizer = "assign_totalizer_1 != 0 or assign_totalizer_2 != 0";
// Holds in two ways. The first is density_calculation = 3 (STD.DENSITY in kDensityCalculation) on
// its own. The second is standard volume being measured (volume_measurement 2 or 3) with
// std_vol_calc_mode = 1, the fixed standard density, and any other density_calculation. It gates
// only units_calc_density_local; the interface selector units_calc_density uses
// cond::kCalcDensityOn instead.
constexpr const char* kLocalCalcDensityUnits =
    "(volume_measurement in {2, 3} and std_vol_calc_mode = 1 and density_calculation != 3)"
    " or density_calculation = 3";
// Gates units_invtemperature. The same expression is written out again as the validity of
// ref_exp_coeff in system.cpp, so the two agree only while both are changed together. Example:
// volume_measurement = 2, density_calculation = 1 and std_vol_calc_mode = 0 make it hold.
// Switching std_vol_calc_mode to 1 drops it unless density_calculation is one of 3 to 7.
constexpr const char* kInvTemperature =
    "(volume_measurement in {2, 3} and density_calculation in {0, 1, 2, 8, 9, 10} and std_vol_calc_mode = 0)"
    " or density_calculation in {3, 4, 5, 6, 7}";

// ---------------------------------------------------------------------------------------
// Totalizers

constexpr EnumDef kTransferFunction[] = {
    {0, "Linear|fr|Linéaire|de|Linear|kt|rinia"},
    {1, "Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// An entry with a when condition is offered only while that condition holds. Cancel has no
// condition and is always offered. The combined reset, code 3, tests both assignments directly for
// nonzero.
constexpr EnumDef kResetTotalizers[] = {
    {0, "cancel|049abbrechen"},
    {.value = 1, .description = "Totalizer 1|049Summe 1", .when = cond::kTotalizer1On},
    {.value = 2, .description = "Totalizer 2|049Summe 2", .when = cond::kTotalizer2On},
    {.value = 3, .description = "Total. 1&2|049Summen 1&2", .when = "assign_totalizer_1 != 0 and assign_totalizer_2 != 0"},
};

// Totalizer 1 offers the (+) codes 2, 6, 8, 11 and 14, and totalizer 2 offers the (-) codes 3, 7,
// 9, 12 and 15; codes 1, 4, 5, 10 and 13 appear in both. Off (0) is offered only while the option
// flag _option_notot1 is 0; that flag is declared among the option flags in system.cpp, and
// assign_totalizer_1 lists set_option_notot1 as its pre-edit method. The groups in
// kTotalizer1Assigned refer to these codes.
constexpr EnumDef kAssignTotalizer1[] = {
    {.value = 0, .description = "off|049aus", .when = "_option_notot1 = 0"},
    {1, "Mass|049Masse"},
    {2, "Mass(+)|049Masse(+)"},
    {.value = 4, .description = "Volume|049Volumen", .when = cond::kVolumeMeasured},
    {.value = 5, .description = "Std.volume|049Normvolumen", .when = cond::kStdVolumeMeasured},
    {.value = 6, .description = "Volume(+)|049Volumen(+)", .when = cond::kVolumeMeasured},
    {.value = 8, .description = "Std.volume(+)|049Normvolumen(+)", .when = cond::kStdVolumeMeasured},
    {.value = 10, .description = "Target material|049Zielmedium", .when = cond::kTargetCarrier},
    {.value = 11, .description = "Target mat(+)|049Zielmedium(+)", .when = cond::kTargetCarrier},
    {.value = 13, .description = "Carrier fluid|049Traegermedium", .when = cond::kTargetCarrier},
    {.value = 14, .description = "Carrier fluid(+)|049Traegermedium(+)", .when = cond::kTargetCarrier},
};

// Mirror of kAssignTotalizer1 for the second totalizer, with the (-) codes in place of the (+)
// ones and _option_notot2 gating off. A code added here must also fall into one of the groups of
// kTotalizer2Assigned, or the totalizer it selects never becomes valid.
constexpr EnumDef kAssignTotalizer2[] = {
    {.value = 0, .description = "off|049aus", .when = "_option_notot2 = 0"},
    {1, "Mass|049Masse"},
    {3, "Mass(-)|049Masse(-)"},
    {.value = 4, .description = "Volume|049Volumen", .when = cond::kVolumeMeasured},
    {.value = 5, .description = "Std.volume|049Normvolumen", .when = cond::kStdVolumeMeasured},
    {.value = 7, .description = "Volume(-)|049Volumen(-)", .when = cond::kVolumeMeasured},
    {.value = 9, .description = "Std.volume(-)|049Normvolumen(-)", .when = cond::kStdVolumeMeasured},
    {.value = 10, .description = "Target material|049Zielmedium", .when = cond::kTargetCarrier},
    {.value = 12, .description = "Target mat(-)|049Zielmedium(-)", .when = cond::kTargetCarrier},
    {.value = 13, .description = "Carrier fluid|049Traegermedium", .when = cond::kTargetCarrier},
    {.value = 15, .description = "Carrier fluid(-)|049Traegermedium(-)", .when = cond::kTargetCarrier},
};

// ---------------------------------------------------------------------------------------
// Local units (one-byte codes in the instrument's own order)

constexpr EnumDef kMassFlowLocal[] = {
    {1, "g/min"}, {2, "g/h"}, {3, "kg/s"}, {4, "kg/min"}, {5, "kg/h"}, {6, "t/min"}, {7, "t/h"},
    {8, "t/d"}, {9, "lb/s"}, {10, "lb/min"}, {11, "lb/hr"}, {12, "ton/min"}, {13, "ton/hr"}, {14, "ton/day"},
};
// The local mass total unit; its codes start at 0, unlike the mass flow selector above, whose
// codes start at 1.
constexpr EnumDef kMassTotalLocal[] = {
    {0, "g"}, {1, "kg"}, {2, "t"}, {3, "lb"}, {4, "ton"},
};
// The selected code d is the offset that WriteBarrelUnits adds to every moving gallon and barrel
// code, so changing definition_bbl renumbers those units. maxCode 5 of definition_bbl matches the
// six entries.
constexpr EnumDef kDefinitionBbl[] = {
    {0, "US: 31.0 gal/bbl"}, {1, "US: 31.5 gal/bbl"}, {2, "US: 42.0 gal/bbl"},
    {3, "US: 55.0 gal/bbl"}, {4, "Imp: 36.0 gal/bbl"}, {5, "Imp: 42.0 gal/bbl"},
};

// The gallon and barrel units: their codes move with the gallons-per-barrel definition
// d (definition_bbl, 0 to 5). The codes below are those for d = 0.
constexpr EnumDef kVolFlowMetric[] = {
    {0, "cm3/min"}, {1, "cm3/h"}, {2, "dm3/s"}, {3, "dm3/min"}, {4, "dm3/h"}, {5, "l/s"}, {6, "l/min"},
    {7, "l/h"}, {8, "hl/min"}, {9, "hl/h"}, {11, "m3/min"}, {12, "m3/h"}, {13, "cc/min"}, {14, "cc/hr"},
};
// These are the codes for d = 0. They lie six apart, so each unit owns a block of six codes, one
// per definition: gal/min takes 15 to 20, gal/hr takes 21 to 26, and bbl/day takes 69 to 74. The
// top of that last block is maxCode 74 of units_vol_flow_local.
constexpr EnumDef kVolFlowBarrel[] = {
    {15, "gal/min"}, {21, "gal/hr"}, {27, "gal/day"}, {33, "gpm"}, {39, "gph"},
    {45, "gpd"}, {51, "mgd"}, {57, "bbl/min"}, {63, "bbl/hr"}, {69, "bbl/day"},
};
// The metric volume totals never move; they form the fixed part of kVolTotalUnits.
constexpr EnumDef kVolTotalMetric[] = {
    {0, "cm3"}, {1, "dm3"}, {2, "l"}, {3, "hl"}, {4, "m3"}, {5, "cc"},
};
// Moving codes for d = 0: gal owns 6 to 11 and bbl owns 12 to 17. With d = 5, bbl becomes 17, the
// maxCode of units_vol_total_local.
constexpr EnumDef kVolTotalBarrel[] = {
    {6, "gal"}, {12, "bbl"},
};
// These fixed density units are written before the moving ones, whatever definition_bbl holds.
constexpr EnumDef kDensityMetric[] = {
    {0, "g/cm3"}, {1, "kg/dm3"}, {2, "kg/l"}, {3, "kg/m3"}, {4, "SD_4_C"},
    {5, "SD_15_C"}, {6, "SD_20_C"}, {7, "g/cc"}, {8, "lb/cf"},
};
// Moving density codes: lb/gal owns 9 to 14 and lb/bbl owns 15 to 20, which ends just below the
// first specific-gravity code, 21.
constexpr EnumDef kDensityBarrel[] = {
    {9, "lb/gal"}, {15, "lb/bbl"},
};
// The tail of kDensityUnits. It is written after the moving codes, and it is also written when
// definition_bbl matches none of the six definitions.
constexpr EnumDef kDensitySpecificGravity[] = {
    {21, "SG_59_F"}, {22, "SG_60_F"}, {23, "SG_68_F"}, {24, "SG_4_C"}, {25, "SG_15_C"}, {26, "SG_20_C"},
};

// The standard volume codes do not depend on definition_bbl; maxCode 15 of
// units_std_vol_flow_local is the last of them.
constexpr EnumDef kStdVolFlowLocal[] = {
    {0, "Nl/s"}, {1, "Nl/min"}, {2, "Nl/h"}, {3, "Nl/d"}, {4, "Nm3/s"}, {5, "Nm3/min"}, {6, "Nm3/h"}, {7, "Nm3/d"},
    {8, "scm/s"}, {9, "scm/min"}, {10, "scm/hr"}, {11, "scm/day"}, {12, "scf/s"}, {13, "scf/min"}, {14, "scf/hr"}, {15, "scf/day"},
};
constexpr EnumDef kStdVolTotalLocal[] = {
    {0, "Nm3"}, {1, "Nl"}, {2, "scm"}, {3, "scf"},
};
// Offered through units_calc_density_local only while kLocalCalcDensityUnits holds; maxCode 4 is
// lb/scf.
constexpr EnumDef kCalcDensityLocal[] = {
    {0, "kg/Nm3"}, {1, "kg/Nl"}, {2, "g/scc"}, {3, "kg/scm"}, {4, "lb/scf"},
};
constexpr EnumDef kTemperatureLocal[] = {
    {0, "°C (Celsius)"}, {1, "K (Kelvin)"}, {2, "°F (Fahrenheit)"}, {3, "°R (Rankine)"},
};
// Code 0 or 1 here also decides, through kMetric and kInch in system.cpp, which half of
// kNominalDiameter is offered.
constexpr EnumDef kSizeLocal[] = {
    {0, "mm"}, {1, "inch"},
};

// A selector with gallon and barrel units: the fixed entries, the moving ones (present
// only while definition_bbl is 0 to 5) and the entries that follow whatever it holds.
struct BarrelUnits {
    // Written first and unchanged.
    std::span<const EnumDef> fixed;
    // Codes for d = 0. Each is raised by d before it is written, and all of them are skipped when
    // no definition matches.
    std::span<const EnumDef> moving;
    // Written last and unchanged; it is empty for both volume selectors.
    std::span<const EnumDef> tail;
};

// The index in this array is the offset. WriteBarrelUnits tests the strings in order and takes the
// index of the first that holds, so reordering them would renumber the moving units.
// BarrelConditions exports this same array.
constexpr const char* kBarrelDefinitions[] = {
    "definition_bbl = 0", "definition_bbl = 1", "definition_bbl = 2",
    "definition_bbl = 3", "definition_bbl = 4", "definition_bbl = 5",
};

// Emits the valid values of one selector through the Writer in three steps: fixed, moving, then
// tail. Example with definition_bbl = 2 for kVolFlowUnits: first the metric codes 0 to 14, then
// gal/min as 17, gal/hr as 23, and so on up to bbl/day as 71.
void WriteBarrelUnits(Writer& w, const BarrelUnits& units) {
    w.Values(units.fixed);
    // The first definition that matches gives the offset; the rest is not read.
    int d = -1;
    // At most six Condition calls are made; the loop stops at the first match.
    for (int i = 0; i < 6; ++i) {
        if (w.Condition(kBarrelDefinitions[i])) {
            d = i;
            break;
        }
    }
    // d stays -1 when none of the six conditions holds, for instance when definition_bbl is
    // outside 0 to 5. No gallon or barrel unit is offered then.
    if (d >= 0) {
        // e is a copy of each table entry, so raising its value leaves the constexpr table
        // unchanged for the next call.
        for (EnumDef e : units.moving) {
            e.value += d;
            w.Value(e);
        }
    }
    // The tail does not depend on d.
    w.Values(units.tail);
}

// The selector is a template argument, so each BarrelUnits object yields its own plain function
// that takes only a Writer. That is the form given to values_custom below.
template <const BarrelUnits& Units>
void BarrelValues(Writer& w) {
    WriteBarrelUnits(w, Units);
}

// No tail: the volume flow selector ends with its barrel units.
constexpr BarrelUnits kVolFlowUnits{kVolFlowMetric, kVolFlowBarrel, {}};
constexpr BarrelUnits kVolTotalUnits{kVolTotalMetric, kVolTotalBarrel, {}};
// Density is the only selector with a tail, the specific-gravity units.
constexpr BarrelUnits kDensityUnits{kDensityMetric, kDensityBarrel, kDensitySpecificGravity};

// ---------------------------------------------------------------------------------------
// Interface units (two-byte codes: HART unit code in the high byte, or 0xF0 and a number
// of the instrument's own)

// mass flow
constexpr EnumDef kListA[] = {
    {0x4600, "g/s"},
    {0x4700, "g/min"},
    {0x4800, "g/h"},
    {0x4900, "kg/s"},
    {0x4A00, "kg/min"},
    {0x4B00, "kg/h"},
    {0x4D00, "t/min"},
    {0x4E00, "t/h"},
    {0x4F00, "t/d"},
    {0x5000, "lb/s"},
    {0x5100, "lb/min"},
    {0x5200, "lb/hr"},
    {0x5400, "ton/min"},
    {0x5500, "ton/hr"},
    {0x5600, "ton/day"},
};
// volume flow
constexpr EnumDef kListB[] = {
    {0x1000, "gal/min"},
    {0x1100, "l/min"},
    {0x1200, "gal/min"},
    {0x1300, "m3/h"},
    {0x1800, "l/s"},
    {0x1C00, "m3/s"},
    {0x1E00, "gal/hr"},
    {0x1F00, "gal/day"},
    {0x8300, "m3/min"},
    {0x8500, "bbl/min"},
    {0x8600, "bbl/hr"},
    {0x8700, "bbl/day"},
    {0x8800, "gal/hr"},
    {0x8A00, "l/h"},
    {0xF001, "dm3/min"},
    {0xF003, "gpm"},
    {0xF004, "dm3/s"},
    {0xF007, "gph"},
    {0xF008, "gpd"},
    {0xF025, "dm3/h"},
    {0xF026, "cm3/min"},
    {0xF027, "cm3/h"},
    {0xF028, "hl/min"},
    {0xF029, "hl/h"},
    {0xF02A, "cc/min"},
    {0xF02B, "cc/hr"},
    {0xF02C, "gal/day"},
    {0xF02D, "gpd"},
    {0xF02E, "mgd"},
    {0xF02F, "mgd"},
    {0xF039, "bbl/min"},
    {0xF03A, "bbl/min"},
    {0xF03B, "bbl/min"},
    {0xF03C, "bbl/min"},
    {0xF03D, "bbl/min"},
    {0xF03E, "bbl/hr"},
    {0xF03F, "bbl/hr"},
    {0xF040, "bbl/hr"},
    {0xF041, "bbl/hr"},
    {0xF043, "bbl/day"},
    {0xF044, "bbl/day"},
    {0xF045, "bbl/day"},
    {0xF046, "bbl/day"},
    {0xF078, "gpm"},
    {0xF079, "gph"},
};
// standard volume flow
constexpr EnumDef kListC[] = {
    {0x1D00, "Nm3/d"},
    {0x7900, "Nm3/h"},
    {0x7A00, "Nl/h"},
    {0xF002, "Nl/min"},
    {0xF005, "Nl/s"},
    {0xF006, "Nm3/s"},
    {0xF023, "Nl/d"},
    {0xF024, "Nm3/min"},
    {0xF05D, "scm/s"},
    {0xF05E, "scm/min"},
    {0xF05F, "scm/hr"},
    {0xF060, "scm/day"},
    {0xF061, "scf/s"},
    {0xF062, "scf/min"},
    {0xF063, "scf/hr"},
    {0xF064, "scf/day"},
};
// density
constexpr EnumDef kListD[] = {
    {0x5B00, "g/cm3"},
    {0x5C00, "kg/m3"},
    {0x5E00, "lb/cf"},
    {0x6000, "kg/l"},
    {0xF011, "g/cc"},
    {0xF013, "kg/dm3"},
    {0xF019, "SD_4_C"},
    {0xF01A, "SD_15_C"},
    {0xF032, "SD_20_C"},
    {0xF033, "SG_59_F"},
    {0xF034, "SG_60_F"},
    {0xF035, "SG_68_F"},
    {0xF036, "SG_4_C"},
    {0xF037, "SG_15_C"},
    {0xF038, "SG_20_C"},
    {0xF067, "lb/gal"},
    {0xF068, "lb/gal"},
    {0xF069, "lb/bbl"},
    {0xF06A, "lb/bbl"},
    {0xF06B, "lb/bbl"},
    {0xF06C, "lb/bbl"},
    {0xF06D, "lb/bbl"},
    {0xF06E, "lb/bbl"},
};
// calculated and standard density, concentration
constexpr EnumDef kListE[] = {
    {0xF012, "kg/Nm3"},
    {0xF014, "kg/Nl"},
    {0xF06F, "g/scc"},
    {0xF070, "kg/scm"},
    {0xF071, "lb/scf"},
    {0x6900, "%mass"},
    {0x6A00, "%vol"},
    {0x6500, "Brix"},
    {0x6600, "Baume"},
    {0x6800, "API"},
    {0xF015, "%Bl.Liq"},
    {0xF016, "%alc"},
    {0xF081, "Plato"},
    {0x6B00, "Ball"},
};
// temperature
constexpr EnumDef kListF[] = {
    {0x2000, "°C"},
    {0x2100, "°F"},
    {0x2200, "°R"},
    {0x2300, "K"},
};
// totals (mass, volume, standard volume)
constexpr EnumDef kListG[] = {
    {0x3C00, "g"},
    {0x3D00, "kg"},
    {0x3E00, "t"},
    {0x3F00, "lb"},
    {0x4000, "ton"},
    {0x2800, "gal"},
    {0x2900, "l"},
    {0x2A00, "gal"},
    {0x2B00, "m3"},
    {0x2E00, "bbl"},
    {0xF00A, "dm3"},
    {0xF010, "cm3"},
    {0xF030, "hl"},
    {0xF031, "cc"},
    {0xF048, "bbl"},
    {0xF049, "bbl"},
    {0xF04A, "bbl"},
    {0xF04B, "bbl"},
    {0xF04C, "bbl"},
    {0xA600, "Nm3"},
    {0xA700, "Nl"},
    {0xF017, "scm"},
    {0xF018, "scf"},
};
// time
constexpr EnumDef kListH[] = {
    {0xF00F, "ms"},
    {0x3300, "s"},
    {0x3200, "min"},
    {0x3400, "h"},
};
// current
constexpr EnumDef kListI[] = {
    {0x2700, "mA"},
    {0xF009, "mA"},
};
// frequency
constexpr EnumDef kListJ[] = {
    {0xF00D, "kHz"},
    {0x2600, "Hz"},
    {0xF00E, "MHz"},
};
// fixed (standard) density
constexpr EnumDef kListK[] = {
    {0xF012, "kg/Nm3"},
    {0xF014, "kg/Nl"},
    {0xF06F, "g/scc"},
    {0xF070, "kg/scm"},
    {0xF071, "lb/scf"},
};
// test point
constexpr EnumDef kListL[] = {
    {0x3A00, "Vp"},
    {0x2600, "Hz"},
    {0x2700, "mA"},
};
// sensor data content
constexpr EnumDef kListM[] = {
    {0xF07A, "e-1"},
    {0xF07B, "e5"},
    {0xF07C, "e2"},
    {0xF07D, "ppm/K"},
    {0x2000, "°C"},
    {0x2100, "°F"},
    {0x2200, "°R"},
    {0x2300, "K"},
};
// inverse temperature
constexpr EnumDef kListN[] = {
    {0xF00C, "e-3 1/K"},
};
// pulse value
constexpr EnumDef kListP[] = {
    {0xF01E, "g/p"},
    {0xF01F, "kg/p"},
    {0xF020, "t/p"},
    {0xF021, "lb/p"},
    {0xF022, "ton/p"},
    {0xF04D, "cm3/p"},
    {0xF04E, "dm3/p"},
    {0xF04F, "l/p"},
    {0xF051, "hl/p"},
    {0xF052, "m3/p"},
    {0xF054, "cc/p"},
    {0xF055, "gal/p"},
    {0xF056, "gal/p"},
    {0xF057, "bbl/p"},
    {0xF058, "bbl/p"},
    {0xF059, "bbl/p"},
    {0xF05A, "bbl/p"},
    {0xF05B, "bbl/p"},
    {0xF05C, "bbl/p"},
    {0xF053, "Nm3/p"},
    {0xF050, "Nl/p"},
    {0xF065, "scm/p"},
    {0xF066, "scf/p"},
    {0xF01B, "Vp/p"},
    {0xF01C, "Hz/p"},
    {0xF01D, "mA/p"},
};
// Appended after kListG to form kBatchUnits. Its 0xFA00 is the same code that kNoUnit carries with
// an empty description, and it is the maxCode of units_batch and units_coarse.
constexpr EnumDef kBatchExtra[] = {
    {0x3900, "%"},
    {0xFA00, "1/s"},
    {0x3300, "s"},
};
// A single code with an empty description, the only value of unit_0.
constexpr EnumDef kNoUnit[] = {
    {0xFA00, ""},
};

// Concatenates lists at compile time, in the order given.
template <std::size_t... N>
constexpr auto Join(const EnumDef (&... lists)[N]) {
    // The size is the sum of the list lengths, fixed at compile time. out{} value-initializes the
    // array, so every slot has a defined value before the copies.
    std::array<EnumDef, (N + ...)> out{};
    // The write position is shared by every append, so each list continues where the previous one
    // ended.
    std::size_t at = 0;
    auto append = [&](const auto& list) {
        // Entries are copied as they are; repeats across lists are kept, not merged.
        for (const auto& e : list) out[at++] = e;
    };
    (append(lists), ...);
    // Example: Join(kListA, kListB) has 15 + 45 = 60 entries, with kListA's in slots 0 to 14 and
    // kListB's from slot 15 on.
    return out;
}

// Mass and volume flow codes together: 15 + 45 = 60 entries.
constexpr auto kCarrierTargetUnits = Join(kListA, kListB);
// Every flow, density, temperature and test point list. The scale selectors therefore accept any
// of these units, and their maxCode 0xF081 is the largest code among them, from kListE.
constexpr auto kScaleUnits = Join(kListA, kListB, kListC, kListD, kListE, kListF, kListL);
// The scale set without the test point list kListL.
constexpr auto kRelayUnits = Join(kListA, kListB, kListC, kListD, kListE, kListF);
// Totals followed by the three batch extras: 23 + 3 = 26 entries.
constexpr auto kBatchUnits = Join(kListG, kBatchExtra);

// ---------------------------------------------------------------------------------------

constexpr VarDef kProcessVariables[] = {
    {.name = "transfer_function",
     .classes = {{4}},
     .handling = Handling::Read,
     .label = "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
     .help = "Transfer Function- Defines the transformation function that will be applied from the Field Device "
             "Variable to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital "
             "Value representation.",
     .type = Type::Enum, .size = 1, .maxCode = 253, .values = kTransferFunction},
    {.name = "flow_percent_range",
     .classes = {{9, 2}},
     .label = "PV % rnge|fr|% échelle VP|de|PV % Meßspanne|kt|.b.PV %.e.rennzi",
     .help = "Percent of Range- Variable that tracks the Digital Value representation with respect to the range "
             "defined by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this "
             "variable are always in percent.",
     .constantUnit = "%|kt|%",
     .type = Type::Float, .display = ".2f", .edit = ".2f"},
    {.name = "low_flow_cutoff",
     .classes = {{0}},
     .label = "Low flow cutoff|049Schleichmenge",
     .help = "Low Flow Cutoff- Set point that determines when the process variable will indicate 0 rather than some "
             "nominally small value.",
     .type = Type::Float, .display = ".4f", .edit = ".4f"},
    {.name = "flow_sensor_serial_number",
     .classes = {{8}},
     .label = "PV Snsr s/n|fr|N° série capt VP|de|PV Sens. Seriennr|kt|.b.PV .e.sennsa- .b.S/N.e.",
     .help = "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or "
             "Field Device variable is primarily derived.",
     .type = Type::Unsigned, .size = 3, .display = "7u", .edit = "7u"},
    {.name = "mass_flow",
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Mass Flow|049Fluss",
     .type = Type::Float, .display = ".4f"},
    {.name = "volume_flow",
     .validity = ValidIf(cond::kVolumeMeasured),
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Volume flow|049Volumenfluss",
     .type = Type::Float, .display = ".4f"},
    {.name = "std_volume_flow",
     .validity = ValidIf(cond::kStdVolumeMeasured),
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Std.volume flow|049Normvolumenfluss",
     .type = Type::Float, .display = ".4f"},
    {.name = "target_flow",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Target flow|049Zielmedium Fluss",
     .type = Type::Float, .display = ".4f"},
    {.name = "carrier_flow",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Carrier flow|049Traegermed. Fluss",
     .type = Type::Float, .display = ".4f"},
    {.name = "density",
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Dens.|049Dichte",
     .type = Type::Float, .display = ".4f"},
    {.name = "calc_density",
     .validity = ValidIf(cond::kCalcDensityOn),
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "calc. Density|049berechn. Dichte",
     .type = Type::Float, .display = ".4f"},
    {.name = "temperature",
     .classes = {{9, 3}},
     .handling = Handling::Read,
     .label = "Temp.",
     .type = Type::Float, .display = ".1f"},
    {.name = "totalizer_1",
     .validity = ValidIf(kTotalizer1Assigned),
     .classes = {{9, 1}, true},
     .handling = Handling::ServiceLock,
     .label = "Totalizer 1 |049Summe 1",
     .type = Type::Float, .display = "12.4f"},
    {.name = "totalizer_1_overflow",
     .validity = ValidIf(kTotalizer1Assigned),
     .classes = {{9, 1}, true},
     .handling = Handling::ServiceLock,
     .label = "Total.1 overflow|049Summe 1 Ueberlauf",
     .type = Type::Integer, .size = 2, .display = "5d"},
    {.name = "totalizer_2",
     .validity = ValidIf(kTotalizer2Assigned),
     .classes = {{9, 1}, true},
     .handling = Handling::ServiceLock,
     .label = "Totalizer 2|049Summe 2",
     .type = Type::Float, .display = "12.4f"},
    {.name = "totalizer_2_overflow",
     .validity = ValidIf(kTotalizer2Assigned),
     .classes = {{9, 1}, true},
     .handling = Handling::ServiceLock,
     .label = "Total.2 overflow|049Summe 2 Ueberlauf",
     .type = Type::Integer, .size = 2, .display = "5d"},
    {.name = "reset_totalizers",
     .validity = ValidIf(kAnyTotalizer),
     .classes = {{1}},
     .label = "Reset totalizer|049Reset Summe",
     .type = Type::Enum, .size = 1, .maxCode = 6, .values = kResetTotalizers},
    {.name = "assign_totalizer_1",
     .classes = {{1}},
     .label = "Assign total.1|049Zuordng.Summe 1",
     .type = Type::Enum, .size = 1, .maxCode = 37, .values = kAssignTotalizer1,
     .preEdit = {"set_option_notot1"},
     .postWrite = {"unlock_prevent_tot"}},
    {.name = "assign_totalizer_2",
     .classes = {{1}},
     .label = "Assign total.2|049Zuordng.Summe 2",
     .type = Type::Enum, .size = 1, .maxCode = 40, .values = kAssignTotalizer2,
     .preEdit = {"set_option_notot2"},
     .postWrite = {"unlock_prevent_tot"}},
    {.name = "units_massflow_local",
     .classes = {{3}},
     .label = "Mass flow unit|049Einht.Massefluss",
     .type = Type::Enum, .size = 1, .maxCode = 14, .values = kMassFlowLocal},
    {.name = "units_mass_total_local",
     .classes = {{3}},
     .label = "Mass unit|049Einheit Masse",
     .type = Type::Enum, .size = 1, .maxCode = 4, .values = kMassTotalLocal},
    {.name = "units_vol_flow_local",
     .validity = ValidIf(cond::kVolumeUnitsUsed),
     .classes = {{3}, true},
     .label = "Volume flow unit|049Einht.Vol.Fluss",
     .type = Type::Enum, .size = 1, .maxCode = 74,
     .values_custom = BarrelValues<kVolFlowUnits>},
    {.name = "units_vol_total_local",
     .validity = ValidIf(cond::kVolumeUnitsUsed),
     .classes = {{3}, true},
     .label = "Volume unit|049Einheit Volumen",
     .type = Type::Enum, .size = 1, .maxCode = 17,
     .values_custom = BarrelValues<kVolTotalUnits>},
    {.name = "definition_bbl",
     .classes = {{3}},
     .label = "Gallons/Barrel|049Gallonen/Barrel",
     .type = Type::Enum, .size = 1, .maxCode = 5, .values = kDefinitionBbl},
    {.name = "units_std_vol_flow_local",
     .validity = ValidIf(cond::kStdVolumeMeasured),
     .classes = {{3}, true},
     .label = "Stdvol.flow unit|049Einh.Normvol.Fl",
     .type = Type::Enum, .size = 1, .maxCode = 15, .values = kStdVolFlowLocal},
    {.name = "units_std_vol_total_local",
     .validity = ValidIf(cond::kStdVolumeMeasured),
     .classes = {{3}, true},
     .label = "Std.volume unit|049Einh.Normvolumen",
     .type = Type::Enum, .size = 1, .maxCode = 3, .values = kStdVolTotalLocal},
    {.name = "units_density_local",
     .classes = {{3}},
     .label = "Density unit|049Einheit Dichte",
     .type = Type::Enum, .size = 1, .maxCode = 46,
     .values_custom = BarrelValues<kDensityUnits>},
    {.name = "units_calc_density_local",
     .validity = ValidIf(kLocalCalcDensityUnits),
     .classes = {{3}, true},
     .label = "Std.density unit|049Einht.Normdichte",
     .type = Type::Enum, .size = 1, .maxCode = 4, .values = kCalcDensityLocal},
    {.name = "units_temperature_local",
     .classes = {{3}},
     .label = "Temperature unit|049Einht.Temperatur",
     .type = Type::Enum, .size = 1, .maxCode = 3, .values = kTemperatureLocal},
    {.name = "units_size_local",
     .classes = {{3}},
     .label = "Nom.diam.unit|049Einht.Nennweite",
     .type = Type::Enum, .size = 1, .maxCode = 1, .values = kSizeLocal},
};

// Kept apart from the other interface selectors and exported on its own by Unit0Variable. It has
// Handling::Write and a single value.
constexpr VarDef kUnit0Variable[] = {
    {.name = "unit_0",
     .classes = {{8}},
     .handling = Handling::Write,
     .label = "no unit",
     .type = Type::Enum, .size = 2, .maxCode = 0xFA00, .values = kNoUnit},
};

// In every entry below, maxCode equals the largest code of its list, for example 0x5600 for kListA
// and 0xF081 for kScaleUnits. A code added above that value would lie beyond maxCode. Selectors
// that share a list, such as the two totalizer units or the two relays, differ only in their
// validity condition.
constexpr VarDef kInterfaceUnitVariables[] = {
    {.name = "units_massflow",
     .classes = {{0}},
     .label = "Mass flow unit|049Einht.Massefluss",
     .type = Type::Enum, .size = 2, .maxCode = 0x5600, .values = kListA},
    {.name = "units_vol_flow",
     .validity = ValidIf(cond::kVolumeMeasured),
     .classes = {{0}},
     .label = "Volume flow unit|049Einht.Vol.Fluss",
     .type = Type::Enum, .size = 2, .maxCode = 0xF079, .values = kListB},
    {.name = "units_std_vol_flow",
     .validity = ValidIf(cond::kStdVolumeMeasured),
     .classes = {{0}},
     .label = "Stdvol.flow unit|049Einh.Normvol.Fl",
     .type = Type::Enum, .size = 2, .maxCode = 0xF064, .values = kListC},
    {.name = "units_density",
     .classes = {{0}},
     .label = "Density unit|049Einheit Dichte",
     .type = Type::Enum, .size = 2, .maxCode = 0xF06E, .values = kListD},
    {.name = "units_calc_density",
     .validity = ValidIf(cond::kCalcDensityOn),
     .classes = {{0}},
     .label = "Std.density unit|049Einht.Normdichte",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kListE},
    {.name = "units_temperature",
     .classes = {{0}},
     .label = "Temperature unit|049Einht.Temperatur",
     .type = Type::Enum, .size = 2, .maxCode = 0x2300, .values = kListF},
    {.name = "units_totalizer_1",
     .validity = ValidIf(kTotalizer1Assigned),
     .classes = {{1}},
     .label = "units totalizer 1",
     .type = Type::Enum, .size = 2, .maxCode = 0xF04C, .values = kListG},
    {.name = "units_totalizer_2",
     .validity = ValidIf(kTotalizer2Assigned),
     .classes = {{1}},
     .label = "units totalizer 2",
     .type = Type::Enum, .size = 2, .maxCode = 0xF04C, .values = kListG},
    {.name = "units_carrier_target_flow",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{0}},
     .label = "units carrier target flow",
     .type = Type::Enum, .size = 2, .maxCode = 0xF079, .values = kCarrierTargetUnits},
    {.name = "units_scale_1",
     .classes = {{4}},
     .label = "units scale 1",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kScaleUnits},
    {.name = "units_scale_2",
     .validity = ValidIf(cond::kSecondOutputAssigned),
     .classes = {{4}},
     .label = "units scale 2",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kScaleUnits},
    {.name = "units_time",
     .classes = {{8}},
     .label = "units time constant",
     .type = Type::Enum, .size = 2, .maxCode = 0xF00F, .values = kListH},
    {.name = "units_current_actual",
     .classes = {{4}},
     .label = "units current actual",
     .type = Type::Enum, .size = 2, .maxCode = 0xF009, .values = kListI},
    {.name = "units_pulse_value",
     .validity = ValidIf("assign_fout != 0 and operation_mode = 0"),
     .classes = {{5}},
     .label = "units pulse value",
     .type = Type::Enum, .size = 2, .maxCode = 0xF066, .values = kListP},
    {.name = "units_frequency",
     .validity = ValidIf(cond::kFrequencyOutputAssigned),
     .classes = {{5}},
     .label = "units freq",
     .type = Type::Enum, .size = 2, .maxCode = 0xF00E, .values = kListJ},
    {.name = "units_scale_fout",
     .validity = ValidIf("assign_fout != 0 and operation_mode = 1"),
     .classes = {{5}},
     .label = "units full scale value",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kScaleUnits},
    {.name = "units_relay_1",
     .validity = ValidIf(cond::kRelay1OnLimit),
     .classes = {{6}},
     .label = "units relay 1",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kRelayUnits},
    {.name = "units_relay_2",
     .validity = ValidIf(cond::kRelay2OnLimit),
     .classes = {{6}},
     .label = "units relay 2",
     .type = Type::Enum, .size = 2, .maxCode = 0xF081, .values = kRelayUnits},
    {.name = "units_invtemperature",
     .validity = ValidIf(kInvTemperature),
     .classes = {{0}},
     .label = "units invtemperature",
     .type = Type::Enum, .size = 2, .maxCode = 0xF00C, .values = kListN},
    {.name = "units_exp_coeff",
     .validity = ValidIf(cond::kTargetCarrier),
     .classes = {{0}},
     .label = "units invtemperature",
     .type = Type::Enum, .size = 2, .maxCode = 0xF00C, .values = kListN},
    {.name = "units_fixdensity",
     .validity = ValidIf(cond::kStdDensityFixed),
     .classes = {{0}},
     .label = "units fixdensity",
     .type = Type::Enum, .size = 2, .maxCode = 0xF071, .values = kListK},
    {.name = "units_testpoint",
     .validity = ValidUnless(cond::kNoTestPointService),
     .classes = {{0}},
     .label = "units testpoint",
     .type = Type::Enum, .size = 2, .maxCode = 0x3A00, .values = kListL},
    {.name = "units_batch",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}},
     .label = "units batch",
     .type = Type::Enum, .size = 2, .maxCode = 0xFA00, .values = kBatchUnits},
    {.name = "units_coarse",
     .validity = ValidIf(cond::kBatchQuantity),
     .classes = {{1}},
     .label = "units coarse",
     .type = Type::Enum, .size = 2, .maxCode = 0xFA00, .values = kBatchUnits},
    {.name = "units_datcontent",
     .validity = ValidIf(cond::kDatMemorySelected),
     .classes = {{0}},
     .label = "units datcontent",
     .type = Type::Enum, .size = 2, .maxCode = 0xF07D, .values = kListM},
};

}  // namespace

// The tables have internal linkage and static storage, so the returned spans stay valid for the
// whole run of the program.
std::span<const VarDef> ProcessVariables() { return kProcessVariables; }
// Returns the six definition conditions in offset order, the same strings WriteBarrelUnits tests.
std::span<const char* const> BarrelConditions() { return kBarrelDefinitions; }
// A separate span holding only unit_0.
std::span<const VarDef> Unit0Variable() { return kUnit0Variable; }
// The two-byte interface selectors, in table order.
std::span<const VarDef> InterfaceUnitVariables() { return kInterfaceUnitVariables; }

}  // namespace dd::vars
