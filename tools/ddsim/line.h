#pragma once
// The meters on one line and the faults of the line itself: several meters share the
// serial line and the HART-IP server (multidrop, each at its polling address with its
// own identity and process), and a line that a host must cope with: busy answers,
// delayed responses, lost and damaged replies, slow answers. The same seed gives the
// same faults for the same requests.
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "hart/frame.h"
#include "tools/ddsim/device.h"

namespace ddsim {

struct LineFaults {
    double busy = 0;       // probability of answering 32 (busy)
    double delayed = 0;    // probability of a delayed response: 33, then 34 while re-sent, then the answer
    double drop = 0;       // probability of no answer
    double corrupt = 0;    // probability of a flipped bit in the reply (a checksum error)
    int slowMs = 0;        // added before every answer
    std::uint64_t seed = 1;
};

class Line {
public:
    // One meter per entry of `meters`, all on `description`.
    Line(ddonline::Description& description, const std::vector<MeterOptions>& meters, LineFaults faults = {},
         Device::Clock clock = {});

    // The reply of the meter the request is for, through the line's faults (but the lost
    // answers: Drop).
    std::optional<hart::Frame> Answer(const hart::Frame& request);
    // For hart::ServerOptions::drop: whether the answer to a request for one of the meters
    // is lost.
    bool Drop(const hart::Frame& request);
    // For hart::ServerOptions::tamper: flips a bit of a reply chosen to be damaged.
    void Tamper(hart::Bytes& reply);
    // The burst messages of the meters in burst mode.
    std::vector<hart::Frame> Bursts();
    // For hart::ServerOptions::serves: whether a meter on the line has this unique
    // identifier (as it had when it last answered).
    bool Serves(std::uint64_t uniqueId) const;
    // Applies a values file to every meter (identities given by options stay).
    void LoadValues(const std::string& path);

    std::size_t size() const { return meters_.size(); }
    Device& meter(std::size_t i);

private:
    Device& Activate(std::size_t i);
    double Draw() { return uniform_(random_); }
    hart::Frame Code(const hart::Frame& request, Device& meter, std::uint8_t code);

    std::vector<std::unique_ptr<Device>> meters_;
    std::size_t active_ = 0;
    LineFaults faults_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    bool damageNext_ = false;
    struct Delayed {
        hart::Frame request;
        int running;  // answers of 34 still to come
    };
    std::optional<Delayed> delayed_;
};

}  // namespace ddsim
