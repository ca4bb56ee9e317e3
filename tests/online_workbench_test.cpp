// The workbench pieces both front ends use, against ddsim: a device opened and checked
// against the description, the checked write (value before, acknowledgement, read-back,
// refreshed names, refusals before anything is written), the access-code rule, the
// history recorder with its events, and a lost link noticed at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/simulator.h"
#include "support/temp_dir.h"
#include "tools/online/bench.h"
#include "tools/online/config.h"
#include "tools/online/recorder.h"
#include "tools/online/write.h"

using testing::HasSubstr;

namespace {

constexpr const char* kLibrary = DD_BIN_DIR "/DDCVSK_H60650303.so";

class OnlineWorkbench : public testing::Test {
protected:
    ddonline::DeviceAddress Address() {
        ddonline::DeviceAddress a;
        a.link.hartIp = sim_.hartIp();
        a.link.timeoutMs = 500;
        a.link.retries = 0;
        a.deadline = std::chrono::seconds(5);
        return a;
    }
    std::string Shown(ddonline::OpenedDevice& dev, const std::string& name) {
        return ddonline::Plain(dev.description.Value(name).value_or(hart::Value{}));
    }

    // Both options turn the simulator's noise off.
    testsupport::Simulator sim_{{"--noise", "0"}};
    ddonline::Description description_{kLibrary};
};

// Opening against the identity built from the same library leaves mismatch empty. Identification
// is expected to come from command 0, and the simulator's starting tag is FT-100, the same value
// the checked write test later sees as the value before.
TEST_F(OnlineWorkbench, OpensAndIdentifiesTheDevice) {
    ASSERT_FALSE(sim_.hartIp().empty());
    ddonline::OpenedDevice dev(description_, Address(), ddonline::DescriptionIdentity(description_, kLibrary));
    EXPECT_EQ(dev.mismatch, "");
    EXPECT_NO_THROW(dev.RequireMatch(false));
    EXPECT_EQ(dev.identification.command.number, 0);
    EXPECT_EQ(dev.Tagged().tag, "FT-100");

    // A description made for another device type refuses it unless forced.
    ddonline::Identity other = dev.expected;
    // Only the device type is changed, and that alone makes the opened device report a mismatch.
    // Constructing it does not throw; the refusal comes from RequireMatch.
    other.deviceType += 1;
    ddonline::OpenedDevice foreign(description_, Address(), other);
    EXPECT_THAT(foreign.mismatch, HasSubstr("does not match the description"));
    // RequireMatch(false) must throw OnlineError, and its message has to point to --force.
    // RequireMatch(true) must then accept the same mismatched device.
    try {
        foreign.RequireMatch(false);
        ADD_FAILURE() << "a foreign device was taken";
    } catch (const ddonline::OnlineError& e) {
        EXPECT_THAT(e.what(), HasSubstr("--force goes on regardless"));
    }
    EXPECT_NO_THROW(foreign.RequireMatch(true));
}

TEST_F(OnlineWorkbench, ACheckedWriteReportsBeforeAcknowledgementAndReadBack) {
    ddonline::OpenedDevice dev(description_, Address(), ddonline::DescriptionIdentity(description_, kLibrary));
    // Counts calls of the acknowledged callback; one successful write must call it exactly once.
    int acknowledged = 0;
    std::optional<hart::Value> seenBefore;
    ddonline::WriteOptions options;
    // CheckedWrite calls this after the device acknowledges, passing the exchange (code 0), the
    // value before and the value written. It keeps the value before so it can be compared with the
    // one CheckedWrite returns.
    options.acknowledged = [&](const ddonline::Exchange& ex, const std::optional<hart::Value>& before,
                               const hart::Value& written) {
        ++acknowledged;
        seenBefore = before;
        EXPECT_EQ(ex.code, 0);
        EXPECT_EQ(ddonline::Plain(written), "FT-222");
    };
    // One call gives back the value before, the read-back and the refreshed names together.
    const auto out = ddonline::CheckedWrite(dev.session, description_, dev.carriers(), "tag", "FT-222", options);
    EXPECT_EQ(acknowledged, 1);
    ASSERT_TRUE(out.before);
    EXPECT_EQ(ddonline::Plain(*out.before), "FT-100");
    ASSERT_TRUE(seenBefore);
    // The streamed message shows the read-back error, or "no read-back" when the result carries
    // none.
    ASSERT_TRUE(out.readBack && out.readBack->reading) << (out.readBack ? out.readBack->error : "no read-back");
    EXPECT_EQ(ddonline::Plain(out.readBack->reading->value), "FT-222");

    // The names the refresh relations give are read again, in their order.
    const auto refresh = description_.RefreshAfterWrite("assign_totalizer_1");
    ASSERT_FALSE(refresh.empty());
    // The current value is read first and written back unchanged, so the device keeps its setting
    // while the write still runs the refresh.
    const auto now = ddonline::RunReads(dev.session, ddonline::PlanReads(description_, dev.carriers(), {"assign_totalizer_1"}));
    ASSERT_TRUE(now.at(0).reading);
    const auto unit = ddonline::CheckedWrite(dev.session, description_, dev.carriers(), "assign_totalizer_1",
                                             ddonline::Plain(now.at(0).reading->value));
    // The refreshed names must match the relation list one for one, in the same order, and each
    // must carry a reading.
    ASSERT_EQ(unit.refreshed.size(), refresh.size());
    for (std::size_t i = 0; i < refresh.size(); ++i) {
        EXPECT_EQ(unit.refreshed[i].name, refresh[i]);
        EXPECT_TRUE(unit.refreshed[i].reading) << unit.refreshed[i].error;
    }
}

TEST_F(OnlineWorkbench, RefusalsComeBeforeAnythingIsWritten) {
    ddonline::OpenedDevice dev(description_, Address(), ddonline::DescriptionIdentity(description_, kLibrary));
    // At the end this count must still be 0: not one refused write may reach the acknowledgement.
    int acknowledged = 0;
    ddonline::WriteOptions options;
    options.acknowledged = [&](const ddonline::Exchange&, const std::optional<hart::Value>&, const hart::Value&) {
        ++acknowledged;
    };
    // badValue says which exception a case must throw. ValueError is caught before OnlineError, so
    // a refusal flagged false that comes as ValueError fails the EXPECT_TRUE.
    struct Case {
        const char* name;
        const char* value;
        const char* message;
        bool badValue;  // ValueError: the text is no value of the variable
    };
    // Each case is refused for a different reason: a limit, unparsable text, the access code, a
    // read-only variable, and a misspelled name answered with a suggestion.
    const Case cases[] = {
        {"polling_address", "99", "above the upper limit", true},
        {"low_flow_cutoff", "soon", "expected a number", true},
        {"K_factor", "1.5", "only under the service access code", false},
        {"mass_flow", "1", "allows reading it only", false},
        {"tga", "x", "did you mean tag", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ddonline::CheckedWrite(dev.session, description_, dev.carriers(), c.name, c.value, options);
            ADD_FAILURE() << "written";
        } catch (const ddonline::ValueError& e) {
            EXPECT_TRUE(c.badValue);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        } catch (const ddonline::OnlineError& e) {
            EXPECT_FALSE(c.badValue);
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    EXPECT_EQ(acknowledged, 0);
    // The rule behind the third: the attributes of K_factor read the access code.
    EXPECT_TRUE(description_.NeedsAccessCode("K_factor"));
    EXPECT_FALSE(description_.NeedsAccessCode("tag"));
    EXPECT_FALSE(description_.NeedsAccessCode("no_such_variable"));

    // With the service access code, the same write goes through.
    options.accessCode = "7391";
    // With the access code set, the same K_factor write goes through and the callback runs for the
    // first time.
    EXPECT_NO_THROW(ddonline::CheckedWrite(dev.session, description_, dev.carriers(), "K_factor", "1.5", options));
    EXPECT_EQ(acknowledged, 1);
    // A wrong code is given. If CheckedWrite throws, its message must not repeat that code. If it
    // does not throw, nothing is checked.
    options.accessCode = "1234";
    try {
        ddonline::CheckedWrite(dev.session, description_, dev.carriers(), "K_factor", "1.6", options);
    } catch (const ddonline::OnlineError& e) {
        EXPECT_THAT(e.what(), testing::Not(HasSubstr("1234")));
    }
}

TEST_F(OnlineWorkbench, ALostLinkFailsTheRemainingReadsAtOnce) {
    ddonline::OpenedDevice dev(description_, Address(), ddonline::DescriptionIdentity(description_, kLibrary));
    // The carriers are taken while the link is still up, so the plan below can be built after the
    // simulator stops.
    const auto& carriers = dev.carriers();
    // From here on, every exchange on the opened session finds no simulator.
    sim_.Stop();
    const auto plan = ddonline::PlanReads(description_, carriers, {"mass_flow", "tag", "K_factor", "density"});
    ASSERT_GE(plan.steps.size(), 3u);
    std::size_t steps = 0;
    // The progress callback must still run once for each planned step, although every step fails.
    const auto out = ddonline::RunReads(dev.session, plan, &carriers, [&](std::size_t, std::size_t) { ++steps; });
    EXPECT_EQ(steps, plan.steps.size());
    // Each result must lack a reading and have linkLost set.
    for (const auto& r : out) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.reading);
        EXPECT_TRUE(r.linkLost);
    }
    // A write on the lost link throws hart::LinkError rather than returning a result.
    EXPECT_THROW(ddonline::CheckedWrite(dev.session, description_, carriers, "tag", "X"), hart::LinkError);
}

TEST(OnlineRecorder, RecordsEventsButNeverTheAccessCode) {
    testsupport::TempDir dir("online_recorder_");
    const std::string path = (dir.path() / "history.sqlite").string();
    ddonline::Identity device;
    device.manufacturer = 0x60;
    device.deviceType = 0x65;
    device.deviceId = 7;
    device.tag = "FT-7";
    {
        // With true as the second argument the recorder reports itself disabled. Recording through
        // it must not create the database file, which is checked after the scope closes.
        ddonline::HistoryRecorder off(path, true);
        EXPECT_FALSE(off.enabled());
        off.Record(device, ddonline::SummaryEvent("upload", "x"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // With false the recorder is enabled and keeps its store at path.
    ddonline::HistoryRecorder history(path, false);
    ASSERT_TRUE(history.enabled());
    // The old tag carries trailing blanks, but the expected row shows FT-6, so the stored value
    // has them removed.
    history.Record(device, ddonline::WriteEvent("tag", hart::Value{std::string("FT-6   ")}, hart::Value{std::string("FT-7")},
                                                "command 18"));
    // A code_entry write with no value before; no code_entry row may appear among the results.
    history.Record(device, ddonline::WriteEvent("code_entry", std::nullopt, hart::Value{std::int64_t{7391}}, "command 130"));
    history.Record(device, ddonline::MethodEvent("loop_test", "completed"));
    // The code_entry sample must be dropped too. The mass_flow sample keeps 1.5 as its new value,
    // with no old value and an empty detail.
    history.Samples(device, ddonline::UtcNow(), {{"mass_flow", "1.5", "kg/h"}, {"code_entry", "7391", ""}});
    ddhistory::Query q;
    q.kinds = {"write", "method", "sample"};
    const auto rows = history.store().Select(q);
    std::vector<std::string> seen;
    // Each row is flattened to kind:item:old:new:detail, with a missing value shown as "-".
    for (const auto& r : rows) {
        seen.push_back(r.kind + ":" + r.item + ":" + r.oldValue.value_or("-") + ":" + r.newValue.value_or("-") + ":" + r.detail);
    }
    // Exactly these three rows, in any order. Both code_entry records are absent, and so is the
    // summary sent to the disabled recorder.
    EXPECT_THAT(seen, testing::UnorderedElementsAre("write:tag:FT-6:FT-7:command 18", "method:loop_test:-:-:completed",
                                           "sample:mass_flow:-:1.5:"));
}

}  // namespace
