/*
 * Tests the name lookup, which must be able to leave a hanging resolver behind. Without a stop to
 * watch it runs in the caller's thread; with one it runs on a detached thread, or in the caller's
 * thread if none can be started. When the stop comes first the caller returns at once, and the
 * thread frees its own module whenever the resolver answers. The tests therefore wait for those
 * threads before they compare module counts or remove the platform.
 */
#include "net/host_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "fake_modules.h"
#include "net/connection_probe.h"
#include "test_platform.h"

namespace {

class HostLookupTest : public ::testing::Test {
protected:
    void SetUp() override { platform_ = &TestPlatform::install(); }
    void TearDown() override {
        // The order matters: a hanging thread ends only once it is released, it holds a module
        // until it ends, and it needs the platform until then. So release, wait, count, and
        // uninstall last.
        platform_->release_hanging_lookups();
        EXPECT_TRUE(platform_->wait_until_detached_threads_end()) << "a lookup thread still runs";
        EXPECT_EQ(0, platform_->modules_held()) << "a module was not freed";
        TestPlatform::uninstall();
    }
    // The caller's own entry, as the HTTP client and the probe hand it in.
    static GetHostByNameFn callers_gethostbyname() {
        // Adds one load of wsock32 for each call, which is the 1 in the expected count 1 + threads
        // further down.
        PlatformModule *module = platform().module_load("wsock32");
        const auto entry = module_entry_as<GetHostByNameFn>(module, "gethostbyname");
        platform().module_free(module);
        return entry;
    }

    TestPlatform *platform_ = nullptr;
};

TEST_F(HostLookupTest, EveryPathGivesTheFirstAddress) {
    struct Case {
        const char *name;
        bool watched;
        bool resolves;
        bool thread_fails;  // then the caller looks it up itself
        int threads;        // lookup threads started
        bool alone;         // the caller holds no module: lookup_host_alone
    };
    const Case cases[] = {
        {"in the caller's thread", false, true, false, 0, false},
        {"in the caller's thread, not found", false, false, false, 0, false},
        {"on a thread of its own", true, true, false, 1, false},
        {"on a thread of its own, not found", true, false, false, 1, false},
        {"no thread to be had", true, true, true, 0, false},
        {"alone, in the caller's thread", false, true, false, 0, true},
        {"alone, on a thread of its own", true, true, false, 1, true},
        {"alone, no thread to be had", true, true, true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWinsock &w = script_fake_winsock();
        w.resolves = c.resolves;
        const uint8_t expected[4] = {10, 1, 2, 3};
        memcpy(w.address, expected, sizeof expected);
        // The next detached start fails, so the lookup must fall back to the caller's thread and
        // still deliver the address.
        if (c.thread_fails) platform_->fail_call(Call::DetachedStart, 1);
        const int loads = platform_->module_loads("wsock32");
        std::atomic<int32_t> stop{0};
        uint8_t address[4] = {};
        const StopSignal signal = c.watched ? StopSignal(&stop) : StopSignal::never();
        const LookupResult result = c.alone ? lookup_host_alone("feeds.test", signal, address)
                                            : lookup_host("feeds.test", callers_gethostbyname(), signal, address);
        // The caller can have its result while the thread is still cleaning up, so the names and
        // load counts are read only after it has ended.
        ASSERT_TRUE(platform_->wait_until_detached_threads_end());
        EXPECT_EQ(c.resolves ? LookupResult::Found : LookupResult::NotFound, result);
        if (c.resolves) EXPECT_EQ(0, memcmp(expected, address, sizeof address));
        EXPECT_EQ(std::vector<std::string>{"feeds.test"}, w.names);
        // The thread holds a module and Windows Sockets of its own; alone,
        // the lookup's own module is the only one, wherever it runs.
        EXPECT_EQ(c.alone ? 1 : 1 + c.threads, platform_->module_loads("wsock32") - loads);
    }
}

// The stop comes while the resolver hangs: the worker's close, or the
// deadline of a call in the host's thread passing on the clock.
TEST_F(HostLookupTest, AStopLeavesAHangingResolverBehind) {
    constexpr uint32_t kDeadline = 120000;
    const struct {
        const char *name;
        bool by_deadline;
    } cases[] = {
        {"the stop flag", false},
        {"a deadline", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new install for each case, because the count of hanging lookups is expected to be
        // exactly 1 in both.
        platform_ = &TestPlatform::install();
        TestPlatform::ModuleEntries entries = fake_winsock_entries();
        entries["gethostbyname"] = TestPlatform::hanging_gethostbyname();
        script_fake_winsock(entries);
        // From here the milliseconds move only when the test advances them, so the deadline can be
        // checked to the millisecond and two minutes pass without waiting.
        platform_->hold_milliseconds();
        const uint64_t began = platform_->milliseconds_now();
        std::atomic<int32_t> flag{0};
        const StopSignal stop = c.by_deadline ? StopSignal::within(kDeadline) : StopSignal(&flag);
        uint8_t address[4];
        {
            TestPlatform &clock = *platform_;
            // Acts once a lookup is seen hanging. A stop requested before that would be noticed at
            // the start, and no lookup would be made.
            const CountWatcher stopper([&clock] { return clock.hanging_lookups(); }, [&] {
                if (c.by_deadline) {
                    // At 119999 ms the deadline must not count as passed; one more millisecond
                    // reaches 120000 and it must.
                    clock.advance_milliseconds(kDeadline - 1);
                    EXPECT_FALSE(stop.requested()) << "a millisecond early";
                    clock.advance_milliseconds(1);
                } else {
                    flag = 1;
                }
            });
            EXPECT_EQ(LookupResult::Stopped, lookup_host("feeds.test", callers_gethostbyname(), stop, address));
        }
        // The stop flag has to work with no time passing at all, hence the 0 in that case.
        EXPECT_EQ(c.by_deadline ? kDeadline : 0, platform_->milliseconds_now() - began);
        // Still in the resolver; when it answers at last, the thread
        // releases what it holds.
        EXPECT_EQ(1, platform_->live_detached_threads());
        platform_->release_hanging_lookups();
        EXPECT_TRUE(platform_->wait_until_detached_threads_end());
        // The count stays at 1 after the release, so it tells how many lookups ever hung. That is
        // why the same 1 further down proves that no second one was begun.
        EXPECT_EQ(1, platform_->hanging_lookups());

        // Asked to stop already: no lookup at all.
        EXPECT_EQ(0, probe_lookup(stop));
        EXPECT_EQ(0, platform_->live_detached_threads());
        EXPECT_EQ(1, platform_->hanging_lookups());
        EXPECT_EQ(0, platform_->modules_held());
    }
}

TEST_F(HostLookupTest, NamesThatDoNotFitAreNotFound) {
    script_fake_winsock();
    uint8_t address[4];
    // As many letters as the buffer has bytes, which leaves no room for the terminating zero. The
    // name is refused before the resolver sees it.
    const std::string long_name(kLookupNameBytes, 'n');
    std::atomic<int32_t> stop{0};
    EXPECT_EQ(LookupResult::NotFound, lookup_host(long_name.c_str(), callers_gethostbyname(), StopSignal(&stop), address));
    EXPECT_TRUE(fake_winsock().names.empty());
}

}  // namespace
