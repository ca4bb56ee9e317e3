// Meters on one line and the line's faults.
#include "tools/ddsim/line.h"

#include <chrono>
#include <thread>

namespace ddsim {

namespace {
// Response codes of the line's faults (the same for every command).
constexpr std::uint8_t kBusy = 32;
constexpr std::uint8_t kDelayedInitiated = 33;
constexpr std::uint8_t kDelayedRunning = 34;

// A re-sent request matches the delayed one only with the same command, the same data and the same
// address form; long addresses compare through SameDevice, short ones by polling address.
bool SameRequest(const hart::Frame& a, const hart::Frame& b) {
    return a.command == b.command && a.data == b.data && a.address.isLong == b.address.isLong &&
           (a.address.isLong ? a.address.SameDevice(b.address) : a.address.pollingAddress == b.address.pollingAddress);
}
}  // namespace

Line::Line(ddonline::Description& description, const std::vector<MeterOptions>& meters, LineFaults faults,
           Device::Clock clock)
    : faults_(faults), random_(faults.seed) {
    // Building a Device writes its defaults into the shared description, so the meter before it is
    // suspended first and its values survive; the newest meter's values stay in the description,
    // which is why it becomes the active one.
    for (std::size_t i = 0; i < meters.size(); ++i) {
        if (i > 0) meters_.back()->Suspend();
        meters_.push_back(std::make_unique<Device>(description, meters[i], clock));
    }
    active_ = meters_.size() - 1;
}

// Only one meter's values live in the description at a time: the active meter saves its own and
// the chosen one restores its own. Asking for the active meter changes nothing.
Device& Line::Activate(std::size_t i) {
    if (i != active_) {
        meters_[active_]->Suspend();
        meters_[i]->Resume();
        active_ = i;
    }
    return *meters_[i];
}

// Handing out a meter makes it the active one, so its values are the ones in the description.
Device& Line::meter(std::size_t i) { return Activate(i); }

void Line::LoadValues(const std::string& path) {
    // Each meter is activated in turn so the file lands in its own values; a ValuesError from one
    // meter stops the loop there, after the meters before it took the file.
    for (std::size_t i = 0; i < meters_.size(); ++i) Activate(i).LoadValues(path);
}

// A reply that carries only a response code and the device status, with no payload, the burst bit
// cleared, and the status as the requesting master (primary or secondary) sees it.
hart::Frame Line::Code(const hart::Frame& request, Device& meter, std::uint8_t code) {
    hart::Frame r;
    r.type = hart::FrameType::Ack;
    r.address = request.address;
    r.address.burst = false;
    r.command = request.command;
    r.data = {code, meter.StatusFor(request.address.primaryMaster)};
    return r;
}

std::optional<hart::Frame> Line::Answer(const hart::Frame& request) {
    // Cleared on every request, so a corruption chosen for an earlier reply never falls on this
    // one.
    damageNext_ = false;
    if (request.type != hart::FrameType::Stx) return std::nullopt;
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        // The first meter the request is addressed to answers; the others are not asked.
        if (!meters_[i]->Addressed(request)) continue;
        Device& meter = Activate(i);
        // The delay comes before every fault code as well as before real answers.
        if (faults_.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults_.slowMs));
        // With running at 1, the first re-send gets 34 (and running drops to 0), the second gets
        // the real answer; with 2, two answers of 34 come first.
        if (delayed_ && SameRequest(delayed_->request, request)) {
            // The master asks again for the delayed response: still running, or done.
            if (delayed_->running-- > 0) return Code(request, meter, kDelayedRunning);
            delayed_.reset();
        } else {
            delayed_.reset();  // another request: the master gave up waiting
            // Each Draw takes the next number of the seeded generator, so the faults depend on the
            // order and number of requests; the delayed draw happens only when busy was not drawn.
            if (Draw() < faults_.busy) return Code(request, meter, kBusy);
            if (Draw() < faults_.delayed) {
                // Draw lies in [0, 1), so the count of 34 answers still to come is 1 or 2.
                delayed_ = Delayed{request, 1 + static_cast<int>(Draw() * 2)};
                return Code(request, meter, kDelayedInitiated);
            }
        }
        auto reply = meter.Answer(request);
        // Only a real reply can be chosen for damage; Tamper applies it when the server sends the
        // bytes.
        if (reply) damageNext_ = Draw() < faults_.corrupt;
        return reply;
    }
    return std::nullopt;
}

// Draws from the same generator as Answer, but only when a drop probability is set and a meter is
// addressed, so with no drops the fault sequence is unchanged.
bool Line::Drop(const hart::Frame& request) {
    if (faults_.drop <= 0) return false;
    for (const auto& m : meters_) {
        if (m->Addressed(request)) return Draw() < faults_.drop;
    }
    return false;
}

void Line::Tamper(hart::Bytes& reply) {
    if (!damageNext_ || reply.empty()) return;
    damageNext_ = false;
    // A bit of the check byte or of the byte before it: the parity no longer matches.
    const std::size_t at = reply.size() - 1 - (reply.size() > 1 && Draw() < 0.5 ? 1 : 0);
    // Draw() * 8 picks bit 0 to 7.
    reply[at] ^= static_cast<std::uint8_t>(1u << static_cast<int>(Draw() * 8));
}

// A probe with only a long address, checked against each meter's cached identity without
// activating anyone.
bool Line::Serves(std::uint64_t uniqueId) const {
    hart::Frame probe;
    probe.address = hart::Address::Long(uniqueId);
    for (const auto& m : meters_) {
        if (m->Addressed(probe)) return true;
    }
    return false;
}

std::vector<hart::Frame> Line::Bursts() {
    std::vector<hart::Frame> out;
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        // bursting() reads the cached identity, so only meters in burst mode are activated;
        // BurstFrame then checks the restored values again.
        if (!meters_[i]->bursting()) continue;
        if (auto f = Activate(i).BurstFrame()) out.push_back(std::move(*f));
    }
    return out;
}

}  // namespace ddsim
