/*
 * Parses `--respond` specs such as "40=4,0" into a code list per command, then hands the codes out
 * in turn through Next, the last code repeating and a fallback for any command without a list;
 * AddRespondOption registers the option whose texts feed Add.
 */
#include "tools/ddhost/responses.h"

#include <charconv>
#include <string>

#include "tools/ddhost/common.h"

namespace ddhost {
namespace {

// from_chars accepts no leading blanks or '+', and the whole text must be consumed, so "4 " and ""
// both fail; the full spec is quoted in the error.
int32 Number(std::string_view text, std::string_view spec, long min, long max) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw UserError("--respond " + std::string(spec) + ": \"" + std::string(text) + "\" is not a number from " +
                        std::to_string(min) + " to " + std::to_string(max));
    }
    return static_cast<int32>(value);
}

}  // namespace

void ResponsePlan::Add(std::string_view spec) {
    // The text before the first '=' is the command (0 to 65535), and each comma-separated part
    // after it is a code (0 to 255); an empty part such as in "40=4,,0" is rejected by Number.
    const auto eq = spec.find('=');
    if (eq == std::string_view::npos) {
        throw UserError("--respond " + std::string(spec) + ": expected CMD=CODE[,CODE...], e.g. 40=4,0");
    }
    const int32 command = Number(spec.substr(0, eq), spec, 0, 65535);
    std::vector<int32> list;
    std::string_view rest = spec.substr(eq + 1);
    while (true) {
        const auto comma = rest.find(',');
        list.push_back(Number(rest.substr(0, comma), spec, 0, 255));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    codes_[command] = std::move(list);
    // Clearing the count makes a replacing list start again at its first code.
    used_.erase(command);
}

int32 ResponsePlan::Next(int32 command) {
    auto it = codes_.find(command);
    if (it == codes_.end()) return fallback_;
    // operator[] starts the count of a command at 0 on its first use.
    std::size_t& i = used_[command];
    // The index stops at the last code: with "40=4,0", calls give 4, 0, 0, and so on.
    const int32 code = it->second[std::min(i, it->second.size() - 1)];
    ++i;
    return code;
}

void AddRespondOption(CLI::App& command, std::vector<std::string>& specs) {
    command
        .add_option("--respond", specs,
                    "Response codes of the device for one command, CMD=CODE[,CODE...] (repeatable): the codes are "
                    "used in turn, the last one repeating, e.g. --respond 40=4,0")
        ->type_name("CMD=CODES")
        ->type_size(1)
        ->allow_extra_args(false);
}

}  // namespace ddhost
