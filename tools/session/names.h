#pragma once
// Names a user can find: the registered names nearest to one that is not registered,
// compared with the names and with their labels, for "did you mean ..." hints.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ddsession {

struct NamedItem {
    std::string name;
    std::string label;  // "" when none
};

// Up to `count` names of `items` nearest to `wanted`, nearest first: a name or label
// equal to it but for case, spaces and underscores first, then those within a small
// edit distance (about a third of the length), then those that contain it.
std::vector<std::string> NearestNames(std::string_view wanted, const std::vector<NamedItem>& items,
                                      std::size_t count = 3);

// "; did you mean mass_flow or mass_flow_local?", or "" when nothing is near.
std::string DidYouMean(std::string_view wanted, const std::vector<NamedItem>& items);

// Whether `pattern` occurs in `text`, case-insensitively (ASCII).
bool ContainsFolded(std::string_view text, std::string_view pattern);

}  // namespace ddsession
