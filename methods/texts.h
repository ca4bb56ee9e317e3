/*
 * Holds the prompts that the loop-test, D/A trim and abort bodies pass to the host; each string is
 * the default text followed by translations, each introduced by a language tag between '|'
 * characters.
 */
#pragma once
// The prompt texts of the output and trim methods, as multilingual strings.
#include <string_view>

namespace dd::methods::text {

// Acknowledged first by LoopTest and DacTrim, before either installs return_to_normal as its abort
// method.
inline constexpr std::string_view kWarn =
    "WARN-Loop should be removed from automatic control|fr|ATTENTION- Sortir la boucle du mode automatique|de|WARNUNG-Automat. Steuerg. sollte abgeschaltet werd|kt|.b.WARN .e.ru-puno o-tokonntoro-ruwo kaizyositekudasai";
inline constexpr std::string_view kChoose =
    "Choose analog output level|fr|Choisir le niveau de sortie analogique|de|Wert Analogausgang wählen|kt|anarogusyuturyoku reberuwo senntakusitekudasai";
// Items are split by ';' and LoopTest acts on the chosen index: 0 and 1 assign 4 and 20, 2 asks
// for a value, 3 (End) aborts; every language keeps the same four items in this order.
inline constexpr std::string_view kLevels =
    "4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin|de|4mA;20mA;Anderer Wert;Ende|kt|4.b.mA;20mA;.e.sonota;syuuryou";
inline constexpr std::string_view kOutput =
    "Output|fr|Sortie|de|Ausgang|kt|syuturyoku";
// Shown for two seconds before LoopTest aborts on a response code other than 0, 3 or 4.
inline constexpr std::string_view kError =
    "Aborting method due to last error|fr|Abandon dû à la dernière erreur|de|Abbruch Vorgang wg. letzt. Fehler|kt|era-niyori tyuusisimasita";
// %0 is filled from the id in var_id, the analog value that command 40 has just accepted.
inline constexpr std::string_view kFixed =
    "Fld dev output is fixed at %0 mA|fr|La sortie de l'instrument est fixée à %0 mA|de|Ausgang Feldgerät fest auf %0 mA|kt|fwi-rudodebaisuno syuturyokuwo %0 .b.mA.e.ni koteisiteimasu";
inline constexpr std::string_view kConnect =
    "Connect reference meter|fr|Relier indicateur de réf|de|Referenzanzeige anschl.|kt|kizyunnno sokuteikini setuzokusimasu";
inline constexpr std::string_view kSet4 =
    "Setting fld dev output to 4mA|fr|Réglage de la sortie de l'instrument à 4mA|de|Setzen Ausg.Feldgerät auf 4mA|kt|fwi-rudodebaisuno syuturyokuwo 4.b.mA.e.nisimasu";
inline constexpr std::string_view kSet20 =
    "Setting fld dev output to 20mA|fr|Réglage de la sortie de l'instrument à 20 mA|de|Setzen Ausg.Feldgerät auf 20mA|kt|fwi-rudodebaisuno syuturyokuwo 20.b.mA.e.nisimasu";
inline constexpr std::string_view kEnter =
    "Enter meter value|fr|Saisir la valeur de l'indicateur|de|Wert Anzeige eing|kt|me-ta-no suutiwo nyuuryokusitekudasai";
// %0 takes var_ids[0], the analog value's id, which DacTrim sets before the first trim stage.
inline constexpr std::string_view kEqual =
    "Fld dev output %0 mA equal to reference meter?|fr|%0 mA instrument égal à référence ?|de|Ausg.Feldgerät %0 mA gleich m. Ref. Anzeige?|kt|fwi-rudodebaisuno syuturyoku %0 .b.mA.e.to dennryuukeino hyouziha altuteimasuka?";
// Index 0 (Yes) ends a trim stage; index 1 (No) leaves retry nonzero, so the stage repeats.
inline constexpr std::string_view kYesNo =
    "Yes;No|fr|Oui;Non|de|Ja;Nein|kt|.b.Yes;No.e.";
// The delay text while LeaveFixedCurrentMode retries command 40 every three seconds until it
// succeeds.
inline constexpr std::string_view kReturning =
    "Returning fld dev to original output|fr|Rétablissement signal de sortie originel|de|Feldgerät zurück zu Original Ausgang|kt|fwi-rudodebaisuwo motono syuturyokuni modosimasu";
// Acknowledged by ReturnToNormal and at the end of LeaveFixedCurrentMode.
inline constexpr std::string_view kNote =
    "NOTE-Loop may be returned to automatic control|fr|NOTA- La boucle peut être remise en mode automatique|de|HINWEIS- Autom. Steuerg ev. wieder einschalten|kt|.b.NOTE - .e.ru-puwo o-tokonntoro-runi modositekudasai";
// The only text of WarningMessage.
inline constexpr std::string_view kSendWarn =
    "WARN-Remove loop from automatic control before sending. You may return loop to automatic control after sending.|fr|ATTENTION- Sortir la boucle du mode automatique avant de transmettre.|de|WARNUNG-Vor Senden die automatische Steuerung abschalten. Nach Senden autom. Steuerg. ev. wieder einschalten.|kt|.b.WARN - .e.de-tawo sousinnsurumaeni ru-puno o-tokonntoro-ruwo kaizyositekudasai. sousinnwo syuuryousitara ru-puwo o-tokonntoro-runi modositekudasai.";

}  // namespace dd::methods::text
