// The host kit and threads: a Host serves the creations of its own thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/classids.h"
#include "hostkit/host.h"
#include "platform/activation.h"
#include "platform/errorinfo.h"
#include "tests/support/variable_fixture.h"

namespace {

// Counts log lines that begin with "new ", where rfind at position 0 acts as a prefix test; the
// tests read each such line as one creation the host served.
std::int64_t Creations(const hostkit::Host& host) {
    const auto& lines = host.log().lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("new ", 0) == 0; });
}

// Computes mass_flow `times` times; false when a computation fails or leaves no label.
bool ComputeMassFlow(hostkit::Host& host, int times) {
    auto model = ddtest::NewModel();
    for (int i = 0; i < times; ++i) {
        auto var = host.NewVariable();
        IDDVariable* obj = var.Get();
        IDDVariable* result = nullptr;
        if (model->ComputeVarAttrs(host.kernel(), host.componentModel(), plat::Bstr("mass_flow").get(), &obj, &result) !=
            S_OK) {
            return false;
        }
        // The result may stay null, so it is released only when set; only the label on the
        // host-made variable decides success.
        if (result) result->Release();
        if (!var->label()) return false;
    }
    return true;
}

TEST(HostKitThreads, HostsOnTwoThreadsEachGetExactlyTheirOwnCreations) {
    // The per-run count comes from a single host on this thread first, so the threaded runs have a
    // baseline to match.
    std::int64_t perRun = 0;
    {
        hostkit::Host host;
        ASSERT_TRUE(ComputeMassFlow(host, 1));
        perRun = Creations(host);
        ASSERT_GT(perRun, 0);
    }
    constexpr int kRuns = 40;
    // A value of -1 shows that a thread never reached its count.
    std::int64_t created[2] = {-1, -1};
    bool ok[2] = {false, false};
    auto work = [&](int i) {
        hostkit::Host host;
        ok[i] = ComputeMassFlow(host, kRuns);
        created[i] = Creations(host);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ok[i]) << "thread " << i;
        // For example, if one run logs 3 creations, each thread must log exactly 40 × 3 = 120,
        // with nothing more and nothing less.
        EXPECT_EQ(created[i], kRuns * perRun) << "thread " << i << " logged another host's creations or lost its own";
    }
}

TEST(HostKitThreads, ANestedHostServesUntilItEndsAndAWorkerThreadGetsTheLatestHost) {
    // Creation goes through PlatCreateInstance rather than through a host, so whichever host the
    // platform picks records it.
    auto createVariable = [] {
        plat::ComPtr<IDDVariable> v;
        return PlatCreateInstance(CLSID_DDVariable, nullptr, IID_IDDVariable, reinterpret_cast<void**>(v.Put()));
    };
    hostkit::Host outer;
    {
        hostkit::Host inner;
        ASSERT_EQ(createVariable(), S_OK);
        EXPECT_EQ(Creations(inner), 1);
        // The inner host, made later, takes the creation and the outer one logs nothing.
        EXPECT_EQ(Creations(outer), 0);
    }
    ASSERT_EQ(createVariable(), S_OK) << "the outer host serves again";
    EXPECT_EQ(Creations(outer), 1);

    HRESULT elsewhere = E_FAIL;
    // This thread has no Host of its own, so the outer host's count goes up.
    std::thread t([&] { elsewhere = createVariable(); });
    t.join();
    EXPECT_EQ(elsewhere, S_OK);
    EXPECT_EQ(Creations(outer), 2) << "a thread without a host of its own uses the latest";
}

}  // namespace
