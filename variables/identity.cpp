// The HART side of the instrument: the common code tables, the response and status
// bytes, identity and revision items, tag/message/descriptor/date, the device-specific
// status bytes, burst and preamble settings; and the host-side items of the status
// header and the refresh behaviour.
#include <array>
#include <cstddef>

#include "variables/catalogue.h"
#include "variables/hart_unit_codes.h"

namespace dd::vars {
namespace {

// The texts of the codes 250 to 253, the same in every common table.
constexpr const char* kNotUsed = "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai";
// Each common table below points its 251 entry at this one literal, so changing the text here
// changes it in every table that uses it.
constexpr const char* kNone = "None|fr|Néant|de|Kein|kt|nasi";
// The 252 text is likewise shared by pointer; the host-item table kInterfaceVersions uses its own
// lowercase "unknown" literal for 252 instead of this one.
constexpr const char* kUnknown = "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn";
// Besides code 253 in most common tables, this text also labels code 6 in kPhysicalSignalingCodes
// and code 253 in kUniqueDeviceTypeCodes.
constexpr const char* kSpecial = "Spcl|fr|Spécial|de|Sonder|kt|supesyaru";

// ---- Common code tables -------------------------------------------------------------

constexpr EnumDef kUniqueDeviceTypeCodes[] = {
    {.value = 0, .description = "ASCII Term|fr|Term ASCII|kt|.b.ASCII Term.e."},
    {.value = 253, .description = kSpecial},
    {.value = 254, .description = "Expansion|fr|Expansion|de|Expansion|kt|kakutyou"},
};

// The engineering units, straight from the unit table, in its (ascending) order.
void UnitCodeValues(Writer& w) {
    // kHartUnitCodeCount is an extern const with no visible initializer, so it cannot size a
    // constexpr array here; the unit values are therefore written at run time through this
    // callback, which units_code names as values_custom, and not through a static EnumDef array.
    for (std::size_t i = 0; i < kHartUnitCodeCount; ++i) {
        // The header keeps the table ascending by code, and the loop walks it front to back, so
        // the values reach the Writer in that ascending order.
        const UnitCodeText& u = kHartUnitCodes[i];
        // Writer::Value is called once per table row, so units_code gets exactly
        // kHartUnitCodeCount values, each copying the row's code, abbreviation and name without
        // change.
        w.Value(EnumDef{.value = u.code, .description = u.description, .help = u.help});
    }
}

// Codes run ascending: the curves 0 to 5, the combined forms 231 to 233, then the four shared
// codes 250 to 253; transfer_function_code caps them with maxCode 253.
constexpr EnumDef kTransferFunctionCodes[] = {
    {.value = 0, .description = "Linear", .help = "Linear"},
    {.value = 1, .description = "Sq root", .help = "Square Root"},
    {.value = 2, .description = "Sq root to 3rd powr", .help = "Square Root to the Third Power"},
    {.value = 3, .description = "Sq root to 5th powr", .help = "Square Root to the Fifth Power"},
    {.value = 4, .description = "Spcl curve", .help = "Special Curve"},
    {.value = 5, .description = "Square", .help = "Square"},
    {.value = 231, .description = "Sq root+ spcl curve", .help = "Square Root plus Special Curve"},
    {.value = 232, .description = "Sq R to 3rd P+SCurv", .help = "Square Root to the Third Power plus Special Curve"},
    {.value = 233, .description = "Sq R to 5th P+SC", .help = "Square Root to the Fifth Power plus Special Curve"},
    {.value = 250, .description = kNotUsed},
    {.value = 251, .description = kNone},
    {.value = 252, .description = kUnknown},
    {.value = 253, .description = kSpecial},
};

// Only three codes carry their own text (0, 1 and 239); the rest are the shared 250 to 253
// entries, and alarm_selection_code caps the range with maxCode 253.
constexpr EnumDef kAlarmSelectionCodes[] = {
    {.value = 0, .description = "Hi"},
    {.value = 1, .description = "Lo"},
    {.value = 239, .description = "Hold last out valu"},
    {.value = 250, .description = kNotUsed},
    {.value = 251, .description = kNone},
    {.value = 252, .description = kUnknown},
    {.value = 253, .description = kSpecial},
};

// kWriteProtectValues lists exactly these six values and takes their texts from the
// write_protect_code variable by name, so a value added here must also be added there to be shown
// on write_protect.
constexpr EnumDef kWriteProtectCodes[] = {
    {.value = 0, .description = "No", .help = "Not Write Protected"},
    {.value = 1, .description = "Yes", .help = "Write Protected"},
    {.value = 250, .description = kNotUsed},
    {.value = 251, .description = kNone},
    {.value = 252, .description = kUnknown},
    {.value = 253, .description = kSpecial},
};

// Manufacturer identification codes 1 to 113 carry neutral texts ("Manufacturer 7").
constexpr int kManufacturerCount = 113;
// Holds one fixed-width, NUL-terminated buffer per manufacturer code so the generated texts have
// static storage and the enum entries can point straight into it.
struct ManufacturerTexts {
    // Twenty bytes per text fits the longest case: "Manufacturer " is 13 characters, plus at most
    // three digits and the terminating NUL, 17 bytes in all; the zero initializer leaves the
    // unused tail bytes as NULs.
    char text[kManufacturerCount][20] = {};
};
// Runs only in a constant evaluation (see kManufacturerTexts), so any out-of-range write in the
// loop is reported when compiling, not at run time.
constexpr ManufacturerTexts MakeManufacturerTexts() {
    // Starts from the zeroed buffers of the default member initializer, so each text only needs
    // its own characters and one terminator written.
    ManufacturerTexts t;
    // The trailing blank belongs to the prefix, so the digits follow it directly, as in
    // "Manufacturer 7".
    constexpr char prefix[] = "Manufacturer ";
    // Slot i holds code i + 1, so slot 0 is code 1 and slot 112 is code 113; there is no slot for
    // code 0.
    for (int i = 0; i < kManufacturerCount; ++i) {
        // p walks forward through the current buffer; each step below advances it past the
        // character it writes.
        char* p = t.text[i];
        // Copies the prefix up to, but not including, its NUL, leaving p at index 13 of the
        // buffer.
        for (const char* s = prefix; *s; ++s) *p++ = *s;
        // The code is one greater than the slot index, matching the values given to the entries in
        // kCompanyIdentificationCodes.
        const int code = i + 1;
        // The hundreds digit is written only for three-digit codes; for code 113 it writes '1'
        // (113 / 100 = 1).
        if (code >= 100) *p++ = static_cast<char>('0' + code / 100);
        // Tens digit, written for two- and three-digit codes; the % 10 drops the hundreds, so 113
        // / 10 % 10 gives 1 and 100 / 10 % 10 gives 0, while code 7 skips this step and ends up as
        // "Manufacturer 7".
        if (code >= 10) *p++ = static_cast<char>('0' + code / 10 % 10);
        *p++ = static_cast<char>('0' + code % 10);
        *p = '\0';
    }
    // Returned by value into the constexpr global below, which is the copy whose buffers the enum
    // entries point into.
    return t;
}
// Being a constexpr object with static storage, its buffer addresses are constant expressions,
// which is what lets kCompanyIdentificationCodes store pointers into it while being constexpr
// itself.
constexpr ManufacturerTexts kManufacturerTexts = MakeManufacturerTexts();

// The immediately invoked lambda builds the array during compilation; the entries hold pointers
// into kManufacturerTexts, not copies of the text.
constexpr auto kCompanyIdentificationCodes = [] {
    // 113 generated codes plus the four shared codes gives 117 entries, and every slot is assigned
    // below, so none is left as a default EnumDef.
    std::array<EnumDef, kManufacturerCount + 4> a{};
    // Entry i gets value i + 1 and the text built for the same slot, keeping code and text in
    // step, for example value 7 with "Manufacturer 7".
    for (int i = 0; i < kManufacturerCount; ++i) a[i] = EnumDef{.value = i + 1, .description = kManufacturerTexts.text[i]};
    // The shared codes follow the generated block, so the whole table stays ascending: 1 to 113,
    // then 250 to 253.
    a[kManufacturerCount + 0] = EnumDef{.value = 250, .description = kNotUsed};
    // Index 114 of the array, holding code 251.
    a[kManufacturerCount + 1] = EnumDef{.value = 251, .description = kNone};
    // Index 115, holding code 252.
    a[kManufacturerCount + 2] = EnumDef{.value = 252, .description = kUnknown};
    // Index 116, the last slot, holding code 253; company_identification_code uses 253 as its
    // maxCode.
    a[kManufacturerCount + 3] = EnumDef{.value = 253, .description = kSpecial};
    return a;
}();

// kBurstModeSelectValues repeats these six values and draws their texts from
// burst_mode_control_code by name.
constexpr EnumDef kBurstModeControlCodes[] = {
    {.value = 0, .description = "Off"},
    {.value = 1, .description = "On"},
    {.value = 250, .description = kNotUsed},
    {.value = 251, .description = kNone},
    {.value = 252, .description = kUnknown},
    {.value = 253, .description = kSpecial},
};

// Codes 4 and 5 have no entry, and code 6 takes the shared "Spcl" text; physical_signaling_codes
// sets maxCode 6 to match the highest value.
constexpr EnumDef kPhysicalSignalingCodes[] = {
    {.value = 0, .description = "Bell 202 current"},
    {.value = 1, .description = "Bell 202 voltage"},
    {.value = 2, .description = "RS-485"},
    {.value = 3, .description = "RS-232", .help = "Standards designation."},
    {.value = 6, .description = kSpecial},
};

// The values are single bits (1, 2, 4) rather than a sequence, and the masks in kDeviceFlagBits
// are the same three numbers, each entry naming flag_assignment for its text.
constexpr EnumDef kFlagAssignments[] = {
    {.value = 1, .description = "Multisnsr dev", .help = "Multi Sensor Field Device"},
    {.value = 2, .description = "Command #39, EEPROM cntrl, required"},
    {.value = 4, .description = "Protocol bridge dev"},
};

// Only code 0 has its own text; the others are the four shared codes, within the variable's
// maxCode of 253.
constexpr EnumDef kOperatingModeCodes[] = {
    {.value = 0, .description = "Normal"},
    {.value = 250, .description = kNotUsed},
    {.value = 251, .description = kNone},
    {.value = 252, .description = kUnknown},
    {.value = 253, .description = kSpecial},
};

// Output numbers start at 1, not 0, and stop at 4, which is the maxCode of
// analog_output_numbers_code.
constexpr EnumDef kAnalogOutputNumbersCodes[] = {
    {.value = 1, .description = "AO1", .help = "Analog Output 1"},
    {.value = 2, .description = "AO2", .help = "Analog Output 2"},
    {.value = 3, .description = "AO3", .help = "Analog Output 3"},
    {.value = 4, .description = "AO4", .help = "Analog Output 4"},
};

// ---- Response and status bytes ------------------------------------------------------

constexpr EnumDef kResponseCodes[] = {
    {.value = 0, .description = "Success|fr|Succès|de|Erfolg|kt|seikou"},
};

// Masks 1, 4 and 128 have no entry, and every listed bit carries the same status list; comm_status
// uses maxCode 64, the highest mask here.
constexpr BitDef kCommStatusBits[] = {
    {.mask = 2, .description = "Buffer overflow", .status = {0, 9}},
    {.mask = 8, .description = "Longitudinal parity error", .status = {0, 9}},
    {.mask = 16, .description = "Framing error", .status = {0, 9}},
    {.mask = 32, .description = "Overrun error", .status = {0, 9}},
    {.mask = 64, .description = "Vertical parity error", .status = {0, 9}},
};

// Output classes: kind 0 dynamic variable, 2 analog output, 3 all outputs.
constexpr OutputClassDef kDynamicBad[] = {{.kind = 0, .manual = false, .bad = true}};
// One-element arrays like this are shared by every bit entry that refers to them through .outputs;
// this one marks the analog outputs as bad but not manual.
constexpr OutputClassDef kAnalogBad[] = {{.kind = 2, .manual = false, .bad = true}};
// The only class that is manual without being bad; device_status bit 8 refers to it.
constexpr OutputClassDef kAnalogManual[] = {{.kind = 2, .manual = true, .bad = false}};
// Used by the device-specific status bits whose failure affects every output.
constexpr OutputClassDef kAllBad[] = {{.kind = 3, .manual = false, .bad = true}};
// Both manual and bad; each bit in kXmtrSpecificStatus8 that names outputs refers to it.
constexpr OutputClassDef kAllManualBad[] = {{.kind = 3, .manual = true, .bad = true}};

// All eight bits are defined, so device_status can use 128, the top mask, as its maxCode; only
// masks 1 to 8 name output classes, while the upper four carry a status list alone.
constexpr BitDef kDeviceStatusBits[] = {
    {.mask = 1, .description = "Process applied to the primary variable is outside the operating limits of the field device", .status = {}, .outputs = kDynamicBad},
    {.mask = 2, .description = "Process applied to the non-primary variable is outside the operating limits of the field device", .status = {}, .outputs = kDynamicBad},
    {.mask = 4, .description = "Analog output 1 and its digital representation are outside the operating range limits, and not responding to input", .status = {}, .outputs = kAnalogBad},
    {.mask = 8, .description = "Analog output 1 and its digital representation are in fixed mode, and not responsive to input changes", .status = {}, .outputs = kAnalogManual},
    {.mask = 16, .description = "Field device has more status available", .status = {13}},
    {.mask = 32, .description = "A reset or self test of the field device has occurred, or power has been removed and reapplied", .status = {5}},
    {.mask = 64, .description = "A modification has been made to the configuration of the field device", .status = {5, 15}},
    {.mask = 128, .description = "Field device has malfunctioned due to a hardware error or failure", .status = {13}},
};

// The flags take their texts from flag_assignment and carry no status.
constexpr BitDef kDeviceFlagBits[] = {
    {.mask = 1, .status = {}, .hasStatus = false, .copyFrom = "flag_assignment"},
    {.mask = 2, .status = {}, .hasStatus = false, .copyFrom = "flag_assignment"},
    {.mask = 4, .status = {}, .hasStatus = false, .copyFrom = "flag_assignment"},
};

// ---- Identity -----------------------------------------------------------------------

constexpr EnumDef kManufacturerIds[] = {
    {.value = 96, .description = "Veskolar|kt|.b.Veskolar.e."},
};

// device_type uses maxCode 101, the single value listed here.
constexpr EnumDef kDeviceTypes[] = {
    {.value = 101, .description = "KALVION47"},
};

// Only values 0 to 2 are offered, fewer than physical_signaling_codes defines, and
// physical_signaling_code caps them with maxCode 2; each entry takes its text from that variable
// by name.
constexpr EnumDef kPhysicalSignalingCodeValues[] = {
    {.value = 0, .copyFrom = "physical_signaling_codes"},
    {.value = 1, .copyFrom = "physical_signaling_codes"},
    {.value = 2, .copyFrom = "physical_signaling_codes"},
};

// These six values match kWriteProtectCodes one for one, so every value shown on write_protect has
// a text to draw from.
constexpr EnumDef kWriteProtectValues[] = {
    {.value = 0, .copyFrom = "write_protect_code"},
    {.value = 1, .copyFrom = "write_protect_code"},
    {.value = 250, .copyFrom = "write_protect_code"},
    {.value = 251, .copyFrom = "write_protect_code"},
    {.value = 252, .copyFrom = "write_protect_code"},
    {.value = 253, .copyFrom = "write_protect_code"},
};

// Distributors: manufacturers 1 to 74 and 100, and the codes 250 to 253.
constexpr auto kPrivateLabelDistributors = [] {
    // The size is 74 codes, plus code 100, plus the four shared codes, 79 in all, and it must
    // match the number of add calls below exactly: one more call would index past the end during
    // the constant evaluation.
    std::array<EnumDef, 74 + 1 + 4> a{};
    // n counts the entries written so far and ends at 79, the array size.
    std::size_t n = 0;
    // Each entry carries only its value and names company_identification_code for its text, so
    // every value added must exist in kCompanyIdentificationCodes; all of 1 to 74, 100 and 250 to
    // 253 do.
    auto add = [&](int value) { a[n++] = EnumDef{.value = value, .copyFrom = "company_identification_code"}; };
    // Codes 1 to 74 fill indices 0 to 73.
    for (int v = 1; v <= 74; ++v) add(v);
    // Code 100 sits alone at index 74, keeping the table ascending.
    add(100);
    // Indices 75 to 78 take the shared codes, the last of which, 253, is the maxCode of
    // private_label_distributor.
    for (int v = 250; v <= 253; ++v) add(v);
    // Returned by value, so the constexpr global holds its own copy of the filled array.
    return a;
}();

// ---- Device-specific status bytes ---------------------------------------------------

constexpr BitDef kXmtrSpecificStatus0[] = {
    {.mask = 2, .description = "System error amplifier: Low voltage detected|049Systemfehler Verstaerker: Unterspannung detektiert", .status = {0, 7, 9, 12}, .outputs = kAllBad},
    {.mask = 4, .description = "Tubes not oscillating|049Messrohre schwingen nicht", .status = {0, 7, 9, 12}, .outputs = kAllBad},
    {.mask = 8, .description = "System error amplifier: DAT failure|049Systemfehler Verstaerker: DAT Fehler", .status = {0, 9, 12}},
    {.mask = 16, .description = "System error amplifier :EEPROM failure|049Systemfehler Verstaerker: EEPROM Fehler", .status = {0, 10, 12}, .outputs = kAllBad},
    {.mask = 32, .description = "System error amplifier: RAM failure|049Systemfehler Verstaerker: RAM Fehler", .status = {0, 10, 12}, .outputs = kAllBad},
    {.mask = 64, .description = "PICK-UP failure|049Elektrodyn. Sensor", .status = {0, 7, 9, 12}},
    {.mask = 128, .description = "System error amplifier: EC_AMPLIFIER set|049Systemfehler Verstaerker: EC_AMPLIFIER gesetzt", .status = {1, 7, 9, 12}, .outputs = kAllBad},
};
// The texts in these device-specific tables use a different language marker from the rest of the
// file, a numeric segment followed by German text. For this byte, the highest mask is 16, which is
// the maxCode of xmtr_specific_status_1.
constexpr BitDef kXmtrSpecificStatus1[] = {
    {.mask = 1, .description = "System error amplifier: Temp. circuit failure|049Systemfehler Verstaerker: Temp. Messkreis Fehler", .status = {0, 10, 12}},
    {.mask = 2, .description = "System error amplifier: ASIC failure|049Systemfehler Verstaerker: ASIC Fehler", .status = {0, 10, 12}, .outputs = kAllBad},
    {.mask = 4, .description = "System error amplifier: Temperature sensor measuring tubes|049Systemfehler Verstaerker: Temperatursensor Messrohre", .status = {0, 9, 12}},
    {.mask = 8, .description = "System error amplifier: Temperature sensor carrier tube|049Systemfehler Verstaerker: Temperatursensor Traegerrohr", .status = {0, 9, 12}},
    {.mask = 16, .description = "System error amplifier: EC_IOUT_CAL_DATA set|049Systemfehler Verstaerker: EC_IOUT_CAL_DATA gesetzt", .status = {0, 7, 9, 12}},
};
// All eight bits are used; mask 128 also names an action string, set_option_err_common, besides
// its output class.
constexpr BitDef kXmtrSpecificStatus2[] = {
    {.mask = 1, .description = "No amplifier response|049Kein Datenempfang", .status = {0, 7, 9, 12}, .outputs = kAllBad},
    {.mask = 2, .description = "Value not accepted|049Wert nicht uebernommen", .status = {0, 6, 12}},
    {.mask = 4, .description = "System error COM-Module: EEPROM failure|049Systemfehler COM-Modul: EEPROM Fehler", .status = {0, 7, 9, 12}, .outputs = kAllBad},
    {.mask = 8, .description = "System error COM-Module: RAM failure|049Systemfehler COM-Modul: RAM Fehler", .status = {0, 7, 9, 12}, .outputs = kAllBad},
    {.mask = 16, .description = "System error COM-Module: ROM failure|049Systemfehler COM-Modul: ROM Fehler", .status = {0, 7, 10, 12}, .outputs = kAllBad},
    {.mask = 32, .description = "System error COM-Module: Low voltage detected|049Systemfehler COM-Modul: Unterspannung detektiert", .status = {0, 7, 9, 12}},
    {.mask = 64, .description = "System error COM-Module: Voltage reference|049Systemfehler COM-Modul: Spannungsreferenz", .status = {0, 7, 9, 12}},
    {.mask = 128, .description = "System error COM-Module: EEPROM HW data error|049Systemfehler COM-Modul: EEPROM-HW-Daten Fehler", .status = {0, 7, 9, 12}, .outputs = kAllBad, .action = "set_option_err_common"},
};
// Masks 1 and 2 name action strings as well; mask 32 lists its status entries in a different order
// from its neighbours, and the order is kept as written.
constexpr BitDef kXmtrSpecificStatus3[] = {
    {.mask = 1, .description = "System error COM-Module: EEPROM parameter data error|049Systemfehler COM-Modul: EEPROM-Parameter-Daten Fehler", .status = {0, 6, 9, 12}, .outputs = kAllBad, .action = "set_option_err_parameter"},
    {.mask = 2, .description = "System error COM-Module:EEPROM totalisator data error|049Systemfehler COM-Modul: EEPROM-Totalisator-Daten Fehler", .status = {0, 7, 9, 12}, .action = "set_option_err_totalizer"},
    {.mask = 4, .description = "System error amplifier: Software version incompatible|049Systemfehler Verstaerker: Software Version inkompatibel", .status = {0, 7, 10, 12}, .outputs = kAllBad},
    {.mask = 8, .description = "System error amplifier: Hardware version incompatble|049Systemfehler Verstaerker: Hardware Version incompatibel", .status = {0, 10, 12}, .outputs = kAllBad},
    {.mask = 16, .description = "System error amplifier: Software typ changed|049Systemfehler Verstaerker: Software Typ ausgetauscht", .status = {0, 6, 9, 12}},
    {.mask = 32, .description = "System error COM-Module: EEPROM default values|049Systemfehler COM-Modul: EEPROM-Default Werte", .status = {0, 9, 7, 12}},
    {.mask = 64, .description = "System error COM-Module: Hardware typ incompatible|049Systemfehler COM-Modul: Hardware Typ inkompatibel", .status = {0, 10, 12}, .outputs = kAllBad},
    {.mask = 128, .description = "System error COM-Module: Hardware version incompatible|049Systemfehler COM-Modul: Hardware Version incompatibel", .status = {0, 10, 12}, .outputs = kAllBad},
};
// Only three bits are defined, and xmtr_specific_status_4 caps the byte at 4, its highest mask;
// mask 4 has no entry 12 in its status list.
constexpr BitDef kXmtrSpecificStatus4[] = {
    {.mask = 1, .description = "System error COM-Module: Software typ changed|049Systemfehler COM-Modul: Software Typ ausgetauscht", .status = {1, 6, 9, 12}},
    {.mask = 2, .description = "System error COM-Module: Software downgrade not possible|049Systemfehler COM-Modul: Software Downgrade nicht moeglich", .status = {1, 10, 12}, .outputs = kAllBad},
    {.mask = 4, .description = "System error power-supply: Low voltage detected|049Systemfehler Netzteil: Unterspannung detektiert", .status = {0, 10}},
};
// Masks 8 and 16 carry the shortest status lists in the file, and only mask 32 names an output
// class.
constexpr BitDef kXmtrSpecificStatus5[] = {
    {.mask = 1, .description = "System warning amplifier: WC_SENSOR_DEFAULT_PRO_PARAM set|049Systemwarnung Verstaerker: WC_SENSOR_DEFAULT_PRO_PARAM gesetzt", .status = {1, 7, 12}},
    {.mask = 2, .description = "DAT contains default daten|049DAT enthaelt Default Daten", .status = {1, 9, 12}},
    {.mask = 4, .description = "Excite. current limt|049Erregerstrom am Anschlag", .status = {0, 7, 9, 12}},
    {.mask = 8, .description = "Slug flow conditions|049Medium inhomogen", .status = {2, 7}},
    {.mask = 16, .description = "Empty pipe|049Leeres Messrohr", .status = {2, 7}},
    {.mask = 32, .description = "Flow to high|049Durchfluss zu gross", .status = {2, 7, 12}, .outputs = kAllBad},
    {.mask = 64, .description = "Zero adjust not possible|049Nullpunktabgleich nicht moeglich", .status = {1, 6, 9, 12}},
    {.mask = 128, .description = "System warning amplifier:  WC_PULSE_OVERFLOW set|049Systemwarnung Verstaerker: WC_PULSE_OVERFLOW gesetzt", .status = {1, 9, 12}},
};
// A single bit; xmtr_specific_status_6 has maxCode 1 accordingly, and its label calls it status
// group 15, not 7.
constexpr BitDef kXmtrSpecificStatus6[] = {
    {.mask = 1, .description = "System warning amplifier: WC_CURRENT_OVERFLOW set|049Systemwarnung Verstaerker: WC_CURRENT_OVERFLOW gesetzt", .status = {1, 6, 9}},
};
// Masks 8 and 16 have status lists without a leading 0 or 1, unlike most bits in these tables.
constexpr BitDef kXmtrSpecificStatus7[] = {
    {.mask = 1, .description = "Current output overflow|049Stromausgang am Anschlag", .status = {1, 7, 9}, .outputs = kAllBad},
    {.mask = 2, .description = "Current output 2 overflow|049Stromausgang 2 am Anschlag", .status = {1, 7, 9}, .outputs = kAllBad},
    {.mask = 4, .description = "Frequency output overflow|049Frequenzausgang am Anschlag", .status = {1, 7, 9}, .outputs = kAllBad},
    {.mask = 8, .description = "Density adjust failure|049Dichteabgleichfehler", .status = {7, 9}},
    {.mask = 16, .description = "Batch time exceeded|049Dosierzeit ueberschritten", .status = {7, 9}},
};
// Mask 2 has no entry, and xmtr_specific_status_8 caps the byte at 64, its highest mask; every
// simulation or zero-return bit here refers to kAllManualBad.
constexpr BitDef kXmtrSpecificStatus8[] = {
    {.mask = 1, .description = "Positive zero return active|049Messwertunterdrueckung aktiv", .status = {1, 7, 9, 12}, .outputs = kAllManualBad},
    {.mask = 4, .description = "Frequence output output simulation active|049Frequenzausgang Simulation aktiv", .status = {1, 7, 9, 12}, .outputs = kAllManualBad},
    {.mask = 8, .description = "Batching is running|049Abfuellvorgang laeuft", .status = {1, 7, 9, 12}},
    {.mask = 16, .description = "Original calibration data not possible|049Orginal Kalibrierdaten nicht moeglich", .status = {1, 10, 12}},
    {.mask = 32, .description = "Current output 1 simulation active|049Stromausgang 1 Simulation aktiv", .status = {1, 7, 9, 12}, .outputs = kAllManualBad},
    {.mask = 64, .description = "Current output 2 simulation acitve|049Stromausgang 2 Simulation aktiv", .status = {1, 7, 9, 12}, .outputs = kAllManualBad},
};

// ---- Burst settings -----------------------------------------------------------------

constexpr EnumDef kBurstCommandNumbers[] = {
    {.value = 1, .description = "PV|fr|Variable principale|de|Hauptvariable|kt|.b.PV.e.",
     .help = "Primary Variable|fr|Variable primaire|de|Hauptvariable|kt|itizihennsuu"},
    {.value = 2, .description = "% range/current|fr|% échelle & courant|de|% Meßspanne/Strom|kt|% rennzi/dennryuu",
     .help = "Percent of Range of the Primary Variable and Analog Output 1 Current"},
    {.value = 3, .description = "Process vars/crnt|fr|Var proc/courant|de|Proz.variab/Strom|kt|purosesu bariaburu/dennryuu",
     .help = "All Dynamic Process Variables and Analog Output 1 Current"},
};

// Matches kBurstModeControlCodes value for value, each taking its text from
// burst_mode_control_code by name.
constexpr EnumDef kBurstModeSelectValues[] = {
    {.value = 0, .copyFrom = "burst_mode_control_code"},
    {.value = 1, .copyFrom = "burst_mode_control_code"},
    {.value = 250, .copyFrom = "burst_mode_control_code"},
    {.value = 251, .copyFrom = "burst_mode_control_code"},
    {.value = 252, .copyFrom = "burst_mode_control_code"},
    {.value = 253, .copyFrom = "burst_mode_control_code"},
};

// ---- Host-side items ----------------------------------------------------------------

constexpr EnumDef kPatchRevisions[] = {
    {.value = 0, .description = "P1"},
};

// header_status takes its values from this two-entry table, and device_status lists
// header_status_update in its postRead.
constexpr EnumDef kHeaderStatusValues[] = {
    {.value = 0, .description = "System OK"},
    {.value = 1, .description = "Errors, see menu Diagnosis|de|Fehler, siehe Menü Diagnose"},
};

// The value is the delay in seconds, as the texts show, from 0 (no refresh) to 60; the largest
// value, 60, fits the one-byte __DDC__DynAvailTime.
constexpr EnumDef kDynamicRefreshTimes[] = {
    {.value = 0, .description = "No Refresh|de|keine Aktualisierung"},
    {.value = 5, .description = "after 5 sec|de|nach 5 Sek."},
    {.value = 10, .description = "after 10 sec|de|nach 10 Sek."},
    {.value = 20, .description = "after 20 sec|de|nach 20 Sek."},
    {.value = 30, .description = "after 30 sec|de|nach 30 Sek."},
    {.value = 60, .description = "after 60 sec|de|nach 60 Sek."},
};

// Also in seconds, for example 120 for "after 2 min" and 3600 for "after 60 min"; because 3600
// does not fit in one byte, __DDC__StaticAvailTime is declared with size 2.
constexpr EnumDef kStaticRefreshTimes[] = {
    {.value = 0, .description = "No Refresh|de|keine Aktualisierung"},
    {.value = 120, .description = "after 2 min|de|nach 2 Min."},
    {.value = 300, .description = "after 5 min|de|nach 5 Min."},
    {.value = 600, .description = "after 10 min|de|nach 10 Min."},
    {.value = 1200, .description = "after 20 min|de|nach 20 Min."},
    {.value = 1800, .description = "after 30 min|de|nach 30 Min."},
    {.value = 3600, .description = "after 60 min|de|nach 60 Min."},
};

// "Refresh" first; the German text of "No Refresh" ends in a blank.
constexpr EnumDef kRefreshOnConnectValues[] = {
    {.value = 1, .description = "Refresh Data Set|de|Datensatz Aktualisieren"},
    {.value = 0, .description = "No Refresh|de|keine Aktualisierung "},
};

// Not in ascending order: 252 is listed first, and __DDC__InterfaceVersion uses it as maxCode
// since it is the largest value.
constexpr EnumDef kInterfaceVersions[] = {
    {.value = 252, .description = "unknown"},
    {.value = 0, .description = "PACTware IDL"},
    {.value = 1, .description = "FDT 1.2"},
};

// ---- The blocks ---------------------------------------------------------------------

constexpr VarDef kIdentityVariables[] = {
    {.name = "unique_device_type_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 254, .values = kUniqueDeviceTypeCodes},
    {.name = "units_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values_custom = UnitCodeValues},
    {.name = "transfer_function_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kTransferFunctionCodes},
    {.name = "alarm_selection_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kAlarmSelectionCodes},
    {.name = "write_protect_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kWriteProtectCodes},
    {.name = "company_identification_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kCompanyIdentificationCodes},
    {.name = "burst_mode_control_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kBurstModeControlCodes},
    {.name = "physical_signaling_codes", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 6, .values = kPhysicalSignalingCodes},
    {.name = "flag_assignment", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 4, .values = kFlagAssignments},
    {.name = "operating_mode_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kOperatingModeCodes},
    {.name = "analog_output_numbers_code", .classes = {{12}},
     .type = Type::Enum, .size = 1,
     .maxCode = 4, .values = kAnalogOutputNumbersCodes},
    {.name = "float_dummy", .classes = {{4}},
     .type = Type::Float},
    {.name = "response_code", .classes = {{7, 10}},
     .help = "Command Specific Response Code- Data that is returned in the Field Device response, that indicates the relative success of the Command sent in the Host request. This information may relate to the Data of the Host request or to the command itself.",
     .type = Type::Enum, .size = 1,
     .maxCode = 0, .values = kResponseCodes},
    {.name = "comm_status", .classes = {{7, 9, 10}},
     .help = "Communications Error Summary- The Field Device has detected the following error condition while attempting to receive the Host request. Therefore the Command was not accepted, and the Host request caused no change to occur in the Field Device.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 64, .bits = kCommStatusBits},
    {.name = "device_status", .classes = {{7, 9, 10}}, .handling = Handling::Read,
     .label = "Device status|de|Gerätestatus",
     .help = "Field Device Status- Data indicating that the Field Device has detected condition(s) in the Field Device relating to: its hardware / the validity of a variable / its operating status / an internal process.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 128, .bits = kDeviceStatusBits, .postRead = {"header_status_update"}},
    {.name = "manufacturer_id", .classes = {{7}}, .handling = Handling::Read,
     .label = "Manufacturer|fr|Fabricant|de|Hersteller|kt|me-ka-",
     .help = "Manufacturer Identification Code- References a specific manufacturer, which is usually a company name, that is responsible for the manufacture of this Field Device.",
     .type = Type::Enum, .size = 1,
     .maxCode = 96, .values = kManufacturerIds},
    {.name = "device_type", .classes = {{7}}, .handling = Handling::Read,
     .label = "Model|fr|Type d'instrument|de|Gerätetyp|kt|moderu",
     .help = "Model- References the type of Field Device, usually an advertised model number, that is unique to a single manufacturer.",
     .type = Type::Enum, .size = 1,
     .maxCode = 101, .values = kDeviceTypes},
    {.name = "request_preambles", .classes = {{7}}, .handling = Handling::Read,
     .label = "Num req preams|fr|Nbr préamb requis|de|Anz.ben.Einleit.|kt|puriannburusuu",
     .help = "Number of Request Preambles- Number of Preambles required from the Host request by the Field Device.",
     .type = Type::Unsigned, .size = 1,
     .min = 2, .max = 20},
    {.name = "universal_revision", .classes = {{7}}, .handling = Handling::Read,
     .label = "Universal rev|fr|Indice universel|de|Universal Rev.|kt|yuniba-saru rebizyonn",
     .help = "Universal Revision- Revision of the Universal Device Description, that the Field Device conforms to.",
     .type = Type::Unsigned, .size = 1,
     .max = 253},
    {.name = "transmitter_revision", .classes = {{7}}, .handling = Handling::Read,
     .label = "Fld dev rev|fr|Indice instrument|de|Feldgeräte Rev.|kt|fwi-rudodebaisu rebizyonn",
     .help = "Field Device Revision- Revision of the Field Device Specific Device Description, that the Field Device conforms to.",
     .type = Type::Unsigned, .size = 1,
     .max = 253},
    {.name = "software_revision", .classes = {{8}}, .handling = Handling::Read,
     .label = "Software rev|fr|Indice logiciel|de|Software Rev.|kt|sohutowhea rebizyonn",
     .help = "Field Device Software Revision- This revision corresponds to the software or firmware, that is embedded in the Field Device.",
     .type = Type::Unsigned, .size = 1,
     .max = 253},
    {.name = "hardware_revision", .classes = {{8}}, .handling = Handling::Read,
     .label = "Hardware rev|fr|Indice matériel|de|Hardware Rev.|kt|ha-dowhea rebizyonn",
     .help = "Hardware Revision- Revision that corresponds to the electronics hardware of the Field Device.",
     .type = Type::Unsigned, .size = 1},
    {.name = "physical_signaling_code", .classes = {{8}}, .handling = Handling::Read,
     .label = "Physicl signl code|fr|Code signal phys|de|Code phys.Sign.|kt|fwizikaru sigunaru ko-do",
     .help = "Physical Signaling Code- The Physical Signaling Code describes the type of Physical Layer that has been implemented in the hardware that is responsible for the HART Communication port.",
     .type = Type::Enum, .size = 1,
     .maxCode = 2, .values = kPhysicalSignalingCodeValues},
    {.name = "device_flags", .classes = {{7}}, .handling = Handling::Read,
     .label = "Dev flags|fr|Fanions instrument|de|Gerätekennzeichen|kt|debaisu sirusi",
     .help = "Field Device Flags- Describes special features of the Field Device that affect the Data Link Layer.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 4, .bits = kDeviceFlagBits},
    {.name = "device_id", .classes = {{7}}, .handling = Handling::Read,
     .label = "Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e.",
     .help = "Field Device Identification- Uniquely identifies the Field Device when combined with the Manufacturer Identification and Device Type. Therefore, this variable cannot be modified by the Host user.",
     .type = Type::Unsigned, .size = 3},
    {.name = "polling_address", .classes = {{7}}, .handling = Handling::Write,
     .label = "Poll addr|fr|Adresse|de|Aufrufadresse|kt|po-ru adoresu",
     .help = "Polling Address- Address used by the Host to identify a Field Device, and changeable by the User to control: the Multidrop Mode for Analog Output 1), and the Analog Output Fixed Mode of Analog Output 1).",
     .type = Type::Unsigned, .size = 1,
     .max = 15},
    {.name = "tag", .classes = {{8}},
     .label = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu",
     .help = "Tag- Text that is associated with the Field Device installation. This text can be used by the user in any way. A recommended use is as a unique label to a plant that correlates to a Field Device label: a plant drawing, or on a Control System. This variable is also used as a type of data link layer address handle.",
     .type = Type::PackedAscii, .size = 8},
    {.name = "message", .classes = {{8}},
     .label = "Message|fr|Message|de|Nachricht|kt|meltuse-zi",
     .help = "Message- Text that is associated with the Field Device. This text can be used by the user in any way. There is no recommended use.",
     .type = Type::PackedAscii, .size = 32},
    {.name = "descriptor", .classes = {{8}},
     .label = "Descriptor|fr|Descripteur|de|Beschreibung|kt|kizyutu",
     .help = "Descriptor- Text that is associated with the Field Device. This text can be used by the user in any way. There is no specific recommended use.",
     .type = Type::PackedAscii, .size = 16},
    {.name = "date", .classes = {{8}},
     .label = "Date|fr|Date|de|Datum|kt|hiduke",
     .help = "Date- Gregorian calendar date that is stored in the Field Device. This date can be used by the user in any way. There is no specific recommended use.",
     .type = Type::Date, .size = 3},
    {.name = "write_protect", .classes = {{8}}, .handling = Handling::Read,
     .label = "Write protect|fr|Protect en écrit|de|Schreibgeschützt|kt|kakikomikinnsi",
     .help = "Write Protect Mode- Indicates whether variables can be written to the Field Device, or whether commands that cause actions, to be performed in the Field Device, can or cannot occur. Depending on the Field Device, this is a mode that is controllable by the user, either via the Field Device hardware or the HART Protocol.",
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kWriteProtectValues},
    {.name = "private_label_distributor", .classes = {{8}}, .handling = Handling::Read,
     .label = "Distributor|fr|Distributeur|de|Vertreiber|kt|dhisutoribyu-ta-",
     .help = "Private Label Distributor- References the company that is responsible for the distribution of this Field Device to customers.",
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kPrivateLabelDistributors},
    {.name = "final_assembly_number", .classes = {{8}}, .handling = Handling::Read,
     .label = "Final asmbly num|fr|Numéro ens final|de|Werknummer|kt|seizoubanngou",
     .help = "Final Assembly Number- Number that is used for identification purposes, and is associated with the overall Field Device.",
     .type = Type::Unsigned, .size = 3,
     .edit = "8u", .max = 16777215},
    {.name = "xmtr_specific_status_0", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 1|fr|Groupe états 1|de|Zustandsgruppe 1|kt|sute-tasu guru-pu1",
     .help = "Field Device Specific Status Byte 1- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 128, .bits = kXmtrSpecificStatus0},
    {.name = "xmtr_specific_status_1", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 2|fr|Groupe états 2|de|Zustandsgruppe 2|kt|sute-tasu guru-pu2",
     .help = "Field Device Specific Status Byte 2- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 16, .bits = kXmtrSpecificStatus1},
    {.name = "xmtr_specific_status_2", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 3|fr|Groupe états 3|de|Zustandsgruppe 3|kt|sute-tasu guru-pu3",
     .help = "Field Device Specific Status Byte 3- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 128, .bits = kXmtrSpecificStatus2},
    {.name = "xmtr_specific_status_3", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 4|fr|Groupe états 4|de|Zustandsgruppe 4|kt|sute-tasu guru-pu4",
     .help = "Field Device Specific Status Byte 4- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 128, .bits = kXmtrSpecificStatus3},
    {.name = "xmtr_specific_status_4", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 5|fr|Groupe états 5|de|Zustandsgruppe 5|kt|sute-tasu guru-pu5",
     .help = "Field Device Specific Status Byte 5- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 4, .bits = kXmtrSpecificStatus4},
    {.name = "xmtr_specific_status_5", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 6|fr|Groupe états 6|de|Zustandsgruppe 6|kt|sute-tasu guru-pu6",
     .help = "Field Device Specific Status Byte 6- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 128, .bits = kXmtrSpecificStatus5},
    {.name = "xmtr_specific_status_6", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 15|fr|Groupe états 15|de|Zustandsgruppe 15|kt|sute-tasu guru-pu15",
     .help = "Field Device Specific Status Byte 15- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 1, .bits = kXmtrSpecificStatus6},
    {.name = "xmtr_specific_status_7", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 16|fr|Groupe états 16|de|Zustandsgruppe 16|kt|sute-tasu guru-pu16",
     .help = "Field Device Specific Status Byte 16- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 16, .bits = kXmtrSpecificStatus7},
    {.name = "xmtr_specific_status_8", .classes = {{8, 10, 9}}, .handling = Handling::Read,
     .label = "Status group 17|fr|Groupe états 17|de|Zustandsgruppe 17|kt|sute-tasu guru-pu17",
     .help = "Field Device Specific Status Byte 17- Data that has Field Device status information relating to: failures / warnings / status of process's.",
     .type = Type::BitEnum, .size = 1,
     .maxCode = 64, .bits = kXmtrSpecificStatus8},
    {.name = "response_preambles", .classes = {{7}}, .handling = Handling::Write,
     .label = "Num resp preams|fr|Nbre préamb req|de|Anz.Antw.Einl.|kt|puriannburusuu",
     .help = "Number of Response Preambles- Number of Preambles to be sent in the response message from the Field Device to the Host.",
     .type = Type::Unsigned, .size = 1},
    {.name = "burst_command_number", .classes = {{7}}, .handling = Handling::Write,
     .label = "Burst option|fr|Option rafale|de|Burst-Option|kt|ba-suto opusyonn",
     .help = "Burst Option- Selects the variable(s) that will be Bursted if Burst Mode is enabled.",
     .type = Type::Enum, .size = 1,
     .maxCode = 3, .values = kBurstCommandNumbers},
    {.name = "burst_mode_select", .classes = {{7}}, .handling = Handling::Write,
     .label = "Burst mode|fr|Mode rafale|de|Burst-Betriebsart|kt|ba-sutomo-do",
     .help = "Burst Mode Select- Selects the mode for the Burst Mode functionality. If Burst is enabled the Field Device will generate HART messages on the Link without individual requests from the Host.",
     .type = Type::Enum, .size = 1,
     .maxCode = 253, .values = kBurstModeSelectValues},
};

// Every item here is in class 12; together with IdentityVariables these are the two lists this
// file makes available to the rest of the catalogue.
constexpr VarDef kHostItemVariables[] = {
    {.name = "__DDC__PatchRev", .classes = {{12}}, .handling = Handling::Read,
     .label = "Patch Rev.",
     .type = Type::Enum, .size = 1,
     .maxCode = 0, .values = kPatchRevisions},
    {.name = "header_status", .classes = {{12}}, .handling = Handling::HeaderStatus,
     .label = "Device status|de|Gerätestatus",
     .type = Type::Enum, .size = 1,
     .maxCode = 1, .values = kHeaderStatusValues},
    {.name = "header_state", .classes = {{12}},
     .label = "Device status|de|Gerätestatus",
     .type = Type::Integer, .size = 1},
    {.name = "__DDC__LASTCOMMUNICATIONSTATUS", .classes = {{12}},
     .label = "Last Communication Status",
     .type = Type::Integer, .size = 1},
    {.name = "dummy_language", .classes = {{12}}, .handling = Handling::Read,
     .label = "|en|en|de|de|fr|fr|it|it|sp|sp",
     .type = Type::Unsigned, .size = 1},
    {.name = "__DDC__DynAvailTime", .classes = {{12}},
     .label = "Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
     .help = "timer interval for refresh of dynamic parameters|de|Zeitintervall für die Aktualisierung dynamischer Parameter",
     .type = Type::Enum, .size = 1,
     .maxCode = 60, .values = kDynamicRefreshTimes},
    {.name = "__DDC__StaticAvailTime", .classes = {{12}},
     .label = "Static Parameter Refresh|de|Aktualisierung statischer Parameter",
     .help = "timer interval for refresh of static parameters|de|Zeitintervall für die Aktualisierung statischer Parameter",
     .type = Type::Enum, .size = 2,
     .maxCode = 3600, .values = kStaticRefreshTimes},
    {.name = "__DDC__RefreshOnConnect", .classes = {{12}},
     .label = "Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
     .help = "Sets the behavior for the connect.\r\nIf refresh is switched off, data that was loaded from the device in a previous session is not loaded from the device again. Update of the data is then dependend only from the refresh intervalls.\r\nIf refresh is switched on, all data will be loaded from the device.|de|Legt das Verhalten während eines Verbindungsaufbaus fest.\r\nWird die Aktualisierung ausgeschaltet, werden die zuletzt gelesenen Daten weiter verwendet. Die Aktualiserung der Daten ist dann abhängig von der Einstellung der Aktualisierungsintervalle.\r\nWird die Aktualisierung eingeschaltet, werden alle benötigten Daten direkt vom Gerät neu geladen.",
     .type = Type::Enum, .size = 1,
     .maxCode = 1, .values = kRefreshOnConnectValues},
    {.name = "__DDC__InterfaceVersion", .classes = {{12}},
     .label = "Interface Version",
     .type = Type::Enum, .size = 1,
     .maxCode = 252, .values = kInterfaceVersions},
};
}  // namespace
// The constexpr array converts to a span over all of its entries; since the array has static
// storage, the span stays valid for the life of the program.
std::span<const VarDef> IdentityVariables() { return kIdentityVariables; }
// Same as IdentityVariables, but over the host-side items, giving nine entries.
std::span<const VarDef> HostItemVariables() { return kHostItemVariables; }
}  // namespace dd::vars
