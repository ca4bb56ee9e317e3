// The 25 commands, in registration and dispatch order, and the response codes they carry.
#include <array>
#include <string_view>

#include "commands/commands.h"
#include "core/item_def.h"

namespace dd {
namespace {

// ---- response codes ---------------------------------------------------------------------
// Written once; each command names those it carries. The same value means different things
// in different commands (2, 6, 8, 9, 11).

constexpr std::string_view kInvalidSelectionText =
    "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu";

// The first number of each code is the value that CodesAscendFromZero orders. The second is the
// type that Fill writes through put_Type. The text alternates between segments and the tags fr, de
// and kt, separated by '|'.
constexpr ResponseCodeDef kNoSpecificError{
    0, 0, "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"};
// kInvalidSelection and kInvalidSelectionMode share value 2 and their text, and differ only in
// type, 3 against 4. Command 144 carries the second one; commands 6, 35, 108, 109 and 145 carry
// the first.
constexpr ResponseCodeDef kInvalidSelection{2, 3, kInvalidSelectionText};
constexpr ResponseCodeDef kInvalidSelectionMode{2, 4, kInvalidSelectionText};
constexpr ResponseCodeDef kValueTooHigh{
    3, 3, "Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"};
constexpr ResponseCodeDef kValueTooLow{
    4, 3, "Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"};
constexpr ResponseCodeDef kTooFewDataBytes{
    5, 6,
    "Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes empfang"
    "|kt|tadasiku tuusinnsaremasenndesita"};
// kDeviceSpecificError and kInvalidValueSelection both have value 6. No list holds both, because
// values within a list must strictly ascend.
constexpr ResponseCodeDef kDeviceSpecificError{
    6, 6,
    "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"};
// This code is type 3 where kDeviceSpecificError is type 6, and its text has no tagged segments.
// Only command 145 carries it, in the place where other lists carry kDeviceSpecificError.
constexpr ResponseCodeDef kInvalidValueSelection{6, 3, "INVALID VALUE SELECTION"};
constexpr ResponseCodeDef kWriteProtected{
    7, 4, "In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|kakikomikinnsi mo-do"};
// Three codes share value 8: kUpdateFail is carried by command 2, kSetToNearest by command 34, and
// kUpdateInProgress by command 48.
constexpr ResponseCodeDef kUpdateFail{
    8, 2, "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"};
constexpr ResponseCodeDef kSetToNearest{
    8, 1,
    "Set to nearest possible value|fr|Prend la plus proche val possible|de|Auf nächstmögl.Wert gesetzt"
    "|kt|tikai ataini seltutosimasu"};
constexpr ResponseCodeDef kUpdateInProgress{
    8, 2, "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu"};
// Value 9 means kLowerRangeTooHigh (type 3) for command 35 and kNotInFixedCurrentMode (type 4) for
// commands 45 and 46.
constexpr ResponseCodeDef kLowerRangeTooHigh{
    9, 3,
    "Lower range value too high|fr|Val basse éch trop haute|de|Meßanfang zu hoch"
    "|kt|.b.Lower .e.rennzino ataiga takasugimasu"};
constexpr ResponseCodeDef kNotInFixedCurrentMode{
    9, 4,
    "Not in fixed current mode|fr|Pas en mode courant constant|de|Stromausg.ni.auf Festwert"
    "|kt|kotei dennryuumo-doni naltuteimasenn"};
constexpr ResponseCodeDef kLowerRangeTooLow{
    10, 3,
    "Lower range value too low|fr|Val basse éch trop basse|de|Meßanfang zu niedrig"
    "|kt|.b.Lower .e.rennzino ataiga hikusugimasu"};
// Value 11 means kUpperRangeTooHigh (type 3) for command 35 and kMultidrop (type 4) for commands
// 40, 45 and 46.
constexpr ResponseCodeDef kUpperRangeTooHigh{
    11, 3,
    "Upper range value too high|fr|Valeur haute éch trop haute|de|Meßende zu hoch"
    "|kt|.b.Upper .e.rennzino ataiga takasugimasu"};
constexpr ResponseCodeDef kMultidrop{
    11, 4, "In multidrop mode|fr|En mode multipoint|de|Multikommunikat.|kt|marutidoroltupu mo-doni naltuteimasu"};
constexpr ResponseCodeDef kUpperRangeTooLow{
    12, 3,
    "Upper range value too low|fr|Valeur haute éch trop basse|de|Meßende zu niedrig"
    "|kt|.b.Upper .e.rennzino ataiga hikusugimasu"};
constexpr ResponseCodeDef kRangeOutOfLimits{
    13, 3,
    "Lower range value and upper range value out of limits|fr|Valeurs haute et basse éch hors limites"
    "|de|Meßanfang und -ende außerhalb Meßgrenzen"
    "|kt|.b.Lower .e.rennzino ataito .b.Upper .e.rennzino ataiga rimiltutowo koeteimasu"};
constexpr ResponseCodeDef kSpanTooSmall{
    14, 1, "Span too small|fr|Etendue de mesure réglée trop petite|de|Meßsp.zu klein|kt|supannwo hirogetekudasai"};
// kAccessRestricted has the highest value, so it sits last in every list that carries it; commands
// 144 and 145 carry it nowhere.
constexpr ResponseCodeDef kAccessRestricted{
    16, 4, "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"};

using Codes = const ResponseCodeDef* const[];

// Each list must open with value 0 and strictly ascend. kReadCodes, with values 0, 6, 16, serves
// commands 0, 12, 13, 15, 16 and 42.
constexpr Codes kReadCodes = {&kNoSpecificError, &kDeviceSpecificError, &kAccessRestricted};
constexpr Codes kCommand2Codes = {&kNoSpecificError, &kDeviceSpecificError, &kUpdateFail, &kAccessRestricted};
// Shared by commands 6, 108 and 109, with values 0, 2, 5, 6, 7, 16.
constexpr Codes kSelectionWriteCodes = {&kNoSpecificError, &kInvalidSelection, &kTooFewDataBytes,
                                        &kDeviceSpecificError, &kWriteProtected, &kAccessRestricted};
constexpr Codes kCommand11Codes = {&kNoSpecificError, &kTooFewDataBytes, &kDeviceSpecificError, &kAccessRestricted};
// Shared by commands 17, 18, 19 and 49.
constexpr Codes kWriteCodes = {&kNoSpecificError, &kTooFewDataBytes, &kDeviceSpecificError, &kWriteProtected,
                               &kAccessRestricted};
constexpr Codes kCommand34Codes = {&kNoSpecificError, &kValueTooHigh,   &kValueTooLow,       &kTooFewDataBytes,
                                   &kDeviceSpecificError, &kWriteProtected, &kSetToNearest, &kAccessRestricted};
// Command 35's twelve codes, with values 0, 2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16.
constexpr Codes kCommand35Codes = {&kNoSpecificError,   &kInvalidSelection,  &kTooFewDataBytes,  &kDeviceSpecificError,
                                   &kWriteProtected,    &kLowerRangeTooHigh, &kLowerRangeTooLow, &kUpperRangeTooHigh,
                                   &kUpperRangeTooLow,  &kRangeOutOfLimits,  &kSpanTooSmall,     &kAccessRestricted};
constexpr Codes kCommand38Codes = {&kNoSpecificError, &kDeviceSpecificError, &kWriteProtected, &kAccessRestricted};
constexpr Codes kCommand40Codes = {&kNoSpecificError,     &kValueTooHigh,   &kValueTooLow, &kTooFewDataBytes,
                                   &kDeviceSpecificError, &kWriteProtected, &kMultidrop,   &kAccessRestricted};
// Shared by commands 45 and 46, with values 0, 3, 4, 5, 6, 7, 9, 11, 16.
constexpr Codes kTrimCodes = {&kNoSpecificError, &kValueTooHigh,          &kValueTooLow,
                              &kTooFewDataBytes, &kDeviceSpecificError,   &kWriteProtected,
                              &kNotInFixedCurrentMode, &kMultidrop, &kAccessRestricted};
constexpr Codes kCommand48Codes = {&kNoSpecificError, &kDeviceSpecificError, &kUpdateInProgress, &kAccessRestricted};
// Used only by command 59.
constexpr Codes kLimitedWriteCodes = {&kNoSpecificError,     &kValueTooHigh,   &kValueTooLow,     &kTooFewDataBytes,
                                      &kDeviceSpecificError, &kWriteProtected, &kAccessRestricted};
constexpr Codes kCommand144Codes = {&kNoSpecificError, &kInvalidSelectionMode, &kTooFewDataBytes};
// The values run 0, 2, 3, 4, 5, 6, 7, so kInvalidValueSelection takes value 6's place here.
constexpr Codes kCommand145Codes = {&kNoSpecificError, &kInvalidSelection,      &kValueTooHigh,  &kValueTooLow,
                                    &kTooFewDataBytes, &kInvalidValueSelection, &kWriteProtected};

// ---- fields -----------------------------------------------------------------------------

constexpr FieldDef Var(std::string_view name) { return {.form = FieldDef::Form::Variable, .name = name}; }
// A mask picks the bits of a byte that two fields share, as hardware_revision and
// physical_signaling_code do in kIdentity.
constexpr FieldDef Masked(std::string_view name, std::int32_t mask) {
    return {.form = FieldDef::Form::Variable, .name = name, .mask = mask};
}
// A Constant field carries no name. The builder turns it into a constant item holding 254.
constexpr FieldDef Constant254() { return {.form = FieldDef::Form::Constant}; }
// dynamic_variables[1].MEMBER, its messages at line/column of `file`.
constexpr FieldDef Dynamic(std::string_view member, std::string_view file, int line, int column) {
    // The at position is only where messages about the field point; the field's name is the member
    // of dynamic_variables[1].
    return {.form = FieldDef::Form::DynamicMember, .name = member, .at = {file, line, column}};
}
// ARRAY[variable_array_index], its message at line/column of the device's source.
constexpr FieldDef Selected(std::string_view array, int line, int column) {
    // Messages always point into kDeviceSource; only the line and column vary.
    return {.form = FieldDef::Form::ArrayElement, .name = array, .at = {kDeviceSource, line, column}};
}
constexpr FieldDef Info(FieldDef f) {
    // Info sets only the info flag. InfoIndex sets both flags. The builder writes IsInfo and
    // IsIndex only when the flag is true.
    f.info = true;
    return f;
}
constexpr FieldDef InfoIndex(FieldDef f) {
    f.info = true;
    f.index = true;
    return f;
}

// U and C name the two sources that Dynamic positions point into. Only command 2's reply uses U;
// the other dynamic fields use C.
constexpr std::string_view U = kUniversalSource;
constexpr std::string_view C = kCommonSource;

// The identity reply of commands 0 and 11.
constexpr FieldDef kIdentity[] = {
    Constant254(),
    Var("manufacturer_id"),
    Var("device_type"),
    Var("request_preambles"),
    Var("universal_revision"),
    Var("transmitter_revision"),
    Var("software_revision"),
    Masked("hardware_revision", 0xF8),       // bits 7..3 of one byte
    Masked("physical_signaling_code", 0x07), // bits 2..0 of the same byte
    Var("device_flags"),
    Var("device_id"),
};

constexpr FieldDef kCommand2Reply[] = {Dynamic("ANALOG_VALUE", U, 694, 94), Dynamic("PERCENT_RANGE", U, 694, 131)};
constexpr FieldDef kPollingAddress[] = {Var("polling_address")};
constexpr FieldDef kTag[] = {Var("tag")};
constexpr FieldDef kMessage[] = {Var("message")};
constexpr FieldDef kTagDescriptorDate[] = {Var("tag"), Var("descriptor"), Var("date")};
// float_dummy appears twice, so both range value items refer to the same variable.
constexpr FieldDef kOutputInfo[] = {
    Var("failsafe_mode_1"),  // alarm selection
    Var("transfer_function"),
    Var("units_code"),       // range units
    Var("float_dummy"),      // upper range value
    Var("float_dummy"),      // lower range value
    Var("timeconst1"),       // damping
    Var("write_protect"),
    Var("private_label_distributor"),
};
constexpr FieldDef kFinalAssemblyNumber[] = {Var("final_assembly_number")};
constexpr FieldDef kCommand34Request[] = {Dynamic("DAMPING_VALUE", C, 130, 48)};
constexpr FieldDef kCommand34Reply[] = {Dynamic("DAMPING_VALUE", C, 135, 78)};
// RANGE_UNITS is flagged info in both command 35's request and its reply; the two range values are
// not.
constexpr FieldDef kCommand35Request[] = {
    Info(Dynamic("RANGE_UNITS", C, 162, 48)),
    Dynamic("UPPER_RANGE_VALUE", C, 162, 90),
    Dynamic("LOWER_RANGE_VALUE", C, 162, 132),
};
constexpr FieldDef kCommand35Reply[] = {
    Info(Dynamic("RANGE_UNITS", C, 168, 48)),
    Dynamic("UPPER_RANGE_VALUE", C, 168, 90),
    Dynamic("LOWER_RANGE_VALUE", C, 168, 132),
};
constexpr FieldDef kCommand40Request[] = {Dynamic("ANALOG_VALUE", C, 331, 48)};
constexpr FieldDef kCommand40Reply[] = {Dynamic("ANALOG_VALUE", C, 335, 78)};
constexpr FieldDef kCommand45Request[] = {Dynamic("ANALOG_VALUE", C, 470, 48)};
constexpr FieldDef kCommand45Reply[] = {Dynamic("ANALOG_VALUE", C, 475, 78)};
constexpr FieldDef kCommand46Request[] = {Dynamic("ANALOG_VALUE", C, 503, 48)};
constexpr FieldDef kCommand46Reply[] = {Dynamic("ANALOG_VALUE", C, 508, 78)};
// Nine status variables, numbered 0 to 8, fill command 48's reply in that order.
constexpr FieldDef kAdditionalStatus[] = {
    Var("xmtr_specific_status_0"), Var("xmtr_specific_status_1"), Var("xmtr_specific_status_2"),
    Var("xmtr_specific_status_3"), Var("xmtr_specific_status_4"), Var("xmtr_specific_status_5"),
    Var("xmtr_specific_status_6"), Var("xmtr_specific_status_7"), Var("xmtr_specific_status_8"),
};
constexpr FieldDef kCommand49Request[] = {Dynamic("SENSOR_SERIAL_NUMBER", C, 1215, 48)};
constexpr FieldDef kCommand49Reply[] = {Dynamic("SENSOR_SERIAL_NUMBER", C, 1220, 78)};
constexpr FieldDef kResponsePreambles[] = {Var("response_preambles")};
constexpr FieldDef kBurstCommandNumber[] = {Var("burst_command_number")};
constexpr FieldDef kBurstModeSelect[] = {Var("burst_mode_select")};

// The index selects the element of variable_array and unit_array; only the request's
// index item carries the qualifiers.
constexpr FieldDef kCommand144Request[] = {InfoIndex(Var("variable_array_index"))};
// The reply echoes the index without qualifiers, then gives the unit_array and variable_array
// elements that this index selects.
constexpr FieldDef kCommand144Reply[] = {
    Var("variable_array_index"),
    Selected("unit_array", 409, 17),
    Selected("variable_array", 410, 21),
};
constexpr FieldDef kCommand145Request[] = {
    InfoIndex(Var("variable_array_index")),
    Selected("unit_array", 430, 17),
    Selected("variable_array", 431, 21),
};
constexpr FieldDef kCommand145Reply[] = {
    Var("variable_array_index"),
    Selected("unit_array", 438, 17),
    Selected("variable_array", 439, 21),
};

// An empty span for commands without request or reply fields. Commands 38 and 42 therefore reply
// with only the two status bytes.
constexpr std::span<const FieldDef> kNone = {};

using enum Operation;

// Each row holds name, number, operation, request fields, reply fields and codes. The row order is
// the registration and dispatch order. Command 11 is a Command operation whose tag request is
// answered with the identity reply of command 0.
constexpr CommandDef kTable[] = {
    {"read_unique_identifier", 0, Read, kNone, kIdentity, kReadCodes},
    {"read_pv_current_and_percent_range", 2, Read, kNone, kCommand2Reply, kCommand2Codes},
    {"write_polling_address", 6, Write, kPollingAddress, kPollingAddress, kSelectionWriteCodes},
    {"read_unique_identifier_with_tag", 11, Command, kTag, kIdentity, kCommand11Codes},
    {"read_message", 12, Read, kNone, kMessage, kReadCodes},
    {"read_tag_descriptor_date", 13, Read, kNone, kTagDescriptorDate, kReadCodes},
    {"read_pv_output_info", 15, Read, kNone, kOutputInfo, kReadCodes},
    {"read_final_assembly_number", 16, Read, kNone, kFinalAssemblyNumber, kReadCodes},
    {"write_message", 17, Write, kMessage, kMessage, kWriteCodes},
    {"write_tag_descriptor_date", 18, Write, kTagDescriptorDate, kTagDescriptorDate, kWriteCodes},
    {"write_final_assembly_number", 19, Write, kFinalAssemblyNumber, kFinalAssemblyNumber, kWriteCodes},
    {"write_pv_damping_value", 34, Write, kCommand34Request, kCommand34Reply, kCommand34Codes},
    {"write_pv_range_values", 35, Write, kCommand35Request, kCommand35Reply, kCommand35Codes},
    {"reset_configuration_change_flag", 38, Command, kNone, kNone, kCommand38Codes},
    {"enter_exit_fixed_pv_current_mode", 40, Command, kCommand40Request, kCommand40Reply, kCommand40Codes},
    {"perform_master_reset", 42, Command, kNone, kNone, kReadCodes},
    {"trim_pv_current_dac_zero", 45, Command, kCommand45Request, kCommand45Reply, kTrimCodes},
    {"trim_pv_current_dac_gain", 46, Command, kCommand46Request, kCommand46Reply, kTrimCodes},
    {"read_additional_transmitter_status", 48, Read, kNone, kAdditionalStatus, kCommand48Codes},
    {"write_pv_sensor_serial_number", 49, Write, kCommand49Request, kCommand49Reply, kWriteCodes},
    {"write_number_of_response_preambles", 59, Write, kResponsePreambles, kResponsePreambles, kLimitedWriteCodes},
    {"write_burst_command_number", 108, Write, kBurstCommandNumber, kBurstCommandNumber, kSelectionWriteCodes},
    {"burst_mode_control", 109, Write, kBurstModeSelect, kBurstModeSelect, kSelectionWriteCodes},
    {"read_member_of_variable_array", 144, Read, kCommand144Request, kCommand144Reply, kCommand144Codes},
    {"write_member_of_variable_array", 145, Write, kCommand145Request, kCommand145Reply, kCommand145Codes},
};

// ---- checks of the table ----------------------------------------------------------------

constexpr bool CodesAscendFromZero() {
    // An empty list fails the check, a list whose first value is not 0 fails, and so does any
    // value not greater than the one before it. For example, kCommand2Codes with values 0, 6, 8,
    // 16 passes.
    for (const auto& c : kTable) {
        if (c.codes.empty() || c.codes.front()->value != 0) return false;
        for (std::size_t i = 1; i < c.codes.size(); ++i) {
            if (c.codes[i - 1]->value >= c.codes[i]->value) return false;
        }
    }
    return true;
}

// Compares every pair of rows at compile time; 25 rows make 300 pairs. A repeat of either a name
// or a number fails the check.
constexpr bool NamesAndNumbersUnique() {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        for (std::size_t j = i + 1; j < std::size(kTable); ++j) {
            if (kTable[i].name == kTable[j].name || kTable[i].number == kTable[j].number) return false;
        }
    }
    return true;
}

// The row count is fixed at 25, so adding or removing a command fails the build until this number
// changes.
static_assert(std::size(kTable) == 25);
static_assert(CodesAscendFromZero(), "every command carries code 0 and lists its codes in ascending value");
static_assert(NamesAndNumbersUnique());

}  // namespace

// Table returns the static array as a span that stays valid for the program's whole run.
std::span<const CommandDef> CommandKind::Table() { return kTable; }

// Find looks the name up in the same table through FindByName.
const CommandDef* CommandKind::Find(std::string_view name) { return FindByName(Table(), name); }

}  // namespace dd
