#pragma once
// Response codes of a scripted device, per command: `--respond CMD=CODE[,CODE...]`.
#include <map>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/hosttypes.h"

namespace ddhost {

class ResponsePlan {
public:
    explicit ResponsePlan(int32 fallback = 0) : fallback_(fallback) {}
    // "40=4,0": command 40 answers 4, then 0 from then on. A UserError on bad text; a
    // second list for the same command replaces the first.
    void Add(std::string_view spec);
    // The command's next code: its list in turn, the last code repeating; the fallback
    // for a command without a list.
    int32 Next(int32 command);

private:
    int32 fallback_;
    std::map<int32, std::vector<int32>> codes_;
    std::map<int32, std::size_t> used_;
};

// --respond, repeatable.
void AddRespondOption(CLI::App& command, std::vector<std::string>& specs);

}  // namespace ddhost
