// The methods, in registration and dispatch order, with their attributes and the locals
// of their bodies.
#include "methods/bodies.h"
#include "methods/methods.h"

namespace dd {
namespace {

using namespace methods;

// Locals in the order the host receives them.
constexpr LocalDef kLoopTestLocals[] = {
    Buffer("status", 3),        Integer("choice"),          IdArray("var_id", 1),   Integer("use_abort_method"),
    Buffer("disp_string1", 60), Buffer("disp_string2", 60), Integer("slen1", 60),   Integer("slen2", 60),
};
// Bodies find locals by name and kind, so renaming an entry or changing its kind makes the lookup
// throw E_UNEXPECTED.
constexpr LocalDef kDacTrimLocals[] = {
    Integer("retry"),           Buffer("status", 3),        IdArray("var_ids", 2), Buffer("disp_string1", 60),
    Buffer("disp_string2", 60), Integer("slen1", 60),       Integer("slen2", 60),
};
// There is no disp_string2 buffer here, so only prompts that use disp_string1 fit this body.
constexpr LocalDef kLeaveLocals[] = {
    Buffer("status", 3), IdArray("var_id", 1), Buffer("disp_string1", 60), Integer("slen1", 60),
};
// Only the prompt buffer and its length: enough for Acknowledge and Delay, but not for Send, which
// needs a status buffer.
constexpr LocalDef kReturnLocals[] = {Buffer("disp_string1", 60), Integer("slen1", 60)};
// The buffer holds 126 characters; the length handed over is 125.
constexpr LocalDef kWarningLocals[] = {Buffer("disp_string1", 126), Integer("slen1", 125)};
// The status buffer of command 38.
constexpr LocalDef kStatusOnly[] = {Buffer("status", 3)};

// Each entry gives the name that MethodKind::Find matches, a label, help text, class code, body
// and locals. The set_option_ entries share SetOption, which chooses its flag by the method name,
// so those names must stay as written. The labels carry several languages separated by |xx| tags.
constexpr MethodDef kTable[] = {
    {"loop_test",
     "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto",
     "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value.|fr|Test de boucle- Permet à l'utilisateur de donner manuellement à la sortie analogique une valeur constante.|de|Meßkreistest- ermöglicht es, den Analogausgang auf einen gewünschten festen Wert einzustellen.|kt|ru-putesuto - anarogusyuturyokuwo yu-za-gasenntakusita ataide koteisyuturyokusimasu",
     kNoClass,
     LoopTest,
     kLoopTestLocals},
    {"dac_trim",
     "D/A trim|fr|Ajustage CNA|de|D/A Abgleich|kt|.b.D/A .e.torimu",
     "Digital to Analog Trim- Allows the calibration of a selected Analog Output with an external reference at the operating endpoints of the Analog Output.|fr|Ajustage de sortie analogique- Permet l'étalonnage d'une sortie analogique sélectionnée par rapport à une référence externe aux limites de la plage de fonctionnement de la sortie analogique.|de|Digital zu Analog Abgleich- ermöglicht die Einstellung eines gewählten Analogausgangs mit einem Referenznormal an den Endpunkten des analogen Ausgangs.|kt|.b.D/A .e.torimu (dezitaru/anarogu torimu) - opere-thinngu enndopoinntonitaisuru anarogusyuturyokuto gaibusizikeitono kyaribure-syonnwo okonaimasu.",
     kNoClass,
     DacTrim,
     kDacTrimLocals},
    {"leave_fixed_current_mode",
     "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
     "Leaving Fixed Current Mode- Takes the Analog Output out of a mode where the output was a constant value, and returns the output to a mode where the output the tracks the input.|fr|Sortie du mode courant constant- Fait sortir la sortie analogique sélectionnée du mode courant constant pour la ramener dans un mode où elle suit les variations du signal d'entrée.|de|Fest-Stromausgang beenden- Der analoge Ausgang war auf einen bestimmten Ausgangswert fest eingestellt. Es erfolgt die Rückkehr zu der Betriebsart, bei der der Ausgang wieder dem Eingangswert folgt.",
     kNoClass,
     LeaveFixedCurrentMode,
     kLeaveLocals},
    {"return_to_normal",
     "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu",
     "",
     kNoClass,
     ReturnToNormal,
     kReturnLocals},
    {"warning_message",
     "Set loop to manual|fr|Mettre bcle en man|de|Kreis a.Hand nehm.|kt|ru-puwo manyuarunisimasu",
     "",
     kNoClass,
     WarningMessage,
     kWarningLocals},
    {"set_local_code", "set local code", "", 8, SetLocalCode},
    {"unlock_prevent_reset", "unlock prevent reset", "", 4, UnlockPreventReset},
    {"unlock_prevent_tot", "unlock prevent tot", "", 4, UnlockPreventTot},
    {"set_option_nobatch", "set_option_nobatch", "", 4, SetOption},
    {"set_option_nodenscon", "set_option_nodenscon", "", 4, SetOption},
    {"set_option_notestpoint", "set_option_notestpoint", "", 4, SetOption},
    {"set_option_novol", "set_option_novol", "", 4, SetOption},
    {"set_option_nostdvol", "set_option_nostdvol", "", 4, SetOption},
    {"set_option_nosolid", "set_option_nosolid", "", 4, SetOption},
    {"set_option_notot1", "set_option_notot1", "", 4, SetOption},
    {"set_option_notot2", "set_option_notot2", "", 4, SetOption},
    {"set_option_iout1_used", "set_option_iout1_used", "", 4, SetOption},
    {"set_option_iout2_used", "set_option_iout2_used", "", 4, SetOption},
    {"set_option_err_common", "set_option_err_common", "", 4, SetOptionErrCommon},
    {"set_option_err_parameter", "set_option_err_parameter", "", 4, SetOptionErrParameter},
    {"set_option_err_totalizer", "set_option_err_totalizer", "", 4, SetOptionErrTotalizer},
    {"reset_option_err", "reset_option_err", "", 4, ResetOptionErr},
    {"__DDC__ResetCCFMethod",
     "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
     "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually.|de|Zurücksetzen des Konfigurationsmerkers (Configuration Changed Flag). Es muss vom Anwender manuell zurückgesetzt werden.",
     9,
     ResetConfigurationChangedFlag,
     kStatusOnly},
    {"header_status_update", "Updates header Status", "", 0, HeaderStatusUpdate},};

// Adding or removing an entry means changing this count too.
static_assert(std::size(kTable) == 24);

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const MethodDef> MethodTable() { return kTable; }

void MethodKind::Fill(const ItemCall&, const MethodDef& def, IDDMethod* obj) {
    IDDMethod* method = Used(ComPtr<IDDMethod>::Share(obj), "method");
    // The label is always set; help is set only when the text is non-empty.
    Check(method->put_Label(Bstr(def.label).get()), "Method.Label");
    if (!def.help.empty()) Check(method->put_Help(Bstr(def.help).get()), "Method.Help");
    // kNoClass leaves the method's class set as it was.
    if (def.class_code == kNoClass) return;
    ComPtr<IDDMethodClassSet> classes;
    Check(method->get_Classes(classes.Put()), "Method.Classes");
    // Codes 0 through 10 are cleared first, so one class stays set afterward; for example,
    // set_local_code (8) ends with only class 8 true.
    for (int32 code = 0; code <= 10; ++code) Check(Used(classes, "class set")->SetClass(code, VARIANT_FALSE), "SetClass");
    Check(classes->SetClass(def.class_code, VARIANT_TRUE), "SetClass");
}

}  // namespace dd
