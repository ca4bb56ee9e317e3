// A download against a device that refuses one write command: what that command writes
// stays as it was, whole (the request carried the whole group, byte for byte from the
// file), the other groups are written, the refusal names the device's reason and what it
// holds, and only the acknowledged writes are reported as such.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "hart/conventions.h"
#include "hart/hartip.h"
#include "hart/server.h"
#include "tools/ddsim/device.h"
#include "tools/online/config.h"
#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

using hart::Frame;
using hart::Value;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr const char* kLibrary = DD_BIN_DIR "/DDCVSK_H60650303.so";

// ddsim's meter on a thread of its own (its description lives in that thread's host),
// answering command 18 with "access restricted" and keeping every request of command 18.
class RefusingMeter {
public:
    // `acknowledgeOnly`: command 18 is answered as taken (its request echoed) but nothing
    // of it is stored, as a faulty device might.
    explicit RefusingMeter(bool acknowledgeOnly = false) {
        std::promise<std::uint16_t> port;
        auto ready = port.get_future();
        thread_ = std::thread([this, &port, acknowledgeOnly] {
            ddonline::Description description(kLibrary);
            ddsim::Device device(description);
            hart::ServerOptions options;
            options.port = 0;
            options.serial = false;
            hart::Server server(options, [&](const Frame& f) -> std::optional<Frame> {
                if (f.command == 18) {
                    std::lock_guard lock(mutex_);
                    requests18_.push_back(f.data);
                    Frame reply;
                    reply.type = hart::FrameType::Ack;
                    reply.address = f.address;
                    reply.command = f.command;
                    reply.data = {16, 0};
                    if (acknowledgeOnly) {
                        reply.data = {0, 0};
                        reply.data.insert(reply.data.end(), f.data.begin(), f.data.end());
                    }
                    return reply;
                }
                return device.Answer(f);
            });
            {
                std::lock_guard lock(mutex_);
                server_ = &server;
            }
            port.set_value(server.port());
            server.Run();
            std::lock_guard lock(mutex_);
            server_ = nullptr;
        });
        port_ = ready.get();
    }
    ~RefusingMeter() {
        {
            std::lock_guard lock(mutex_);
            if (server_) server_->Stop();
        }
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::vector<hart::Bytes> requests18() {
        std::lock_guard lock(mutex_);
        return requests18_;
    }

private:
    std::mutex mutex_;
    hart::Server* server_ = nullptr;
    std::uint16_t port_ = 0;
    std::vector<hart::Bytes> requests18_;
    std::thread thread_;
};

// The host's side: the description, the link with the host conventions and the
// conversation with the meter, identified.
struct Host {
    explicit Host(std::uint16_t port)
        : link(std::make_unique<hart::ip::Client>("127.0.0.1", port, Settings())), session(d, link, 0) {}
    static hart::ip::ClientSettings Settings() {
        hart::ip::ClientSettings settings;
        settings.timeout = std::chrono::milliseconds(10000);
        settings.retries = 0;
        return settings;
    }
    ddonline::Description d{kLibrary};
    hart::ConventionalLink link;
    ddonline::Session session;
    bool identified = (session.Identify(), true);  // before the carriers: they follow the device's values
    ddonline::Carriers carriers{d};
};

TEST(Download, ARefusedCommandLeavesItsGroupWholeAndTheOthersAreWritten) {
    RefusingMeter meter;
    Host host(meter.port());
    ddonline::Description& d = host.d;
    ddonline::Session& session = host.session;
    const ddonline::Carriers& carriers = host.carriers;

    // The device's configuration, then the file: tag and descriptor (one command, 18),
    // the message (17) and a value written through 145 changed.
    std::vector<std::string> failed;
    ddonline::Configuration file = ddonline::Upload(session, d, carriers, ddonline::DeviceIdentity(d),
                                                    ddonline::DescriptionIdentity(d, kLibrary), "", {}, failed);
    ASSERT_TRUE(failed.empty());
    auto set = [&](const std::string& name, Value v) {
        for (auto& i : file.items) {
            if (i.name == name) i.value = std::move(v);
        }
    };
    set("tag", std::string("FT-NEW"));
    set("descriptor", std::string("NEW DESCRIPTOR"));
    set("message", std::string("NEW MESSAGE"));
    set("errorignore", std::int64_t{42});

    std::vector<std::string> lines, acknowledged;
    ddonline::DownloadOptions options;
    options.print = [&](const std::string& line) { lines.push_back(line); };
    options.acknowledged = [&](const std::string& name, const Value&, const Value&) { acknowledged.push_back(name); };
    const ddonline::DownloadReport report = ddonline::Download(session, d, carriers, file, options);

    EXPECT_EQ(report.refused, 2);
    EXPECT_EQ(report.written, 2);
    EXPECT_THAT(acknowledged, ElementsAre("message", "errorignore"));
    // One request of command 18, carrying both new texts: the group was sent whole.
    const auto requests = meter.requests18();
    ASSERT_EQ(requests.size(), 1u);
    const auto sent = hart::DecodeFields(d.Command("write_tag_descriptor_date").request, requests[0]);
    std::map<std::string, Value> fields;
    for (const auto& v : sent.values) fields[v.variable] = v.value;
    EXPECT_EQ(ddonline::Plain(fields["tag"]), "FT-NEW");
    EXPECT_EQ(ddonline::Plain(fields["descriptor"]), "NEW DESCRIPTOR");

    auto line = [&](const std::string& name) {
        for (const auto& l : lines) {
            if (l.find(" " + name + " ") != std::string::npos) return l;
        }
        return std::string();
    };
    EXPECT_THAT(line("tag"), HasSubstr("refused    tag                          \"FT-100\" -> \"FT-NEW\": command 18 "
                                       "(write_tag_descriptor_date): Access restricted (response code 16); the device "
                                       "holds \"FT-100\""));
    EXPECT_THAT(line("descriptor"), HasSubstr("the device holds \"CORIOLIS METER\""));
    EXPECT_THAT(line("message"), HasSubstr("written    message"));
    EXPECT_THAT(line("errorignore"), HasSubstr("written    errorignore                  0 -> 42 (command 145)"));

    // What the device holds now, read afresh.
    session.Send(13);
    EXPECT_EQ(ddonline::Plain(d.Value("tag").value_or(Value{})), "FT-100");
    EXPECT_EQ(ddonline::Plain(d.Value("descriptor").value_or(Value{})), "CORIOLIS METER");
}

TEST(Download, AWriteTheDeviceDoesNotHoldAfterwardsFailsVerification) {
    RefusingMeter meter(true);
    Host host(meter.port());
    ddonline::Description& d = host.d;
    ddonline::Session& session = host.session;
    const ddonline::Carriers& carriers = host.carriers;
    std::vector<std::string> failed;
    ddonline::Configuration file = ddonline::Upload(session, d, carriers, ddonline::DeviceIdentity(d),
                                                    ddonline::DescriptionIdentity(d, kLibrary), "", {}, failed);
    ASSERT_TRUE(failed.empty());
    for (auto& i : file.items) {
        if (i.name == "tag") i.value = std::string("FT-NEW");
    }
    std::vector<std::string> lines;
    ddonline::DownloadOptions options;
    options.print = [&](const std::string& line) { lines.push_back(line); };
    const ddonline::DownloadReport report = ddonline::Download(session, d, carriers, file, options);
    // Acknowledged, but read back as it was: a failure, not "written".
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(report.failed, 1);
    EXPECT_THAT(lines, testing::Contains(HasSubstr("failed     tag                          \"FT-100\" -> \"FT-NEW\" "
                                                   "(command 18): acknowledged, but the device reads back \"FT-100\"")));
}

}  // namespace
