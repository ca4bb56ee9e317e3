/*
 * Tests the platform's in-process activation layer and its resource lookup. Each ActivationTest
 * points the platform at a registry file in its own temporary directory and registers library
 * paths under class keys. It then creates objects through PlatCreateInstance or PlatGetClassObject
 * and checks the result codes and the error info. It also checks whether the library is still
 * mapped, asking dlopen with RTLD_NOLOAD. Other tests cover factories registered by the process
 * (precedence, replacement, revocation, visibility to another thread) and
 * PlatFreeUnusedLibrariesEx with zero, minimum and refused delays, including races with a
 * lingering last Release. The Resources tests find typed, numbered blobs by an address inside a
 * module or by a library file, and check that module paths come back canonical.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture_api.h"
#include "platform/activation.h"
#include "platform/comptr.h"
#include "platform/errorinfo.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A class identifier that the fixture component does not serve, so registering it there only lets
// activation fail at the library; further identifiers are derived from it by adding to Data1.
constexpr CLSID kLocalClass = plat::GuidLiteral("{0D3E8B71-55C2-4F0A-A1B4-7E9C2D6F0A11}");

std::string Canonical(const char* path) {
    // realpath with a null buffer returns malloc'ed memory, hence the deleter ::free; on failure
    // the result is null and the function returns an empty string.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path, nullptr), &::free);
    return real ? real.get() : "";
}

// True when the library is currently loaded in the process.
bool IsLoaded(const char* path) {
    // RTLD_NOLOAD never maps the library, it only hands back a handle if the library is already
    // loaded; the dlclose drops the reference that handle added, so checking does not itself keep
    // the library loaded.
    void* h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test names its own registry file inside a fresh temporary directory, so
        // registrations never carry over from one test to another.
        ASSERT_EQ(PlatSetRegistryFile((dir_ / "registry.txt").c_str()), S_OK);
    }
    void TearDown() override {
        // A delay of 0 unloads unused libraries at once, so a library left loaded by one test does
        // not affect the load checks of the next.
        PlatFreeUnusedLibrariesEx(0);
    }
    static void Register(REFCLSID clsid, const std::string& library) {
        // The library path is stored as the default (empty-named) value under
        // CLSID\{guid}\InprocServer32.
        const std::string key = "CLSID\\" + plat::FormatGuid(clsid) + "\\InprocServer32";
        ASSERT_EQ(PlatRegSetValue(key.c_str(), "", library.c_str()), S_OK);
    }

    // tmp_ is declared before dir_, so it is constructed first; dir_ is initialised from its path.
    testsupport::TempDir tmp_{"ddact-"};
    fs::path dir_ = tmp_.path();
};

TEST_F(ActivationTest, CreatesAnObjectFromTheRegisteredLibraryAndUnloadsItWhenUnused) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    plat::ComPtr<IFixtureCounter> counter;
    ASSERT_EQ(plat::CreateInstance(CLSID_FixtureCounter, counter.Put()), S_OK) << plat::GetErrorInfo().description;
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->Value(), 42);

    plat::ComPtr<IClassFactory> factory;
    // The factory is fetched directly, and it must hand out a separate object from the one
    // CreateInstance made.
    ASSERT_EQ(PlatGetClassObject(CLSID_FixtureCounter, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())),
              S_OK);
    plat::ComPtr<IFixtureCounter> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFixtureCounter, reinterpret_cast<void**>(second.Put())), S_OK);
    EXPECT_NE(counter.Get(), second.Get());

    // Objects alive: the library stays.
    PlatFreeUnusedLibrariesEx(0);
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    counter = nullptr;
    factory = nullptr;
    PlatFreeUnusedLibrariesEx(0);
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    // Only once the last of the three references (two objects and the factory) is released does a
    // delay-0 free unload the library; up to here one live reference has always been enough to
    // keep it loaded.
    second = nullptr;
    PlatFreeUnusedLibrariesEx(0);
    EXPECT_FALSE(IsLoaded(DD_FIXTURE_COMPONENT));

    // And it loads again on demand.
    ASSERT_EQ(plat::CreateInstance(CLSID_FixtureCounter, counter.Put()), S_OK);
    // The second load must serve the same class again, so unloading left nothing behind that
    // blocks reloading.
    EXPECT_EQ(counter->Value(), 42);
}

TEST_F(ActivationTest, FailuresNameTheCauseInTheErrorInfo) {
    struct Case {
        const char* what;
        CLSID clsid;
        std::string library;  // "" = no registration
        HRESULT expected;
        std::vector<std::string> mentions;
    };
    // Never created, so loading fails with the loader's "No such file" text, which the case
    // expects to see in the description.
    const std::string missing = (dir_ / "missing.so").string();
    const std::string notALibrary = (dir_ / "text.so").string();
    { std::ofstream(notALibrary) << "not a library"; }
    // The cases run in order of how far activation gets: no key, an unusable path (a single space,
    // which is registered because only "" skips registration), a missing file, a file that is not
    // a library, a library without the entry point, and a library that refuses the class.
    const std::vector<Case> cases = {
        {"not registered", kLocalClass, "", REGDB_E_CLASSNOTREG, {plat::FormatGuid(kLocalClass)}},
        {"empty library path", kLocalClass, " ", CLASS_E_CLASSNOTAVAILABLE, {plat::FormatGuid(kLocalClass)}},
        {"missing library", kLocalClass, missing, CLASS_E_CLASSNOTAVAILABLE, {missing, "No such file"}},
        {"not a library", kLocalClass, notALibrary, CLASS_E_CLASSNOTAVAILABLE, {notALibrary}},
        {"no DllGetClassObject", kLocalClass, DD_FIXTURE_PLAIN, CLASS_E_CLASSNOTAVAILABLE,
         {DD_FIXTURE_PLAIN, "DllGetClassObject"}},
        {"refused by the library", CLSID_FixtureRefused, DD_FIXTURE_COMPONENT, CLASS_E_CLASSNOTAVAILABLE,
         {plat::FormatGuid(CLSID_FixtureRefused), "CLASS_E_CLASSNOTAVAILABLE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Deleting the whole CLSID tree keeps an earlier case's registration from leaking into
        // this one; any success code is accepted.
        ASSERT_TRUE(SUCCEEDED(PlatRegDeleteTree("CLSID")));
        if (!c.library.empty()) Register(c.clsid, c.library);
        IUnknown* out = reinterpret_cast<IUnknown*>(&out);  // not null: must be cleared
        EXPECT_EQ(PlatCreateInstance(c.clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(&out)), c.expected);
        // Every failure must null the output pointer, which was preset to a non-null value.
        EXPECT_EQ(out, nullptr);
        const plat::ErrorInfo info = plat::GetErrorInfo();
        EXPECT_EQ(info.code, c.expected);
        // Each expected fragment must appear somewhere in the description; the full text is
        // printed when one is missing.
        for (const auto& m : c.mentions) EXPECT_NE(info.description.find(m), std::string::npos) << info.description;
    }
}

TEST_F(ActivationTest, DamagedRegistryIsReportedAsSuch) {
    { std::ofstream(dir_ / "registry.txt") << "garbage\n"; }
    IUnknown* out = nullptr;
    EXPECT_EQ(PlatGetClassObject(kLocalClass, IID_IClassFactory, reinterpret_cast<void**>(&out)), E_REGISTRY_FILE);
    EXPECT_NE(plat::GetErrorInfo().description.find("line 1"), std::string::npos);
}

TEST_F(ActivationTest, ArgumentsAreChecked) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    EXPECT_EQ(PlatGetClassObject(CLSID_FixtureCounter, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(PlatCreateInstance(CLSID_FixtureCounter, nullptr, IID_IUnknown, nullptr), E_POINTER);
    IUnknown* out = reinterpret_cast<IUnknown*>(&out);
    // A non-null address that is not an object: the call must reject aggregation by the pointer
    // alone, without calling through it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&outer);  // never called
    EXPECT_EQ(PlatCreateInstance(CLSID_FixtureCounter, outer, IID_IUnknown, reinterpret_cast<void**>(&out)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // An interface the object lacks.
    constexpr IID kOther = plat::GuidLiteral("{0D3E8B71-55C2-4F0A-A1B4-7E9C2D6F0A12}");
    // Differs from kLocalClass only in its last byte, and the fixture counter does not implement
    // it.
    EXPECT_EQ(PlatCreateInstance(CLSID_FixtureCounter, nullptr, kOther, reinterpret_cast<void**>(&out)),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null factory is refused before anything is stored in the table.
    EXPECT_EQ(PlatRegisterClassObject(kLocalClass, nullptr), E_POINTER);
}

// A factory of the process itself.
class LocalCounter final : public plat::Object<IFixtureCounter> {
public:
    explicit LocalCounter(std::int32_t v) : v_(v) {}
    std::int32_t Value() override { return v_; }

private:
    std::int32_t v_;
};

class LocalFactory final : public plat::Object<IClassFactory> {
public:
    // alive_ is set while the factory exists, so tests can see when the table drops its reference;
    // the pointed-to bool must outlive the factory.
    LocalFactory(std::int32_t v, bool* alive) : v_(v), alive_(alive) { *alive_ = true; }
    ~LocalFactory() override { *alive_ = false; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // Each call makes a new counter that carries this factory's value and returns the
        // requested interface from it; any outer object is refused first.
        return plat::Make<LocalCounter>(v_)->QueryInterface(iid, out);
    }
    // LockServer does nothing and always reports success.
    HRESULT STDMETHODCALLTYPE LockServer(std::int32_t) override { return S_OK; }

private:
    std::int32_t v_;
    bool* alive_;
};

TEST_F(ActivationTest, RegisteredFactoriesComeFirstAndCanBeReplacedAndRevoked) {
    // The registry points elsewhere; the factory of the process wins.
    Register(kLocalClass, DD_FIXTURE_COMPONENT);
    bool firstAlive = false;
    bool secondAlive = false;
    {
        auto first = plat::Make<LocalFactory>(7, &firstAlive);
        // The scope ends the test's own reference; firstAlive staying true afterwards shows the
        // table holds one of its own.
        ASSERT_EQ(PlatRegisterClassObject(kLocalClass, first.Get()), S_OK);
    }
    EXPECT_TRUE(firstAlive);  // held by the table
    // Maps any failed creation to -1, a value no factory here produces.
    auto valueOf = [](REFCLSID clsid) {
        plat::ComPtr<IFixtureCounter> c;
        HRESULT hr = plat::CreateInstance(clsid, c.Put());
        return SUCCEEDED(hr) ? c->Value() : -1;
    };
    EXPECT_EQ(valueOf(kLocalClass), 7);

    {
        auto second = plat::Make<LocalFactory>(8, &secondAlive);
        // Registering a second factory for the same class replaces the first, and the table's
        // release of the first is what clears firstAlive.
        ASSERT_EQ(PlatRegisterClassObject(kLocalClass, second.Get()), S_OK);
    }
    EXPECT_FALSE(firstAlive);
    EXPECT_EQ(valueOf(kLocalClass), 8);

    EXPECT_EQ(PlatRevokeClassObject(kLocalClass), S_OK);
    EXPECT_FALSE(secondAlive);
    // With nothing left registered for the class, a second revoke reports S_FALSE instead of an
    // error.
    EXPECT_EQ(PlatRevokeClassObject(kLocalClass), S_FALSE);
    // Now the registry decides: that library has no such class.
    EXPECT_EQ(valueOf(kLocalClass), -1);
    EXPECT_EQ(plat::GetErrorInfo().code, CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ActivationTest, ManyRegisteredFactoriesAreFoundByIdentifier) {
    std::vector<std::unique_ptr<bool>> alive;
    std::vector<CLSID> ids;
    for (int i = 0; i < 30; ++i) {
        CLSID id = kLocalClass;
        // Adds 1 to 30 to Data1, so no derived identifier equals kLocalClass and each is distinct.
        id.Data1 += static_cast<std::uint32_t>(i + 1);
        ids.push_back(id);
        alive.push_back(std::make_unique<bool>(false));
        auto f = plat::Make<LocalFactory>(100 + i, alive.back().get());
        ASSERT_EQ(PlatRegisterClassObject(id, f.Get()), S_OK);
    }
    // Lookup runs in reverse order of registration, so each identifier must still find its own
    // factory among the 30.
    for (int i = 29; i >= 0; --i) {
        plat::ComPtr<IFixtureCounter> c;
        ASSERT_EQ(plat::CreateInstance(ids[i], c.Put()), S_OK);
        EXPECT_EQ(c->Value(), 100 + i);
    }
    for (const auto& id : ids) EXPECT_EQ(PlatRevokeClassObject(id), S_OK);
    // Revoking each identifier must release its factory, clearing every flag.
    for (const auto& f : alive) EXPECT_FALSE(*f);
}

// A thread that runs the tasks it is given, one after the other, until it is destroyed.
class Worker {
public:
    // thread_ is declared last, so the mutex, condition variable, task and flag exist before Loop
    // starts using them.
    Worker() : thread_([this] { Loop(); }) {}
    ~Worker() {
        // The final task sets done_, and Loop exits after running it; joining before members are
        // destroyed keeps Loop from touching them afterwards.
        Run([this] { done_ = true; });
        thread_.join();
    }
    // Runs `task` on the worker and waits for it.
    void Run(std::function<void()> task) {
        // Hands over one task and blocks until Loop clears task_, so tasks run one at a time and
        // Run returns only after its task has finished.
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !task_; });
    }

private:
    void Loop() {
        // The lock is held while a task runs, so a task that called Run on the same worker would
        // deadlock.
        std::unique_lock lock(mutex_);
        while (!done_) {
            changed_.wait(lock, [&] { return static_cast<bool>(task_); });
            task_();
            // Clearing task_ is the completion signal Run waits for.
            task_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(ActivationTest, AThreadSeesFactoriesRegisteredAndRevokedOnAnotherThread) {
    Register(kLocalClass, DD_FIXTURE_COMPONENT);
    auto valueOf = [](REFCLSID clsid) {
        plat::ComPtr<IFixtureCounter> c;
        HRESULT hr = plat::CreateInstance(clsid, c.Put());
        return SUCCEEDED(hr) ? c->Value() : -1;
    };
    bool firstAlive = false;
    bool secondAlive = false;
    // One worker thread serves all three Runs, so anything the platform keeps for that thread
    // persists from one creation to the next.
    Worker worker;
    // Written on the worker and read here only after Run returns; the handover under the mutex
    // orders the write before the read.
    int seen = 0;
    {
        auto first = plat::Make<LocalFactory>(7, &firstAlive);
        ASSERT_EQ(PlatRegisterClassObject(kLocalClass, first.Get()), S_OK);
    }
    worker.Run([&] { seen = valueOf(kLocalClass); });
    EXPECT_EQ(seen, 7);
    {
        auto second = plat::Make<LocalFactory>(8, &secondAlive);
        ASSERT_EQ(PlatRegisterClassObject(kLocalClass, second.Get()), S_OK);
    }
    EXPECT_TRUE(firstAlive) << "the worker's copy still holds the replaced factory";
    worker.Run([&] { seen = valueOf(kLocalClass); });
    EXPECT_EQ(seen, 8) << "the worker's next creation uses the replacement";
    EXPECT_FALSE(firstAlive) << "and lets go of the replaced factory";

    EXPECT_EQ(PlatRevokeClassObject(kLocalClass), S_OK);
    worker.Run([&] { seen = valueOf(kLocalClass); });
    EXPECT_EQ(seen, -1) << "a revoked factory serves no other thread";
    EXPECT_FALSE(secondAlive);
}

// Four threads each make 40 objects, 160 in all, and free unused libraries while their own object
// is still alive; every call on that object must still reach loaded code.
TEST_F(ActivationTest, ConcurrentCreationAndUnloadingKeepObjectsUsable) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                plat::ComPtr<IFixtureCounter> c;
                if (FAILED(plat::CreateInstance(CLSID_FixtureCounter, c.Put())) || !c) {
                    ++failures;
                    continue;
                }
                PlatFreeUnusedLibraries();
                if (c->Value() != 42) ++failures;  // still loaded while the object lives
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Once every thread has joined, no object is left, so a delay-0 free must unload the library.
    PlatFreeUnusedLibrariesEx(0);
    EXPECT_FALSE(IsLoaded(DD_FIXTURE_COMPONENT));
}

// The smart pointer releases the object on return, so the library is left loaded but unused.
bool CreateAndRelease() {
    plat::ComPtr<IFixtureCounter> c;
    return SUCCEEDED(plat::CreateInstance(CLSID_FixtureCounter, c.Put())) && c && c->Value() == 42;
}

TEST_F(ActivationTest, AnUnusedLibraryUnloadsAfterTheDelayWithoutActivationInBetween) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    constexpr std::uint32_t kDelay = kPlatMinimumUnloadDelayMs;
    const auto longer = std::chrono::milliseconds(kDelay + 20);
    ASSERT_TRUE(CreateAndRelease());
    // The first free that finds the library unused starts its clock; it stays loaded.
    PlatFreeUnusedLibrariesEx(kDelay);  // first seen unused
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    PlatFreeUnusedLibrariesEx(kDelay);  // not for long enough
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    // longer is the delay plus 20 ms, past the delay that would otherwise expire.
    std::this_thread::sleep_for(longer);
    ASSERT_TRUE(CreateAndRelease());    // used again in between: the delay starts anew
    // Using the library in between restarted the clock, so this free finds it newly unused.
    PlatFreeUnusedLibrariesEx(kDelay);
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    std::this_thread::sleep_for(longer);
    // Unused since the previous free for longer than the delay, with no activation in between, so
    // it unloads.
    PlatFreeUnusedLibrariesEx(kDelay);
    EXPECT_FALSE(IsLoaded(DD_FIXTURE_COMPONENT));

    // In use at the second look: it stays, and the delay starts anew once unused.
    ASSERT_TRUE(CreateAndRelease());
    PlatFreeUnusedLibrariesEx(kDelay);
    std::this_thread::sleep_for(longer);
    {
        plat::ComPtr<IFixtureCounter> held;
        ASSERT_EQ(plat::CreateInstance(CLSID_FixtureCounter, held.Put()), S_OK);
        // In use at this look, so the library stays although it was first seen unused longer ago
        // than the delay.
        PlatFreeUnusedLibrariesEx(kDelay);
        EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
    }
    // Just released: the clock starts again here, so the earlier sighting no longer counts.
    PlatFreeUnusedLibrariesEx(kDelay);
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
}

// A library is unloaded only when its count has stayed zero for the whole delay, long past
// any moment in which a last Release still runs its code: a delay below the minimum is
// refused and unloads nothing, while 0 (at once, for a host with no other thread in
// library code) is still taken.
TEST_F(ActivationTest, AnUnloadDelayBelowTheMinimumIsRefused) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    ASSERT_TRUE(CreateAndRelease());
    for (const std::uint32_t delay : {1u, 2u, 50u, kPlatMinimumUnloadDelayMs - 1}) {
        SCOPED_TRACE(delay);
        // Cleared so the error info read afterwards can only come from the refused calls.
        plat::ClearErrorInfo();
        EXPECT_EQ(PlatFreeUnusedLibrariesEx(delay), E_INVALIDARG);
        // Waits longer than the refused delay (capped at 60 ms, e.g. 12 ms for a delay of 2), so
        // the second call would unload if the delay had been accepted.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay, 50u) + 10));
        EXPECT_EQ(PlatFreeUnusedLibrariesEx(delay), E_INVALIDARG);
        EXPECT_TRUE(IsLoaded(DD_FIXTURE_COMPONENT));
        const plat::ErrorInfo why = plat::GetErrorInfo();
        EXPECT_EQ(why.code, E_INVALIDARG);
        EXPECT_NE(why.description.find("minimum"), std::string::npos) << why.description;
    }
    // A delay of 0 is still accepted and unloads at once.
    EXPECT_EQ(PlatFreeUnusedLibrariesEx(0), S_OK);
    EXPECT_FALSE(IsLoaded(DD_FIXTURE_COMPONENT));
}

// The last Release of an object drops the library's count and then still runs the
// library's code for a moment (here made longer by the fixture). Another thread freeing
// unused libraries must not unload the library in that moment.
TEST_F(ActivationTest, ReleasingTheLastObjectWhileAnotherThreadFreesLibrariesIsSafe) {
    Register(CLSID_FixtureCounter, DD_FIXTURE_COMPONENT);
    // Read by the fixture to make its last Release linger; it is removed after both phases.
    ASSERT_EQ(::setenv("FIXTURE_LINGER_US", "200", 1), 0);
    struct Phase {
        const char* what;
        std::uint32_t delayMs;  // of the freeing thread; kPlatDefaultUnloadDelayMs: PlatFreeUnusedLibraries
        int cycles;
        int pauseEvery;         // the creating thread pauses longer than the delay, so unloads happen
    };
    // The first phase never pauses; the second pauses after cycles 100 and 200 for twice the
    // minimum delay, so unloads and reloads happen mid-run.
    const Phase phases[] = {
        {"default delay", kPlatDefaultUnloadDelayMs, 200, 0},
        {"shortest delay, with unloads", kPlatMinimumUnloadDelayMs, 200, 100},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        std::atomic<bool> done{false};
        // Frees libraries in a tight loop until the creating thread sets done.
        std::thread freer([&] {
            while (!done) {
                if (p.delayMs == kPlatDefaultUnloadDelayMs) {
                    PlatFreeUnusedLibraries();
                } else {
                    PlatFreeUnusedLibrariesEx(p.delayMs);
                }
            }
        });
        int failures = 0;
        for (int i = 0; i < p.cycles; ++i) {
            if (!CreateAndRelease()) ++failures;
            // With pauseEvery 100, i % 100 == 99 holds at i = 99 and 199.
            if (p.pauseEvery && i % p.pauseEvery == p.pauseEvery - 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(p.delayMs * 2));
            }
        }
        done = true;
        freer.join();
        EXPECT_EQ(failures, 0);
    }
    ::unsetenv("FIXTURE_LINGER_US");
    // Both phases are over and no object is left, so a delay-0 free must unload the library.
    PlatFreeUnusedLibrariesEx(0);
    EXPECT_FALSE(IsLoaded(DD_FIXTURE_COMPONENT));
}

// ---- resources ----

TEST(Resources, FoundByAnAddressInTheModule) {
    void* lib = dlopen(DD_FIXTURE_COMPONENT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // Any address inside the module identifies it; a data symbol is used as the anchor.
    const void* anchor = dlsym(lib, "FixtureLiveObjects");
    ASSERT_NE(anchor, nullptr);
    struct Case {
        const char* type;
        std::uint32_t id;
        std::string expected;  // "" = absent
    };
    const std::vector<Case> cases = {
        {"STRING", 7, "hello"},
        {"VERSION", 1, std::string("\x01\x02\x03\x04", 4)},
        {"_IID_CUSTOM", 1, "he"},
        {"STRING", 8, ""},
        {"string", 7, ""},    // types compare exactly
        {"STRIN", 7, ""},
        {"ICON_GROUP", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
        // Non-null data and a non-zero size are preset so the failure cases can check both are
        // cleared.
        const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(&data);
        std::uint32_t size = 99;
        const HRESULT hr = PlatFindResource(anchor, c.type, c.id, &data, &size);
        if (c.expected.empty()) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            // The description must name the type that was asked for.
            EXPECT_NE(plat::GetErrorInfo().description.find(c.type), std::string::npos);
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), c.expected);
        }
    }
    dlclose(lib);
}

TEST(Resources, FoundInALibraryFile) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, "ICON_GROUP", 101, &data, &size), S_OK);
    // Blobs come back byte for byte, embedded zeros included, with their exact sizes.
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 1}));
    ASSERT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, "ICON_GROUP", 102, &data, &size), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), (std::vector<std::uint8_t>{0xBE, 0xEF, 0}));
    ASSERT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, "VERSION", 101, &data, &size), S_OK);
    EXPECT_EQ(size, 1u);
    // The blob stays readable: the library stays loaded.
    EXPECT_TRUE(IsLoaded(DD_FIXTURE_PLAIN));
    // The pointer points into the mapped library, which is still loaded, so it can be read after
    // the call.
    EXPECT_EQ(data[0], 0xDE);

    // A missing id is an argument error, while a file that cannot be opened is E_FAIL and is named
    // in the description.
    EXPECT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, "ICON_GROUP", 1, &data, &size), E_INVALIDARG);
    EXPECT_EQ(PlatFindResourceInFile("/no/such/library.so", "ICON_GROUP", 101, &data, &size), E_FAIL);
    EXPECT_NE(plat::GetErrorInfo().description.find("/no/such/library.so"), std::string::npos);
    EXPECT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, nullptr, 101, &data, &size), E_INVALIDARG);
    // A null data pointer is E_POINTER, unlike the null type just above, which is an argument
    // error.
    EXPECT_EQ(PlatFindResourceInFile(DD_FIXTURE_PLAIN, "VERSION", 101, nullptr, &size), E_POINTER);
}

TEST(Resources, ModulesWithoutATableHaveNoResources) {
    // The platform library and the test program carry no table (and must not borrow
    // one from a library they depend on or that is loaded).
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    char path[4096];
    // An address inside the platform library yields that library's path for the file-based lookup
    // below.
    ASSERT_EQ(PlatModulePath(reinterpret_cast<const void*>(&PlatFindResource), path, sizeof path), S_OK);
    EXPECT_EQ(PlatFindResourceInFile(path, "VERSION", 1, &data, &size), E_INVALIDARG);
    EXPECT_NE(plat::GetErrorInfo().description.find("no resources"), std::string::npos);
    EXPECT_EQ(PlatFindResource(reinterpret_cast<const void*>(&PlatFindResource), "VERSION", 1, &data, &size),
              E_INVALIDARG);
    static int inProgram = 0;
    // A static of the test program itself; only failure is required, not a specific code.
    EXPECT_TRUE(FAILED(PlatFindResource(&inProgram, "VERSION", 1, &data, &size)));
    EXPECT_EQ(PlatFindResource(nullptr, "VERSION", 1, &data, &size), E_INVALIDARG);
}

TEST(Resources, ModulePathIsCanonical) {
    void* lib = dlopen(DD_FIXTURE_PLAIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    const void* anchor = dlsym(lib, "FixturePlainAnchor");
    ASSERT_NE(anchor, nullptr);
    const std::string expected = Canonical(DD_FIXTURE_PLAIN);
    ASSERT_FALSE(expected.empty());

    // Exactly the path length plus one byte for the terminating zero.
    std::vector<char> buffer(expected.size() + 1);
    ASSERT_EQ(PlatModulePath(anchor, buffer.data(), static_cast<std::uint32_t>(buffer.size())), S_OK);
    EXPECT_EQ(std::string(buffer.data()), expected);
    // One byte short leaves no room for the terminator, and the call refuses instead of
    // truncating.
    EXPECT_EQ(PlatModulePath(anchor, buffer.data(), static_cast<std::uint32_t>(expected.size())), E_INVALIDARG);
    EXPECT_EQ(PlatModulePath(anchor, nullptr, 100), E_POINTER);

    static int inProgram = 0;
    char path[4096];
    ASSERT_EQ(PlatModulePath(&inProgram, path, sizeof path), S_OK);
    // An address in the executable resolves to the same canonical path as /proc/self/exe.
    EXPECT_EQ(std::string(path), Canonical("/proc/self/exe"));
    // A null address belongs to no module and is E_FAIL, while a null buffer is E_POINTER.
    EXPECT_EQ(PlatModulePath(nullptr, path, sizeof path), E_FAIL);
    dlclose(lib);
}

}  // namespace
