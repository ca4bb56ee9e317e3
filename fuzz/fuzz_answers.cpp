// The --answers file of `ddhost run`: the first line picks the method ("#N": the N-th of
// the component's methods, else a name), the rest is the file, one answer per line.
// Whatever the lines hold, the run ends with its report or one clear error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "fuzz/ddhost_harness.h"
#include "methods/methods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    if (eol == std::string_view::npos) return 0;
    std::string method(input.substr(0, eol));
    if (method.size() > 1 && method[0] == '#') {
        const auto table = dd::MethodKind::Table();
        method = std::string(table[std::strtoul(method.c_str() + 1, nullptr, 10) % table.size()].name);
    }
    if (method.empty() || method[0] == '-') return 0;  // an option, not a method
    const std::string answers = fuzz::WriteFile("answers", input.substr(eol + 1));
    fuzz::Ddhost("fuzz_answers", {"run", method, "--answers", answers});
    return 0;
}
