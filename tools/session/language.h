#pragma once
// One language out of a multilingual text, as a host shows it.
//
// A multilingual text is a default text followed by tagged segments: "|fr|", "|de|",
// "|kt|" (romanised Japanese), "|en|", and other two-letter tags such as "|it|"; the
// device's own texts write "|049" directly before their German text. The default text is
// English; a text may also open with an "|en|" segment and have no default text at all.
// Romanised Japanese marks embedded Latin text with ".b." and ".e."; the Japanese text
// is shown without those markers.
#include <optional>
#include <string>
#include <string_view>

namespace ddsession {

enum class Language { English, French, German, Japanese };

// "en", "fr", "de", "ja"; nullopt for anything else.
std::optional<Language> ParseLanguage(std::string_view code);
std::string_view LanguageCode(Language language);

// The text in the chosen language; a text without that language (or with an empty
// segment for it) gives its English text, and a text without English its first
// non-empty segment. A text without tags is returned as it is.
std::string SelectLanguage(std::string_view text, Language language);

}  // namespace ddsession
