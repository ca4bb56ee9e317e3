#pragma once
// What the sub-commands of `ddhost online` share: their options and the opened device
// (description, link with the host conventions, session, identities).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hart/conventions.h"
#include "tools/ddhost/common.h"
#include "tools/session/language.h"
#include "tools/online/description.h"
#include "tools/online/bench.h"
#include "tools/online/history.h"
#include "tools/online/recorder.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

namespace ddhost {

using ddsession::Language;
using ddsession::ParseLanguage;
using ddsession::SelectLanguage;

struct OnlineOptions {
    ddonline::LinkOptions link;
    int address = 0;
    bool tcp = false;
    std::string library;
    std::vector<std::string> names;
    std::vector<std::string> assignments;
    std::string method;
    std::string lang = "en";
    std::string answers;
    double interval = 1.0;
    int count = 0;
    bool force = false;
    double deadline = 30;  // seconds for one request, busy and delayed answers reissued
    bool all = false;
    bool json = false;
    std::string history;    // --history PATH; "" for the default
    bool noHistory = false;
    std::string out;        // upload --out FILE
    std::vector<std::string> files;  // compare A B, download FILE
    bool dryRun = false;
    std::string accessCode;  // never stored, printed or recorded
    bool dynamic = false;    // compare: process values too
    bool identity = false;   // compare: the device's identity too
    bool log = false;        // watch --log: samples into the history
    std::string csv;         // watch --csv FILE
    std::string tag;         // identify the device by its tag (command 11) instead of command 0
    std::string range = "0-15";  // scan: polling addresses
    int waitMs = 500;        // scan: how long each address is waited for
    int burstCommand = 0;    // listen: the burst command to set up first (108), 0: leave it
    double seconds = 0;      // listen: stop after this long (0: until interrupted)
    bool keepBurst = false;  // listen: leave the burst set-up as listen made it
};

// The history store as --history and --no-history choose it (--history where this build
// keeps none is a UserError); opened on first use. Without a path to default to, it says
// so once on stderr and keeps none.
std::unique_ptr<ddonline::HistoryRecorder> OpenHistory(const OnlineOptions& o);

// The device opened for one sub-command (ddonline::OpenedDevice: identified, its long
// address used from then on, checked against the description), with the language of its
// texts and the history.
struct Bench : ddonline::OpenedDevice {
    using ddonline::OpenedDevice::OpenedDevice;
    Language language = Language::English;
    ddonline::HistoryRecorder* history = nullptr;

    // The line that marks output of a device that does not match (--force).
    void MarkText() const;
    void MarkJson(nlohmann::ordered_json& out) const;
};

// Runs `body` with the opened device; the failures of the link, the description and the
// device become UserErrors. A device that does not match the description stops here
// unless --force.
void WithBench(const OnlineOptions& o, const std::function<void(Bench&)>& body);

// Where the options say the device is (--hart-ip or --serial, --address, --tag, --deadline).
ddonline::DeviceAddress AddressOf(const OnlineOptions& o);

// ddhost online scan and listen (online_discover.cpp).
void AddDiscoveryCommands(CLI::App& online, const std::shared_ptr<OnlineOptions>& o);

// ddhost online read (one line per name, --all, --json) and the JSON of a reading.
void ReadCommand(const OnlineOptions& o);
nlohmann::ordered_json ReadingJson(const ddonline::Reading& r);

// ddhost online upload, compare, download (online_config.cpp).
void UploadCommand(const OnlineOptions& o);
void CompareCommand(const OnlineOptions& o);
void DownloadCommand(const OnlineOptions& o);
// Their sub-commands and `ddhost history` (online_history.cpp).
void AddConfigCommands(CLI::App& online, const std::shared_ptr<OnlineOptions>& o);

}  // namespace ddhost
