#pragma once
// The simulated meter: a value store of the description's variables with plausible,
// consistent defaults, a process that moves (process.h) and is reported in the units the
// configuration selects (units.h), answering the description's commands from the
// layouts the component computes, with the response codes the commands declare, and
// the universal commands the description leaves out (universal.cpp).
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "tools/ddsim/process.h"
#include "tools/online/units.h"
#include "tools/online/description.h"

namespace ddsim {

// The unit table is the workbench's (tools/online/units.h): one table for every tool.
namespace units = ddonline::units;

enum class Var : std::size_t;  // places.h

struct MeterOptions {
    ProcessOptions process;
    bool writeProtect = false;
    std::vector<std::string> faults;    // names of simulated conditions (Faults())
    std::optional<int> pollingAddress;  // else the description's default, 0
    std::optional<std::uint32_t> deviceId;
    std::optional<std::string> tag;
};

// A simulated condition that `--fault NAME` raises: the bit of a command-48 byte it
// sets and what it does to the device status and the process.
struct Fault {
    const char* name;
    const char* what;
    int statusByte;           // index of the command-48 byte (xmtr_specific_status_N)
    std::uint8_t bit;
    std::uint8_t deviceStatus;  // bits of the device status it raises besides "more status"
    bool emptyPipe = false;
    bool saturate = false;      // drives the loop current to its upper limit
};
const std::vector<Fault>& Faults();
// The fault of that name; std::invalid_argument naming the closest known name otherwise.
const Fault& FindFault(const std::string& name);

// A values file that is refused (LoadValues).
struct ValuesError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Device {
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // Sets a default for every variable of the description.
    explicit Device(ddonline::Description& description, MeterOptions options = {}, Clock clock = {});
    // Applies a JSON object of name: value (number, string, or true/false for 1/0).
    // ValuesError, and nothing applied, for a file that cannot be read or is no JSON
    // object, an unknown name, or a value its variable does not take: of another type,
    // outside its limits or its field's width, not one of its enumeration values, text
    // too long or not in its character set, no date; the message names the variable and
    // what it takes.
    void LoadValues(const std::string& path);
    // The reply to one request; nullopt when the request is not for this device.
    std::optional<hart::Frame> Answer(const hart::Frame& request);

    hart::Address LongAddress();

    // Several meters on one description (multidrop): a meter's values leave the
    // description while another one answers, and come back before it answers again.
    void Suspend();
    void Resume();
    // Whether a request is for this meter, by the identity it had when it last answered.
    bool Addressed(const hart::Frame& request) const;
    bool bursting() const { return identity_.burst; }
    // The burst message of a meter in burst mode: the reply to its burst command as a
    // burst frame (BACK, long address, burst bit); nullopt when burst mode is off.
    std::optional<hart::Frame> BurstFrame();
    bool fixedCurrent() const { return fixedCurrent_; }
    // Device status as the primary master sees it.
    std::uint8_t status() { return StatusFor(true); }
    std::uint8_t StatusFor(bool primaryMaster);
    Process& process() { return process_; }

    // Device status bits.
    static constexpr std::uint8_t kMalfunction = 0x80;
    static constexpr std::uint8_t kConfigChanged = 0x40;
    static constexpr std::uint8_t kMoreStatus = 0x10;
    static constexpr std::uint8_t kLoopCurrentFixed = 0x08;
    static constexpr std::uint8_t kLoopCurrentSaturated = 0x04;
    static constexpr std::uint8_t kPvOutOfLimits = 0x01;

private:
    std::int64_t Int(const std::string& name);
    double Real(const std::string& name);
    void Set(const std::string& name, double value) { d_.SetValue(name, value); }
    void SetInt(const std::string& name, std::int64_t value) { d_.SetValue(name, value); }
    // The same for the values of every answer, through their places (places.h).
    ddonline::Description::ValuePlace& At(Var v);
    bool Present(Var v) const;  // a variable of the description
    std::int64_t Int(Var v);
    double Real(Var v);
    void Set(Var v, double value);
    void SetInt(Var v, std::int64_t value);
    hart::Frame Reply(const hart::Frame& request, std::uint8_t code, const hart::Bytes& payload = {});
    // The reply's frame with no data yet.
    static hart::Frame Answering(const hart::Frame& request);
    std::optional<hart::Frame> Serve(const hart::Frame& request, const std::string& name);

    // meter.cpp: defaults, units, the process and the outputs in the value store.
    void ApplyDefaults();
    void ApplyIdentity();
    void CacheIdentity();
    std::vector<hart::Value> UnitSnapshot();
    // Local and two-byte unit codes agree again, derived units follow, settings kept in a
    // unit move with it; `written` names what a host wrote (it wins where both changed).
    void SyncUnits(const std::vector<hart::Value>& before, const std::vector<std::string>& written);
    void Refresh();
    void UpdateOutputs(double dt);
    void UpdateTotalizers();
    void ResetTotalizers(std::int64_t which);
    void Trim(bool zero, double measured);
    // After a write: units, settings kept in them, totalizer resets, the process anew.
    void AfterWrite(const std::vector<hart::Value>& unitsBefore, const std::vector<std::string>& written);
    std::string PrimaryVariable();
    // The primary variable's place and that of its unit.
    std::pair<Var, Var> PrimaryPlaces();
    static const char* UnitVariableOf(const std::string& variable);
    double Now() const;

    // universal.cpp: the universal commands the description does not declare.
    std::optional<hart::Bytes> Universal(int command);
    // Commands 34 and 35 where the description leaves their fields unresolved: the
    // universal layouts (damping in seconds; range unit, upper and lower range value).
    // The response code (0, or the code of the refusal or warning).
    std::uint8_t WriteUnresolved(int command, const hart::Bytes& data);

    ddonline::Description& d_;
    std::vector<ddonline::Description::ValuePlace> places_;  // by Var
    std::vector<bool> present_;                              // by Var
    // The places of the reply fields of each command, by number.
    std::array<std::vector<ddonline::Description::ValuePlace>, 256> replyPlaces_;
    MeterOptions options_;
    Clock clock_;
    Process process_;
    std::array<bool, 2> configChanged_{};  // [secondary, primary]
    bool fixedCurrent_ = false;
    double fixedValue_ = 4.0;
    double trimOffset_ = 0, trimGain_ = 1;  // loop current = offset + gain * set-point
    double damped_ = 0;                     // the primary variable through the damping
    bool dampedValid_ = false;
    double lastRefresh_ = -1;
    bool saturated_ = false, pvOutOfLimits_ = false;
    struct Totalizer {
        std::int64_t assign = -1;  // the quantity it sums (assign_totalizer_N)
        double offset = 0;         // in base units: what the sum held at its last reset
        double mark = 0;           // the process integral at its last reset
    };
    std::array<Totalizer, 2> totals_{};
    std::vector<std::pair<std::string, hart::Value>> suspended_;  // the values while suspended
    struct Identity {
        int pollingAddress = 0;
        std::uint64_t uniqueId = 0;
        std::string tag;
        bool burst = false;
    } identity_;
};

}  // namespace ddsim
