#pragma once
// The simulated meter: a value store of the description's variables with plausible
// defaults, answering the description's commands from the layouts the component
// computes, with the response codes the commands declare.
#include <optional>
#include <string>

#include "hart/frame.h"
#include "tools/online/description.h"

namespace ddsim {

class Device {
public:
    // Sets a default for every variable of the description.
    explicit Device(ddonline::Description& description);
    // Applies a JSON object of name: value (number or string); std::runtime_error naming
    // the fault for an unknown name, a wrong type or a damaged file.
    void LoadValues(const std::string& path);
    // The reply to one request; nullopt when the request is not for this device.
    std::optional<hart::Frame> Answer(const hart::Frame& request);

    hart::Address LongAddress();
    bool fixedCurrent() const { return fixedCurrent_; }
    std::uint8_t status() const { return status_; }

    // Device status bits.
    static constexpr std::uint8_t kConfigChanged = 0x40;
    static constexpr std::uint8_t kLoopCurrentFixed = 0x08;

private:
    std::int64_t Int(const std::string& name);
    hart::Frame Reply(const hart::Frame& request, std::uint8_t code, const hart::Bytes& payload = {});
    std::optional<hart::Frame> Serve(const hart::Frame& request, const std::string& name);

    ddonline::Description& d_;
    std::uint8_t status_ = 0;
    bool fixedCurrent_ = false;
};

}  // namespace ddsim
