// The --values files: a JSON object of variable names and values, as `ddhost dump` (and
// menu, run) and `ddsim` read it. The first byte picks the reader; the rest is the file.
// ddhost applies it to a session (and, for every other input, computes the root menu
// under it); ddsim loads it into its device and then answers a few
// commands from the values (identity, primary variable, dynamic variables, tag and
// descriptor, status). Either refuses a file with one clear error or takes it; nothing
// else may happen.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "fuzz/ddhost_harness.h"
#include "tools/ddsim/device.h"
#include "tools/online/description.h"

namespace {

struct Simulator {
    ddonline::Description description;
    // A still clock: the same answers for the same input.
    ddsim::Device device{description, ddsim::MeterOptions{}, [] { return 0.0; }};
    std::map<std::string, std::optional<hart::Value>> defaults;

    Simulator() {
        for (const auto& name : description.variableNames()) defaults[name] = description.Value(name);
    }
    void Restore() {
        for (const auto& [name, value] : defaults) {
            if (value) description.SetValue(name, *value);
        }
    }
};

void Simulate(const std::string& path) {
    static Simulator* sim = new Simulator;  // one component load for the whole run
    try {
        sim->device.LoadValues(path);
    } catch (const std::runtime_error&) {
        sim->Restore();
        return;  // refused with a message
    }
    const hart::Address address = sim->device.LongAddress();
    for (const std::uint8_t command : {0, 1, 2, 3, 9, 12, 13, 15, 20, 48}) {
        hart::Frame request;
        request.address = address;
        request.command = command;
        if (command == 9) request.data = {0, 1, 2, 3};
        if (auto reply = sim->device.Answer(request)) (void)hart::Encode(*reply, 5);
    }
    sim->Restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string path =
        fuzz::WriteFile("values.json", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (data[0] & 1) {
        Simulate(path);
    } else if (data[0] & 2) {
        // Computed under the values: the root menu's entries.
        fuzz::Ddhost("fuzz_values", {"menu", "root_menu", "--depth", "0", "--values", path});
    } else {
        // Only read: a menu that does not exist ends the command after the values.
        fuzz::Ddhost("fuzz_values", {"menu", "no_such_menu", "--values", path});
    }
    return 0;
}
