// Names a user can find.
#include "tools/session/names.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

namespace ddsession {
namespace {

// Lower case, with spaces and hyphens as underscores: "Mass Flow" and "mass_flow" meet.
std::string Folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Reading the bytes as unsigned char keeps std::tolower defined for bytes above 127.
    for (unsigned char c : text) {
        if (c == ' ' || c == '-') {
            out += '_';
        } else {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
std::size_t Distance(const std::string& a, const std::string& b) {
    // A table d[i][j] holds the edits from the first i bytes of a to the first j bytes of b, and a
    // swap of two neighbouring bytes counts as one edit: "mas" to "msa" is 1. Time and memory grow
    // with the product of the two lengths.
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

bool ContainsFolded(std::string_view text, std::string_view pattern) {
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); });
    // std::search returns text.begin() for an empty pattern, and that equals text.end() when text
    // is empty too, so the second test lets an empty pattern match an empty text.
    return it != text.end() || pattern.empty();
}

std::vector<std::string> NearestNames(std::string_view wanted, const std::vector<NamedItem>& items, std::size_t count) {
    const std::string w = Folded(wanted);
    if (w.empty()) return {};
    // The number of edits allowed is a third of the folded length, rounded down, and at least 1: 9
    // bytes allow 3 edits, and fewer than 6 bytes allow 1.
    const std::size_t within = std::max<std::size_t>(1, w.size() / 3);
    // Score: 0 equal when folded, 1 + distance within reach, a large rank for containing.
    constexpr std::size_t kContains = std::numeric_limits<std::size_t>::max() / 2;
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const auto& item : items) {
        std::size_t best = std::numeric_limits<std::size_t>::max();
        // The name and the label are both tried, and the item keeps the better of their scores; an
        // exact folded match of either ends the search at 0.
        for (const std::string* text : {&item.name, &item.label}) {
            if (text->empty()) continue;
            const std::string t = Folded(*text);
            if (t == w) {
                best = 0;
                break;
            }
            const std::size_t distance = Distance(w, t);
            if (distance <= within) best = std::min(best, 1 + distance);
            // A one-byte wanted never matches by containment, since nearly every name would
            // contain it.
            if (w.size() >= 2 && t.find(w) != std::string::npos) best = std::min(best, kContains + t.size());
        }
        if (best != std::numeric_limits<std::size_t>::max()) scored.emplace_back(best, item.name);
    }
    // Pairs compare the score first and then the name, so equal scores come out in name order.
    std::stable_sort(scored.begin(), scored.end());
    std::vector<std::string> out;
    for (const auto& [score, name] : scored) {
        if (out.size() == count) break;
        // Several items may share a name; each name is listed once, at its best score.
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

std::string DidYouMean(std::string_view wanted, const std::vector<NamedItem>& items) {
    const auto names = NearestNames(wanted, items);
    // NearestNames' default count limits the hint to three names.
    if (names.empty()) return "";
    std::string out = "; did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names join as "a, b or c", and two names join as "a or b".
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out + "?";
}

}  // namespace ddsession
