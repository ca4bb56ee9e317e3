// A configuration moved from one meter to another as a technician does it with ddhost
// online upload, download and compare, against two ddsims: values are quantities (a
// value follows its unit, whatever the order of the file), compare compares quantities
// and shows each side in its own unit, a replacement with another device id compares
// equal, and a write-protected meter is refused before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ddhost_runner.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::Simulator;

namespace {

class OnlineTransfer : public testing::Test {
protected:
    RunResult Ddhost(const Simulator& sim, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"online", "--hart-ip", sim.hartIp(), "--timeout", "10000", "--retries", "0",
                                        "--no-history"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(dir_, DD_BIN_DIR "/ddhost", all);
    }
    // The first meter commissioned in t/h, its low flow cutoff 0.05 t/h (50 kg/h), uploaded.
    fs::path Commissioned() {
        Simulator first({"--noise", "0"});
        EXPECT_EQ(Ddhost(first, {"write", "units_massflow_local=t/h"}).status, 0);
        EXPECT_EQ(Ddhost(first, {"write", "low_flow_cutoff=0.05"}).status, 0);
        const fs::path file = dir_ / "first.json";
        const RunResult up = Ddhost(first, {"upload", "--out", file.string()});
        EXPECT_EQ(up.status, 0) << up.err;
        return file;
    }
    testsupport::TempDir tmp_{"online_transfer_"};
    fs::path dir_ = tmp_.path();
};

TEST_F(OnlineTransfer, ADownloadLeavesTheFilesQuantitiesOnAMeterInOtherUnits) {
    const fs::path file = Commissioned();
    // The replacement: other electronics (another device id), in kg/h, its cutoff 20 kg/h.
    Simulator second({"--noise", "0", "--device-id", "4660"});
    // Before: the units and the cutoff differ (50 kg/h is not 20 kg/h), each side in its unit.
    const RunResult before = Ddhost(second, {"compare", file.string(), "device"});
    EXPECT_EQ(before.status, 1);
    EXPECT_THAT(before.out, HasSubstr("low_flow_cutoff              0.05 t/h -> 20 kg/h"));

    const RunResult down = Ddhost(second, {"download", file.string()});
    EXPECT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_THAT(down.out, Not(HasSubstr("failed")));
    const RunResult read = Ddhost(second, {"read", "low_flow_cutoff", "units_massflow"});
    EXPECT_THAT(read.out, HasSubstr("0.0500 t/h"));
    EXPECT_THAT(read.out, HasSubstr("t/h (19968)"));
    const RunResult after = Ddhost(second, {"compare", file.string(), "device"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_THAT(after.out, HasSubstr("no differences"));
    // What tells the two apart only when asked for.
    const RunResult identity = Ddhost(second, {"compare", file.string(), "device", "--identity"});
    EXPECT_EQ(identity.status, 1);
    EXPECT_THAT(identity.out, HasSubstr("device_id                    257 -> 4660"));
}

TEST_F(OnlineTransfer, AValueWhoseUnitStaysIsConvertedIntoTheDevicesUnit) {
    const fs::path file = Commissioned();
    // The file without its unit selection: the meter stays in kg/h and takes 50 kg/h.
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(file));
    doc["values"].erase("units_massflow_local");
    const fs::path partial = dir_ / "partial.json";
    std::ofstream(partial) << doc.dump(2);
    Simulator second({"--noise", "0"});
    const RunResult down = Ddhost(second, {"download", partial.string()});
    EXPECT_THAT(down.out, HasSubstr("written    low_flow_cutoff              20 -> 0.05 (in the device's unit kg/h (19200): 50)"));
    EXPECT_THAT(Ddhost(second, {"read", "low_flow_cutoff"}).out, HasSubstr("50.0000 kg/h"));
    // The same quantity in another unit is no difference; the unit selection is.
    const RunResult compare = Ddhost(second, {"compare", partial.string(), "device"});
    EXPECT_THAT(compare.out, Not(HasSubstr("low_flow_cutoff")));
    EXPECT_THAT(compare.out, HasSubstr("units_massflow               t/h (19968) -> kg/h (19200)"));
}

TEST_F(OnlineTransfer, AWriteProtectedMeterIsRefusedBeforeAnythingIsSent) {
    const fs::path file = Commissioned();
    Simulator locked({"--noise", "0", "--write-protect"});
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "download");
        std::vector<std::string> args = {"download", file.string()};
        if (dry) args.push_back("--dry-run");
        const RunResult r = Ddhost(locked, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, HasSubstr("refused    units_massflow_local         kg/h (5) -> t/h (7): the device is write "
                                     "protected (nothing sent)"));
        EXPECT_THAT(r.out, Not(HasSubstr("written ")));
        EXPECT_THAT(r.out, Not(HasSubstr("would ")));
    }
    EXPECT_THAT(Ddhost(locked, {"read", "units_massflow_local"}).out, HasSubstr("kg/h (5)"));
}

}  // namespace
