// Choosing one language from a multilingual text, as ddhost shows labels and prompts.
#include <gtest/gtest.h>

#include <string>

#include "tools/session/language.h"

namespace {

using ddsession::Language;
using ddsession::SelectLanguage;

struct Case {
    const char* text;
    Language language;
    const char* shown;
};

const Case kCases[] = {
    // Universal texts: default (English) then |fr|, |de|, |kt|.
    {"Online|fr|Exploitation|de|Online|kt|onnrainn", Language::English, "Online"},
    {"Online|fr|Exploitation|de|Online|kt|onnrainn", Language::French, "Exploitation"},
    {"Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-", Language::German, "Blitztaste"},
    {"Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-", Language::Japanese, "holtutoki-"},
    // The device's own texts: |049 directly before the German text.
    {"Mass Flow|049Fluss", Language::German, "Fluss"},
    {"Mass Flow|049Fluss", Language::English, "Mass Flow"},
    {"Service&Analysis|049Service&Analyse", Language::German, "Service&Analyse"},
    // No text of the chosen language: English.
    {"Mass Flow|049Fluss", Language::French, "Mass Flow"},
    {"Communication|de|Kommunikation", Language::Japanese, "Communication"},
    {"Revision #'s", Language::German, "Revision #'s"},
    // An empty segment counts as missing.
    {"Density|049", Language::German, "Density"},
    // A text that opens with an |en| segment and has no default text.
    {"|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", Language::English, "UN-/LOCKING"},
    {"|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", Language::French, "VER/DEVEROUIL."},
    {"|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", Language::Japanese, "UN-/LOCKING"},
    // Without any English: the first segment that has text.
    {"|de|Nur deutsch|fr|Que français", Language::Japanese, "Nur deutsch"},
    // Romanised Japanese without its .b. / .e. markers; the markers stay in other languages.
    {"AO|fr|AO|de|Analogausgang|kt|.b.AO.e.", Language::Japanese, "AO"},
    {"x|kt|.b.AO (.e.anarogusyuturyokuti) - no-maru", Language::Japanese, "AO (anarogusyuturyokuti) - no-maru"},
    {".b.kept.e.|de|x", Language::English, ".b.kept.e."},
    // A bar that opens no tag is text.
    {"a|b|049c", Language::English, "a|b"},
    {"a|b|049c", Language::German, "c"},
    {"100 %|FR|cent", Language::French, "100 %|FR|cent"},
    {"", Language::German, ""},
    // UTF-8 passes through.
    {"Temp|fr|Temp|de|Temperatur °C", Language::German, "Temperatur °C"},
};

TEST(LanguageSelection, ShowsTheChosenLanguageElseEnglish) {
    for (const auto& c : kCases) {
        EXPECT_EQ(SelectLanguage(c.text, c.language), c.shown)
            << "\"" << c.text << "\" in " << ddsession::LanguageCode(c.language);
    }
}

TEST(LanguageSelection, KnowsFourLanguageCodes) {
    for (const char* code : {"en", "fr", "de", "ja"}) {
        auto language = ddsession::ParseLanguage(code);
        ASSERT_TRUE(language) << code;
        EXPECT_EQ(ddsession::LanguageCode(*language), code);
    }
    for (const char* code : {"", "EN", "kt", "it", "german"}) EXPECT_FALSE(ddsession::ParseLanguage(code)) << code;
}

}  // namespace
