// The simulated meter against the layouts the component computes: identity with the
// masked byte of command 0, commands 144 and 145 at both ends of the index range, the
// response codes of writes, write protection, fixed-current mode, and the same device
// over HART-IP and the pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "hart/hartip.h"
#include "hart/link.h"
#include "hart/server.h"
#include "hart/values.h"
#include "tools/ddsim/device.h"
#include "tools/online/description.h"
#include "tests/support/temp_dir.h"

using hart::Bytes;
using hart::Frame;
using hart::Value;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// One description and one device on it, sharing a clock the test moves. Members are built in
// declaration order, so d_ and now_ exist before device_ is constructed from them.
class Simulator : public testing::Test {
protected:
    // A still process (no noise) on a clock the test moves.
    static ddsim::MeterOptions Still() {
        ddsim::MeterOptions o;
        // No noise keeps the flow at its set-point, so exact comparisons such as 4500.0 hold.
        o.process.noisePercent = 0;
        return o;
    }
    // The lambda returns now_ each time the device asks, so a test that changes now_ changes the
    // time the device sees.
    Simulator() : device_(d_, Still(), [this] { return now_; }) {}

    // Asks the device at short address 0. If there is no reply, the test records a failure and Ask
    // returns a default Frame, so the caller goes on with its response code and data.
    Frame Ask(std::uint8_t command, Bytes data = {}) {
        Frame f;
        f.address = hart::Address::Short(0);
        f.command = command;
        f.data = std::move(data);
        auto reply = device_.Answer(f);
        EXPECT_TRUE(reply.has_value()) << "no reply to command " << int(command);
        return reply.value_or(Frame{});
    }
    // The request data of a command from the given values (the rest from the store).
    Bytes Request(const std::string& command, const std::map<std::string, Value>& values) {
        const auto cmd = d_.Command(command);
        return hart::EncodeFields(cmd.request, [&](const hart::Field& f) -> std::optional<Value> {
            if (auto it = values.find(f.variable); it != values.end()) return it->second;
            return d_.Value(f.variable);
        });
    }
    // Decodes the reply data with the named command's reply layout. A variable that appears twice
    // keeps its last value in the map.
    std::map<std::string, Value> Decode(const std::string& command, const Frame& reply) {
        std::map<std::string, Value> out;
        for (const auto& v : hart::DecodeFields(d_.Command(command).reply, reply.data).values) out[v.variable] = v.value;
        return out;
    }
    // An element of variable_array: its index and variable.
    std::pair<int, ddonline::VariableInfo> Element(const std::function<bool(const ddonline::VariableInfo&)>& pick) {
        for (const auto& [index, name] : d_.ArrayElements("variable_array")) {
            if (name.empty()) continue;
            auto v = d_.Variable(name);
            if (pick(v)) return {index, v};
        }
        ADD_FAILURE() << "no such element";
        return {-1, {}};
    }

    ddonline::Description d_{DD_BIN_DIR "/DDCVSK_H60650303.so"};
    double now_ = 1000;
    ddsim::Device device_;
};

TEST_F(Simulator, Command0SharesOneByteBetweenHardwareRevisionAndSignalingCode) {
    d_.SetValue("hardware_revision", std::int64_t{5});
    d_.SetValue("physical_signaling_code", std::int64_t{2});
    const Frame r = Ask(0);
    // status bytes, 254, manufacturer 96, device type 101, preambles, revisions 5 3 3,
    // 5 << 3 | 2, flags, device id 0x000101.
    EXPECT_THAT(r.data, ElementsAre(0, 0, 254, 96, 101, 5, 5, 3, 3, 0x2A, 0, 0x00, 0x01, 0x01));
    // Decoding splits the shared byte back: 0x2A is 42, 42 >> 3 is 5 and 42 & 7 is 2.
    auto v = Decode("read_unique_identifier", r);
    EXPECT_EQ(v["hardware_revision"], Value{std::int64_t{5}});
    EXPECT_EQ(v["physical_signaling_code"], Value{std::int64_t{2}});
    // The long address built from the identity reaches the same device; another does not.
    Frame f;
    // Uses the manufacturer 96, device type 101 and device id 0x000101 that command 0 returned.
    // Changing only the id gives an address the device ignores, and Answer returns no value.
    f.address = hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000101));
    f.command = 13;
    EXPECT_TRUE(device_.Answer(f).has_value());
    f.address = hart::Address::Long(hart::Address::UniqueId(96, 101, 0x000102));
    EXPECT_FALSE(device_.Answer(f).has_value());
}

TEST_F(Simulator, Command144AtBothEndsOfTheIndexRange) {
    const Frame first = Ask(144, {0});
    ASSERT_EQ(first.responseCode(), 0);
    auto v = Decode("read_member_of_variable_array", first);
    EXPECT_EQ(v["mass_flow"], Value{4500.0});  // kg/h
    EXPECT_TRUE(v.count("units_massflow"));
    // Two status bytes, the index byte, the two-byte unit and the four-byte value.
    EXPECT_EQ(first.data.size(), 2u + 1 + 2 + 4);

    const Frame last = Ask(144, {217});
    ASSERT_EQ(last.responseCode(), 0);
    // The 16-character version text takes 12 bytes: at six bits a character in packed ASCII, 16 ×
    // 6 = 96 bits.
    EXPECT_EQ(last.data.size(), 2u + 1 + 2 + 12);
    EXPECT_EQ(Decode("read_member_of_variable_array", last)["sw_version_com"], Value{std::string("V1.00           ")});

    // An index without element, and no index at all.
    EXPECT_EQ(Ask(144, {8}).responseCode(), 2);
    EXPECT_EQ(Ask(144, {}).responseCode(), 5);
}

TEST_F(Simulator, Command145WritesOrRefusesTheSelectedParameter) {
    // An element with a maximum that is neither enumerated nor float, so every case value encodes
    // exactly as an integer.
    const auto [limited, info] = Element([](const ddonline::VariableInfo& v) {
        return v.max.has_value() && v.type != hart::FieldType::Enumerated && v.type != hart::FieldType::Float;
    });
    ASSERT_GE(limited, 0);
    d_.SetValue("variable_array_index", std::int64_t{limited});
    struct Case {
        double value;
        int code;
    };
    // Cases: one above the maximum gives 3, one below the minimum (0 if none) gives 4, and the
    // maximum itself is taken.
    for (const Case& c : {Case{*info.max + 1, 3}, Case{info.min.value_or(0) - 1, 4}, Case{*info.max, 0}}) {
        SCOPED_TRACE(c.value);
        if (c.value < 0 && info.type != hart::FieldType::Integer) continue;  // not encodable unsigned
        // The request layout depends on the selected element, so the index is stored before
        // Request asks for the command.
        d_.SetValue("variable_array_index", std::int64_t{limited});
        const Bytes req = Request("write_member_of_variable_array",
                                  {{"variable_array_index", std::int64_t{limited}}, {info.name, static_cast<std::int64_t>(c.value)}});
        EXPECT_EQ(Ask(145, req).responseCode(), c.code);
    }
    // Only the last case was taken, so the stored value is the maximum; the two refusals left
    // nothing.
    EXPECT_EQ(d_.Value(info.name), Value{static_cast<std::int64_t>(*info.max)});

    // An enumeration value the parameter does not list: the device's own code 6.
    const auto [enumerated, e] = Element([](const ddonline::VariableInfo& v) {
        return v.type == hart::FieldType::Enumerated && !v.enums.empty() && v.size == 1;
    });
    ASSERT_GE(enumerated, 0);
    std::int64_t unlisted = 0;
    while (e.HasEnum(unlisted)) ++unlisted;
    const auto before = d_.Value(e.name);
    d_.SetValue("variable_array_index", std::int64_t{enumerated});
    const Bytes req = Request("write_member_of_variable_array",
                              {{"variable_array_index", std::int64_t{enumerated}}, {e.name, unlisted}});
    EXPECT_EQ(Ask(145, req).responseCode(), 6);
    EXPECT_EQ(d_.Value(e.name), before);
}

// Requests for elements the arrays lack leave nothing behind in the host, however many
// come; the diagnostics stay with the command's computed description.
TEST_F(Simulator, RequestsForMissingElementsLeaveNoDiagnosticsBehind) {
    // Two hundred rounds of requests at index 200, for both commands, must leave this count where
    // it is.
    const std::size_t before = d_.host().diagnostics().size();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Ask(144, {200}).responseCode(), 2);
        // Only the diagnostics count matters here, so the response code is not checked.
        Ask(145, {200, 0, 0, 0, 0, 0});
    }
    EXPECT_EQ(d_.host().diagnostics().size(), before);
    // Computing the description for index 200 directly does report diagnostics, but on the
    // command, not in the host.
    d_.SetValue("variable_array_index", std::int64_t{200});
    EXPECT_FALSE(d_.Command("read_member_of_variable_array").diagnostics.empty());
    EXPECT_EQ(d_.host().diagnostics().size(), before);
}

TEST_F(Simulator, WriteProtectionRefusesWithCode7AndChangesNothing) {
    d_.SetValue("write_protect", std::int64_t{1});
    const Bytes tag = Request("write_tag_descriptor_date", {{"tag", std::string("FT-101")}});
    const Frame r = Ask(18, tag);
    EXPECT_EQ(r.responseCode(), 7);
    // A refused reply holds only the two status bytes.
    EXPECT_EQ(r.data.size(), 2u);
    EXPECT_EQ(d_.Value("tag"), Value{std::string("FT-100")});
    EXPECT_EQ(device_.status() & ddsim::Device::kConfigChanged, 0);
    d_.SetValue("variable_array_index", std::int64_t{0});
    EXPECT_EQ(Ask(145, Request("write_member_of_variable_array", {{"mass_flow", 1.0}})).responseCode(), 7);
    EXPECT_EQ(d_.Value("mass_flow"), Value{4500.0});
    // Command 38 is also a write and is refused under protection.
    EXPECT_EQ(Ask(38).responseCode(), 7);
}

TEST_F(Simulator, WritesSetConfigurationChangedUntilCommand38) {
    const Bytes tag = Request("write_tag_descriptor_date", {{"tag", std::string("FT-101")}});
    // Only the first three bytes of the request arrive: code 5, and nothing is written.
    EXPECT_EQ(Ask(18, Bytes(tag.begin(), tag.begin() + 3)).responseCode(), 5);
    const Frame r = Ask(18, tag);
    EXPECT_EQ(r.responseCode(), 0);
    EXPECT_EQ(r.deviceStatus() & ddsim::Device::kConfigChanged, ddsim::Device::kConfigChanged);
    // The tag comes back padded to eight characters: "FT-101" and two spaces.
    EXPECT_EQ(Decode("read_tag_descriptor_date", Ask(13))["tag"], Value{std::string("FT-101  ")});
    EXPECT_EQ(Ask(38).deviceStatus() & ddsim::Device::kConfigChanged, 0);
}

TEST_F(Simulator, FixedCurrentModeEnteredAndLeftByCommand40) {
    auto current = [&](const char* command, double mA) { return Request(command, {{"actual_current_1", mA}}); };
    // A zero trim outside fixed-current mode is refused with 9.
    EXPECT_EQ(Ask(45, current("trim_pv_current_dac_zero", 4.0)).responseCode(), 9);
    // 30 mA is too high (3) and 1 mA too low (4); neither enters fixed mode.
    EXPECT_EQ(Ask(40, current("enter_exit_fixed_pv_current_mode", 30.0)).responseCode(), 3);
    EXPECT_EQ(Ask(40, current("enter_exit_fixed_pv_current_mode", 1.0)).responseCode(), 4);
    const Frame fixed = Ask(40, current("enter_exit_fixed_pv_current_mode", 4.0));
    EXPECT_EQ(fixed.responseCode(), 0);
    EXPECT_TRUE(device_.fixedCurrent());
    EXPECT_EQ(fixed.deviceStatus() & ddsim::Device::kLoopCurrentFixed, ddsim::Device::kLoopCurrentFixed);
    // In fixed mode the zero trim is taken; a gain trim at 25 mA is still too high.
    EXPECT_EQ(Ask(45, current("trim_pv_current_dac_zero", 4.01)).responseCode(), 0);
    EXPECT_EQ(Ask(46, current("trim_pv_current_dac_gain", 25.0)).responseCode(), 3);
    // A current of 0 leaves fixed mode.
    EXPECT_EQ(Ask(40, current("enter_exit_fixed_pv_current_mode", 0.0)).deviceStatus() &
                  ddsim::Device::kLoopCurrentFixed,
              0);
    EXPECT_FALSE(device_.fixedCurrent());
}

TEST_F(Simulator, RefusedWritesChangeNothing) {
    // Command 18 with a month 13: refused, and tag, descriptor and date stay as they were.
    struct Case {
        const char* what;
        std::uint8_t command;
        std::function<void(Bytes&)> damage;
    };
    // A request the device takes; each case spoils one date byte counted from the end, where the
    // day is three from the end and the month two.
    const Bytes good = Request("write_tag_descriptor_date", {{"tag", std::string("FT-999")},
                                                            {"descriptor", std::string("CHANGED")}});
    const Case cases[] = {
        {"month 13", 18, [](Bytes& b) { b[b.size() - 2] = 13; }},
        {"day 0", 18, [](Bytes& b) { b[b.size() - 3] = 0; }},
        {"day 32", 18, [](Bytes& b) { b[b.size() - 3] = 32; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A snapshot of command 13, so the reply after the refusal can be compared byte for byte.
        const auto before13 = Ask(13).data;
        Bytes req = good;
        c.damage(req);
        const Frame r = Ask(c.command, req);
        EXPECT_NE(r.responseCode(), 0);
        EXPECT_EQ(r.data.size(), 2u);
        EXPECT_EQ(d_.Value("tag"), Value{std::string("FT-100")});
        EXPECT_EQ(d_.Value("descriptor"), Value{std::string("CORIOLIS METER")});
        EXPECT_EQ(device_.status() & ddsim::Device::kConfigChanged, 0);
        const Frame after = Ask(13);
        EXPECT_EQ(after.responseCode(), 0);
        EXPECT_EQ(after.data, before13);
    }
    // The undamaged request is then taken, so each refusal came from the date alone; the tag is
    // stored padded.
    EXPECT_EQ(Ask(18, good).responseCode(), 0);
    EXPECT_EQ(d_.Value("tag"), Value{std::string("FT-999  ")});
}

TEST_F(Simulator, AValuesFileWithAValueItsVariableDoesNotTakeIsRefusedWhole) {
    // Each file also sets the descriptor first: a refused file changes nothing at all.
    testsupport::TempDir dir("ddsim_values_");
    const std::string path = (dir.path() / "values.json").string();
    struct Case {
        const char* member;    // the member after "descriptor"
        const char* expected;  // what the message says the variable takes
    };
    const Case cases[] = {
        {R"("mass_flow": "abc")", R"("mass_flow" takes a number)"},
        {R"("mass_flow": true)", R"("mass_flow" takes a number)"},
        {R"("mass_flow": 1e39)", R"("mass_flow" takes a number)"},
        {R"("tag": 12)", R"("tag" takes text of at most 8 characters in packed ASCII)"},
        {R"("tag": "ft-100")", R"("tag" takes text of at most 8 characters in packed ASCII)"},
        {R"("tag": "FT-1000000")", R"("tag" takes text of at most 8 characters)"},
        {R"("message": ["A"])", R"("message" takes text)"},
        {R"("polling_address": -5)", R"("polling_address" takes an integer from 0 to )"},
        {R"("polling_address": 2.5)", R"("polling_address" takes an integer from 0 to )"},
        {R"("polling_address": "3")", R"("polling_address" takes an integer from 0 to )"},
        // Beyond what an integer holds, as JSON's unsigned and as a real.
        {R"("polling_address": 12345678901234567890)", R"("polling_address" takes an integer from 0 to )"},
        {R"("polling_address": 99999999999999999999)", R"("polling_address" takes an integer from 0 to )"},
        {R"("device_id": 16777216)", R"("device_id" takes an integer from 0 to 16777215)"},
        {R"("units_massflow_local": 9999)", R"("units_massflow_local" takes one of its values 1 (g/min), )"},
        {R"("date": "2024-13-01")", R"("date" takes a date, YYYY-MM-DD or DD.MM.YYYY)"},
        {R"("date": 20240101)", R"("date" takes a date)"},
        {R"("mass_flw": 1)", R"(no variable "mass_flw"; did you mean mass_flow)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // Each file sets a valid descriptor before the bad member. The descriptor staying at its
        // old text shows the whole file was refused.
        std::ofstream(path) << R"({"descriptor": "CHANGED", )" << c.member << "}";
        try {
            device_.LoadValues(path);
            ADD_FAILURE() << "taken";
        } catch (const ddsim::ValuesError& e) {
            // The message starts with the file's path, names what the variable takes, and stays on
            // one line.
            EXPECT_THAT(e.what(), testing::StartsWith("the values file " + path + ": "));
            EXPECT_THAT(e.what(), testing::HasSubstr(c.expected));
            EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr("\n")));
        }
        EXPECT_EQ(d_.Value("descriptor"), Value{std::string("CORIOLIS METER")});
    }
    // What the variables do take: integral reals, true for 1, text that fits.
    std::ofstream(path) << R"({"polling_address": 2.0, "write_protect": true, "tag": "FT-9", "mass_flow": 4000})";
    device_.LoadValues(path);
    EXPECT_EQ(d_.Value("polling_address"), Value{std::int64_t{2}});
    EXPECT_EQ(d_.Value("write_protect"), Value{std::int64_t{1}});
    EXPECT_EQ(d_.Value("tag"), Value{std::string("FT-9")});
}

// The server answering through ddsim's device, on a thread; an exception that escapes
// the server is kept rather than ending the test program.
class Served {
public:
    // The handler captures the device by reference, so the device must outlive Served. Port 0 is
    // requested, and clients connect to whatever server().port() reports.
    explicit Served(ddsim::Device& device) : server_(Options(), [&device](const Frame& f) { return device.Answer(f); }) {
        thread_ = std::thread([this] {
            try {
                // Run occupies the thread. An exception that leaves it is stored as text for
                // escaped() instead of ending the program.
                server_.Run();
            } catch (const std::exception& e) {
                escaped_ = e.what();
            }
        });
    }
    // Stop comes before join so that Run can return and the join can end.
    ~Served() {
        server_.Stop();
        thread_.join();
    }
    static hart::ServerOptions Options() {
        hart::ServerOptions o;
        o.port = 0;
        return o;
    }
    hart::Server& server() { return server_; }
    const std::string& escaped() const { return escaped_; }

private:
    hart::Server server_;
    std::string escaped_;
    // Declared last, so server_ and escaped_ exist before the thread that uses them starts.
    std::thread thread_;
};

// With 253 data bytes the echo is 2 + 253 = 255 bytes and still fits. With 254 or 255 it would
// need 256 or 257 bytes, so the device answers code 6 with only the status bytes.
TEST_F(Simulator, ARequestWhoseEchoNoFrameHoldsIsAnsweredWithAResponseCode) {
    // Commands whose fields the description leaves unresolved echo what they receive; with
    // 254 or 255 data bytes the echo after the two status bytes exceeds a frame.
    Served s(device_);
    hart::ip::ClientSettings settings;
    settings.timeout = std::chrono::milliseconds(5000);
    settings.retries = 0;
    auto serial = hart::OpenSerial(s.server().serialPath(), settings);
    for (auto transport : {hart::ip::Transport::Tcp, hart::ip::Transport::Udp}) {
        settings.transport = transport;
        hart::ip::Client client("127.0.0.1", s.server().port(), settings);
        for (std::uint8_t command : {34, 35, 49}) {
            for (std::size_t size : {253u, 254u, 255u}) {
                SCOPED_TRACE(testing::Message() << "command " << int(command) << ", " << size << " bytes");
                Frame req;
                req.address = device_.LongAddress();
                req.command = command;
                req.data = Bytes(size, 0x11);
                // Command 35 echoes only a range it accepts, so the first nine bytes are replaced
                // by one.
                if (command == 35) {
                    // A range the meter takes (kg/h, 10000 to 0), so that the echo follows.
                    const Bytes range = {75, 0x46, 0x1C, 0x40, 0x00, 0, 0, 0, 0};
                    std::copy(range.begin(), range.end(), req.data.begin());
                }
                // The same request goes over HART-IP and over the serial link, and both must give
                // the same result.
                for (hart::Link* link : {static_cast<hart::Link*>(&client), serial.get()}) {
                    const Frame r = link->Transact(req);
                    if (size == 253) {
                        EXPECT_EQ(r.data.size(), 255u);
                    } else {
                        EXPECT_EQ(r.responseCode(), 6);
                        EXPECT_EQ(r.data.size(), 2u);
                    }
                }
                // Checked after every size, so an exception raised in the server thread is tied to
                // the request that caused it.
                ASSERT_EQ(s.escaped(), "");
            }
        }
    }
}

TEST_F(Simulator, Command11ToTheBroadcastAddressIsAnsweredByTheDeviceWithThatTag) {
    Served s(device_);
    hart::ip::ClientSettings settings;
    settings.timeout = std::chrono::milliseconds(5000);
    settings.retries = 0;
    hart::ip::Client client("127.0.0.1", s.server().port(), settings);
    auto serial = hart::OpenSerial(s.server().serialPath(), settings);
    auto ask = [&](hart::Link& link, const std::string& tag) {
        Frame req;
        // The broadcast long address; the tag in the data picks the device.
        req.address = hart::Address::Long(0);
        req.command = 11;
        req.data = Request("read_unique_identifier_with_tag", {{"tag", tag}});
        return link.Transact(req);
    };
    for (hart::Link* link : {static_cast<hart::Link*>(&client), serial.get()}) {
        SCOPED_TRACE(link->Describe());
        const Frame r = ask(*link, "FT-100");
        EXPECT_EQ(r.responseCode(), 0);
        // The reply keeps the broadcast address it was asked at.
        EXPECT_EQ(r.address, hart::Address::Long(0));
        // The identity of command 0 follows: 254, manufacturer 96, device type 101.
        ASSERT_GE(r.data.size(), 5u);
        EXPECT_THAT(Bytes(r.data.begin() + 2, r.data.begin() + 5), ElementsAre(254, 96, 101));
    }
    // Another tag: no device answers (over HART-IP the server says so at once).
    try {
        ask(client, "FT-999");
        ADD_FAILURE() << "answered";
    } catch (const hart::LinkError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("no device answers command 11 at long 00:00:000000"));
    }
}

TEST_F(Simulator, AnswersOverHartIpAndThePseudoTerminal) {
    hart::ServerOptions o;
    o.port = 0;
    // The server is built here without Served, so an exception from Run is not caught on this
    // thread.
    hart::Server server(o, [&](const Frame& f) { return device_.Answer(f); });
    std::thread t([&] { server.Run(); });
    Frame req;
    req.address = device_.LongAddress();
    req.command = 144;
    req.data = {0};
    hart::ip::ClientSettings s;
    s.timeout = std::chrono::milliseconds(5000);
    s.retries = 0;
    {
        hart::ip::Client c("127.0.0.1", server.port(), s);
        EXPECT_EQ(Decode("read_member_of_variable_array", c.Transact(req))["mass_flow"], Value{4500.0});
    }
    auto serial = hart::OpenSerial(server.serialPath(), s);
    EXPECT_EQ(Decode("read_member_of_variable_array", serial->Transact(req))["mass_flow"], Value{4500.0});
    // Stop first so that Run returns and the join can end.
    server.Stop();
    t.join();
}

}  // namespace
