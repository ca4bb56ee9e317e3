/*
 * Picks one language out of a multilingual string. Split cuts the text at each tag that TagAt
 * recognises into segments that view the caller's text, with an untagged segment first. Find
 * returns the first non-empty segment that has a given tag. SelectLanguage tries the chosen
 * language's tag, then the untagged text, then "en", then any non-empty segment. Japanese reads
 * the "kt" segment with its ".b." and ".e." markers removed, and ParseLanguage and LanguageCode
 * map the four languages to and from their codes.
 */
#include "tools/session/language.h"

#include <vector>

namespace ddsession {
namespace {

// Both views point into the text given to Split, so a segment is valid only while that text lives.
struct Segment {
    std::string_view tag;  // "" for the default text; "de" for "|049"
    std::string_view text;
};

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// The length of the tag that starts at `pos` (4), or 0 when none does; `tag` gets its name.
std::size_t TagAt(std::string_view text, std::size_t pos, std::string_view& tag) {
    // Every tag is exactly four bytes long, so a '|' with fewer than three bytes after it is plain
    // text.
    if (pos + 4 > text.size() || text[pos] != '|') return 0;
    if (text.substr(pos, 4) == "|049") {
        tag = "de";
        return 4;
    }
    // Only lower-case ASCII letters form a tag: in "ab|fr|x" the tag at pos 2 is "fr", while
    // "|FR|" and "|f1|" stay text.
    if (IsLower(text[pos + 1]) && IsLower(text[pos + 2]) && text[pos + 3] == '|') {
        tag = text.substr(pos + 1, 2);
        return 4;
    }
    return 0;
}

std::vector<Segment> Split(std::string_view text) {
    std::vector<Segment> segments;
    Segment current{"", {}};
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        std::string_view tag;
        // The text before a tag closes the current segment, even when that text is empty; pos then
        // moves to the tag's last byte, so the loop's ++pos resumes right after the tag.
        if (const std::size_t length = TagAt(text, pos, tag)) {
            current.text = text.substr(start, pos - start);
            segments.push_back(current);
            current = {tag, {}};
            start = pos + length;
            pos = start - 1;
        }
    }
    // The rest of the text is the last segment, so segments is never empty: "Hi|fr|Salut" gives
    // {"", "Hi"} and {"fr", "Salut"}, and a text with no tag gives one untagged segment holding
    // all of it.
    current.text = text.substr(start);
    segments.push_back(current);
    return segments;
}

std::optional<std::string_view> Find(const std::vector<Segment>& segments, std::string_view tag) {
    for (const auto& s : segments) {
        // An empty segment counts as absent, so an empty "|fr|" falls through to the fallbacks of
        // SelectLanguage.
        if (s.tag == tag && !s.text.empty()) return s.text;
    }
    return std::nullopt;
}

std::string WithoutMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // Near the end, substr yields fewer than three bytes, which never equal a marker, so the
        // last bytes are copied as they are.
        const std::string_view rest = text.substr(pos, 3);
        if (rest == ".b." || rest == ".e.") {
            pos += 2;
            continue;
        }
        out += text[pos];
    }
    return out;
}

}  // namespace

std::optional<Language> ParseLanguage(std::string_view code) {
    if (code == "en") return Language::English;
    if (code == "fr") return Language::French;
    if (code == "de") return Language::German;
    if (code == "ja") return Language::Japanese;
    return std::nullopt;
}

std::string_view LanguageCode(Language language) {
    switch (language) {
        case Language::French: return "fr";
        case Language::German: return "de";
        case Language::Japanese: return "ja";
        case Language::English: break;
    }
    return "en";
}

std::string SelectLanguage(std::string_view text, Language language) {
    const auto segments = Split(text);
    switch (language) {
        case Language::French:
            if (auto s = Find(segments, "fr")) return std::string(*s);
            break;
        case Language::German:
            if (auto s = Find(segments, "de")) return std::string(*s);
            break;
        case Language::Japanese:
            if (auto s = Find(segments, "kt")) return WithoutMarkers(*s);
            break;
        case Language::English: break;
    }
    // The fallbacks run in this order: the untagged text, then "en", then the first non-empty
    // segment of any tag; if every segment is empty, the result is empty.
    if (auto s = Find(segments, "")) return std::string(*s);
    if (auto s = Find(segments, "en")) return std::string(*s);
    for (const auto& s : segments) {
        if (!s.text.empty()) return std::string(s.text);
    }
    return {};
}

}  // namespace ddsession
