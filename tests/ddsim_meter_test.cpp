// The simulated meter as a real one behaves: the universal commands the description
// leaves out, a process that moves and totals that grow, units that follow the
// configuration, the current output, status per master and the simulated conditions.
// Raw frames into ddsim::Device on a clock the test moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "hart/universal.h"
#include "hart/values.h"
#include "tools/ddsim/device.h"
#include "tools/ddsim/process.h"
#include "tools/online/units.h"
#include "tools/online/description.h"

using hart::Bytes;
using hart::Frame;
using hart::Value;
using testing::DoubleNear;

namespace {

double Number(const Value& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nan("");
}

class Meter : public testing::Test {
protected:
    static ddsim::MeterOptions Still() {
        ddsim::MeterOptions o;
        o.process.noisePercent = 0;
        return o;
    }
    explicit Meter(ddsim::MeterOptions options = Still())
        : device_(std::make_unique<ddsim::Device>(d_, std::move(options), [this] { return now_; })) {}

    Frame Ask(std::uint8_t command, Bytes data = {}, bool primary = true) {
        Frame f;
        f.address = hart::Address::Short(0, primary);
        f.command = command;
        f.data = std::move(data);
        auto reply = device_->Answer(f);
        EXPECT_TRUE(reply.has_value()) << "no reply to command " << int(command);
        return reply.value_or(Frame{});
    }
    // Decoded reply fields by name, through the description's layout or the universal one.
    std::map<std::string, Value> Fields(const Frame& reply) {
        hart::Layout layout;
        if (auto name = d_.CommandName(reply.command)) layout = d_.Command(*name).reply;
        else layout = hart::universal::ReplyLayout(reply.command).value();
        std::map<std::string, Value> out;
        for (const auto& v : hart::DecodeFields(layout, reply.data).values) out[v.variable] = v.value;
        return out;
    }
    double Read(const std::string& variable) {
        for (const auto& [index, name] : d_.ArrayElements("variable_array")) {
            if (name == variable) return Number(Fields(Ask(144, {static_cast<std::uint8_t>(index)}))[variable]);
        }
        ADD_FAILURE() << variable << " is no element of variable_array";
        return 0;
    }
    // Command 145 for one element of variable_array; the unit element keeps its value.
    int Write(const std::string& variable, const Value& value, bool primary = true) {
        for (const auto& [index, name] : d_.ArrayElements("variable_array")) {
            if (name != variable) continue;
            d_.SetValue("variable_array_index", std::int64_t{index});
            const auto cmd = d_.Command("write_member_of_variable_array");
            const Bytes data = hart::EncodeFields(cmd.request, [&](const hart::Field& f) -> std::optional<Value> {
                if (f.variable == variable) return value;
                if (f.variable == "variable_array_index") return std::int64_t{index};
                return d_.Value(f.variable);
            });
            return Ask(145, data, primary).responseCode();
        }
        ADD_FAILURE() << variable << " is no element of variable_array";
        return -1;
    }
    Bytes Float(float x) {
        Bytes b;
        hart::PutFloat(b, x);
        return b;
    }

    ddonline::Description d_{DD_BIN_DIR "/DDCVSK_H60650303.so"};
    double now_ = 1000;
    std::unique_ptr<ddsim::Device> device_;
};

TEST_F(Meter, UniversalCommandsTheDescriptionLeavesOutAnswerWithData) {
    ASSERT_FALSE(d_.CommandName(1));  // the description declares none of these
    ASSERT_FALSE(d_.CommandName(3));
    ASSERT_FALSE(d_.CommandName(14));
    struct Case {
        int command;
        std::map<std::string, double> expected;
    };
    // 4500 kg/h of water at 20 °C on a 0..10000 kg/h range: 45 %, 11.2 mA.
    const Case cases[] = {
        {1, {{"pv_unit", 75}, {"pv", 4500}}},
        {3, {{"loop_current", 11.2}, {"pv_unit", 75}, {"pv", 4500}, {"sv_unit", 92}, {"sv", 998.2057},
             {"tv_unit", 32}, {"tv", 20}, {"qv_unit", 19}, {"qv", 4.5081}}},
        {14, {{"sensor_serial_number", 123456}, {"sensor_limits_unit", 75}, {"upper_sensor_limit", 18000},
              {"lower_sensor_limit", -18000}, {"minimum_span", 180}}},
        {2, {{"actual_current_1", 11.2}, {"flow_percent_range", 45}}},  // the description's own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Frame r = Ask(static_cast<std::uint8_t>(c.command));
        EXPECT_EQ(r.responseCode(), 0);
        EXPECT_EQ(static_cast<int>(r.data.size()), hart::universal::ReplyLayout(c.command)->Width());
        auto fields = Fields(r);
        for (const auto& [name, value] : c.expected) EXPECT_THAT(Number(fields[name]), DoubleNear(value, 1e-3)) << name;
    }
    EXPECT_EQ(Ask(200).responseCode(), 64);  // a command the device does not implement
}

TEST_F(Meter, WritingAUnitConvertsWhatIsReadAfterwards) {
    // The mass flow in g/s through its two-byte unit (element 0 with its unit), then in
    // kg/h through the local unit: 3.6 times the number, the same flow.
    ASSERT_EQ(Write("mass_flow", 0.0), 0);  // the measured value itself is not taken
    d_.SetValue("variable_array_index", std::int64_t{0});
    const auto cmd = d_.Command("write_member_of_variable_array");
    const Bytes gs = hart::EncodeFields(cmd.request, [&](const hart::Field& f) -> std::optional<Value> {
        if (f.variable == "units_massflow") return std::int64_t{ddsim::units::FromHart(70)};
        if (f.variable == "variable_array_index") return std::int64_t{0};
        return Value{0.0};
    });
    ASSERT_EQ(Ask(145, gs).responseCode(), 0);
    EXPECT_DOUBLE_EQ(Read("mass_flow"), 1250);
    EXPECT_EQ(Number(Fields(Ask(1))["pv_unit"]), 70);
    EXPECT_THAT(Read("low_flow_cutoff"), DoubleNear(20 / 3.6, 1e-4));  // a setting moves with its unit
    ASSERT_EQ(Write("units_massflow_local", std::int64_t{5}), 0);       // kg/h
    EXPECT_DOUBLE_EQ(Read("mass_flow"), 3.6 * 1250);
    EXPECT_EQ(d_.Value("units_massflow"), Value{std::int64_t{ddsim::units::kKgPerHour}});
    EXPECT_EQ(Number(Fields(Ask(1))["pv_unit"]), 75);

    struct Case {
        const char* unit;
        std::int64_t local;
        const char* variable;
        double expected;
    };
    const Case cases[] = {
        {"units_density_local", 0, "density", 0.9982057},          // g/cm3
        {"units_temperature_local", 2, "temperature", 68.0},       // °F
        {"units_temperature_local", 1, "temperature", 293.15},     // K
        {"units_mass_total_local", 2, "totalizer_1", 1.2345},      // t
        {"units_vol_flow_local", 6, "volume_flow", 75.134},        // l/min
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit + std::string("=") + std::to_string(c.local));
        ASSERT_EQ(Write(c.unit, c.local), 0);
        EXPECT_THAT(Read(c.variable), DoubleNear(c.expected, std::abs(c.expected) * 1e-4));
    }
}

TEST_F(Meter, EveryUnitTheConfigurationOffersConverts) {
    // Each local unit selects a two-byte code of the same quantity that the table knows.
    struct Pair {
        const char* local;
        const char* code;
        ddsim::units::Quantity quantity;
    };
    using Q = ddsim::units::Quantity;
    const Pair pairs[] = {
        {"units_massflow_local", "units_massflow", Q::MassFlow},
        {"units_vol_flow_local", "units_vol_flow", Q::VolumeFlow},
        {"units_density_local", "units_density", Q::Density},
        {"units_temperature_local", "units_temperature", Q::Temperature},
        {"units_mass_total_local", "units_totalizer_1", Q::Mass},
    };
    for (const auto& p : pairs) {
        for (const auto& e : d_.Variable(p.local).enums) {
            SCOPED_TRACE(std::string(p.local) + " " + e.text);
            ASSERT_EQ(Write(p.local, e.value), 0);
            const auto code = static_cast<std::uint16_t>(Number(*d_.Value(p.code)));
            const ddsim::units::Unit* unit = ddsim::units::Find(code);
            ASSERT_NE(unit, nullptr) << code;
            EXPECT_EQ(unit->quantity, p.quantity);
        }
    }
}

TEST(Units, ConversionFactorsOfTheTable) {
    namespace u = ddsim::units;
    struct Case {
        double value;
        std::uint8_t from, to;
        double expected;
    };
    const Case cases[] = {
        {3.6, 75, 70, 1.0},           // kg/h -> g/s
        {1, 82, 75, 0.45359237},      // lb/h -> kg/h
        {68, 33, 32, 20},             // °F -> °C
        {0, 32, 35, 273.15},          // °C -> K
        {1, 91, 92, 1000},            // g/cm3 -> kg/m3
        {1, 19, 17, 1000.0 / 60},     // m3/h -> l/min
        {1, 46, 40, 42},              // bbl -> gal
    };
    for (const auto& c : cases) {
        EXPECT_THAT(u::Convert(c.value, u::FromHart(c.from), u::FromHart(c.to)).value(), DoubleNear(c.expected, 1e-9))
            << int(c.from) << " -> " << int(c.to);
    }
    EXPECT_FALSE(u::Convert(1, u::FromHart(75), u::FromHart(32)));  // mass flow is no temperature
    EXPECT_EQ(u::Find(0x1234), nullptr);
}

TEST_F(Meter, TotalsIntegrateTheFlowAndResetOneByOne) {
    const double t1 = Read("totalizer_1"), t2 = Read("totalizer_2");
    EXPECT_DOUBLE_EQ(t1, 1234.5);
    now_ += 3600;  // an hour at 4500 kg/h
    EXPECT_NEAR(Read("totalizer_1"), t1 + 4500, 1e-3);
    ASSERT_EQ(Write("reset_totalizers", std::int64_t{1}), 0);
    EXPECT_EQ(Read("totalizer_1"), 0);
    EXPECT_EQ(d_.Value("reset_totalizers"), Value{std::int64_t{0}});  // back to "cancel"
    now_ += 60;
    EXPECT_NEAR(Read("totalizer_1"), 75, 1e-3);
    EXPECT_NEAR(Read("totalizer_2"), t2 + 4575, 1e-2);
    // A totalizer of the reverse flow stands still while the flow is forward.
    ASSERT_EQ(Write("assign_totalizer_2", std::int64_t{3}), 0);
    now_ += 60;
    EXPECT_EQ(Read("totalizer_2"), 0);
}

TEST(Process, NoiseDriftAndTheSeed) {
    auto run = [](ddsim::ProcessOptions o) {
        ddsim::Process p(o);
        std::vector<double> flows;
        for (int i = 0; i <= 200; ++i) {
            p.AdvanceTo(i * 0.5);
            flows.push_back(p.massFlow() * 3600);
        }
        return flows;
    };
    ddsim::ProcessOptions o;
    o.seed = 7;
    const auto a = run(o);
    EXPECT_EQ(a, run(o));  // the same seed, the same run
    o.seed = 8;
    EXPECT_NE(a, run(o));
    double sum = 0;
    for (double f : a) sum += f;
    EXPECT_NE(*std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()));
    EXPECT_NEAR(sum / static_cast<double>(a.size()), 4500, 4500 * 0.05);  // plausibly around the set-point
    o.noisePercent = 0;
    const auto still = run(o);
    EXPECT_EQ(std::count(still.begin(), still.end(), 4500.0), static_cast<long>(still.size()));

    ddsim::Process empty(o);
    empty.SetEmptyPipe(true);
    empty.AdvanceTo(1);
    EXPECT_EQ(empty.massFlow(), 0);
    EXPECT_LT(empty.density(), 10);
    EXPECT_NEAR(ddsim::Process::WaterDensity(4), 999.97, 0.01);
}

}  // namespace

namespace {

// Command 2's loop current and percent of range (singles on the wire: to 1e-5).
std::pair<double, double> Loop(const std::map<std::string, Value>& fields) {
    auto round = [](double x) { return std::round(x * 1e5) / 1e5; };
    return {round(Number(fields.at("actual_current_1"))), round(Number(fields.at("flow_percent_range")))};
}

TEST_F(Meter, FixedCurrentDrivesTheLoopTrimsMoveItAndLeavingReturnsToTheProcess) {
    EXPECT_EQ(Loop(Fields(Ask(2))), std::make_pair(11.2, 45.0));
    const Frame fixed = Ask(40, Float(4.0f));
    ASSERT_EQ(fixed.responseCode(), 0);
    EXPECT_EQ(fixed.deviceStatus() & ddsim::Device::kLoopCurrentFixed, ddsim::Device::kLoopCurrentFixed);
    EXPECT_EQ(Loop(Fields(Ask(2))), std::make_pair(4.0, 0.0));
    // The host's meter reads 4.02 mA: the device lowers its output by the difference; a
    // trim changes the configuration.
    EXPECT_EQ(fixed.deviceStatus() & ddsim::Device::kConfigChanged, 0);
    const Frame trimmed = Ask(45, Float(4.02f));
    ASSERT_EQ(trimmed.responseCode(), 0);
    EXPECT_NE(trimmed.deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_NEAR(Loop(Fields(Ask(2))).first, 3.98, 1e-6);
    // A gain trim at 20 mA with what the host's meter reads: 20 mA exactly afterwards,
    // the zero where it was.
    ASSERT_EQ(Ask(40, Float(20.0f)).responseCode(), 0);
    const double at20 = Loop(Fields(Ask(2))).first;
    EXPECT_NEAR(at20, 19.98, 1e-5);
    ASSERT_EQ(Ask(46, Float(static_cast<float>(at20))).responseCode(), 0);
    EXPECT_NEAR(Loop(Fields(Ask(2))).first, 20, 1e-5);
    ASSERT_EQ(Ask(40, Float(4.0f)).responseCode(), 0);
    EXPECT_NEAR(Loop(Fields(Ask(2))).first, 3.98, 1e-5);
    // Leaving fixed mode: the process drives the loop again, through the trims.
    const Frame left = Ask(40, Float(0.0f));
    EXPECT_EQ(left.deviceStatus() & ddsim::Device::kLoopCurrentFixed, 0);
    const auto [current, percent] = Loop(Fields(Ask(2)));
    EXPECT_DOUBLE_EQ(percent, 45);
    EXPECT_NEAR(current, 3.98 + (11.2 - 4) * (20 - 3.98) / 16, 1e-5);
}

TEST_F(Meter, RangeDampingAndTransferFunctionActOnTheOutput) {
    auto range = [&](std::uint8_t unit, float urv, float lrv) {
        Bytes b = {unit};
        for (float x : {urv, lrv}) hart::PutFloat(b, x);
        return Ask(35, b).responseCode();
    };
    struct Case {
        std::uint8_t unit;
        float urv, lrv;
        int code;
    };
    const Case refused[] = {
        {32, 100, 0, 2},             // °C is no mass flow unit
        {75, 30000, 0, 11},          // above the upper sensor limit
        {75, 9000, -30000, 10},      // below the lower sensor limit
        {75, 30000, -30000, 13},     // both
    };
    for (const auto& c : refused) EXPECT_EQ(range(c.unit, c.urv, c.lrv), c.code) << c.urv << " " << c.lrv;
    EXPECT_EQ(Loop(Fields(Ask(2))), std::make_pair(11.2, 45.0));  // nothing taken
    ASSERT_EQ(range(70, 2500, 0), 0);  // 0..2500 g/s = 0..9000 kg/h
    EXPECT_NEAR(Read("full_scale_value_1_1"), 9000, 1e-3);
    EXPECT_EQ(Loop(Fields(Ask(2))), std::make_pair(12.0, 50.0));
    EXPECT_EQ(range(75, 100, 0), 14);  // span below the minimum: taken, with a warning

    ASSERT_EQ(range(75, 9000, 0), 0);
    // Damping: 10 s; a step from 50 % to 100 % reaches 1 - 1/e of the way in 10 s.
    ASSERT_EQ(Ask(34, Float(10.0f)).responseCode(), 0);
    EXPECT_DOUBLE_EQ(Read("timeconst1"), 10);
    device_->process().SetFlow(9000);
    now_ += 10;
    EXPECT_NEAR(Loop(Fields(Ask(2))).second, 50 + 50 * (1 - std::exp(-1.0)), 1e-3);
    EXPECT_EQ(Number(Fields(Ask(1))["pv"]), 9000);  // the digital value is not damped
    // Square root: 25 % of the flow range is half the output range.
    ASSERT_EQ(Ask(34, Float(0.0f)).responseCode(), 8);  // below 0.01 s: set to the nearest
    device_->process().SetFlow(2250);
    d_.SetValue("transfer_function", std::int64_t{1});
    now_ += 1;
    EXPECT_NEAR(Loop(Fields(Ask(2))).second, 50, 1e-3);
}

TEST_F(Meter, ConfigurationChangedIsKeptPerMasterAndClearedBy38ForItsSender) {
    const bool primary = true, secondary = false;
    EXPECT_EQ(Ask(13, {}, primary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    ASSERT_EQ(Write("LCD_contrast", std::int64_t{20}, secondary), 0);
    EXPECT_NE(Ask(13, {}, primary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_NE(Ask(13, {}, secondary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_EQ(Ask(38, {}, secondary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_EQ(Ask(13, {}, secondary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_NE(Ask(13, {}, primary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
    EXPECT_EQ(Ask(38, {}, primary).deviceStatus() & ddsim::Device::kConfigChanged, 0);
}

class FaultyMeter : public Meter {
protected:
    static ddsim::MeterOptions With(std::vector<std::string> faults) {
        ddsim::MeterOptions o = Still();
        o.faults = std::move(faults);
        o.writeProtect = true;
        return o;
    }
    FaultyMeter() : Meter(With({"empty-pipe", "current-saturated"})) {}
};

TEST_F(FaultyMeter, ConditionsShowInTheStatusAndTheProcess) {
    const Frame status = Ask(48);
    using D = ddsim::Device;
    EXPECT_EQ(status.deviceStatus(), D::kMoreStatus | D::kLoopCurrentSaturated);
    auto bytes = Fields(status);
    EXPECT_EQ(bytes["xmtr_specific_status_5"], Value{std::int64_t{0x10}});  // empty pipe
    EXPECT_EQ(bytes["xmtr_specific_status_7"], Value{std::int64_t{0x01}});  // current output overflow
    EXPECT_EQ(Read("mass_flow"), 0);
    EXPECT_LT(Read("density"), 10);
    EXPECT_NEAR(Loop(Fields(Ask(2))).first, 20.5, 1e-6);
    // Write protection refuses with 7.
    EXPECT_EQ(Write("LCD_contrast", std::int64_t{20}), 7);
    EXPECT_EQ(Ask(40, Float(4.0f)).responseCode(), 7);

    // A malfunction sends the loop to the failsafe current (the minimum by default).
    device_ = std::make_unique<ddsim::Device>(d_, With({"amplifier"}), [this] { return now_; });
    const Frame broken = Ask(2);
    EXPECT_EQ(broken.deviceStatus(), D::kMalfunction | D::kMoreStatus);
    EXPECT_NEAR(Loop(Fields(broken)).first, 3.6, 1e-6);
    try {
        ddsim::FindFault("empty-pip");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("; did you mean empty-pipe?"));
    }
}

TEST_F(Meter, AMeterAtAnotherPollingAddressHoldsItsLoopAt4mA) {
    ddsim::MeterOptions o = Still();
    o.pollingAddress = 3;
    device_ = std::make_unique<ddsim::Device>(d_, o, [this] { return now_; });
    Frame f;
    f.address = hart::Address::Short(3);
    f.command = 2;
    const auto reply = device_->Answer(f);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Loop(Fields(*reply)), std::make_pair(4.0, 45.0));
    f.address = hart::Address::Short(0);
    EXPECT_FALSE(device_->Answer(f));
}

}  // namespace
