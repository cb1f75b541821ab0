/*
 * Tests the probe that decides whether the machine is online, mostly on scripted rasapi32, wininet
 * and wsock32 modules. A connected RAS record leads straight to a name lookup; with none connected
 * WinINet is asked first, unless connectionfix is 1, and a missing RAS module skips to the lookup.
 * The answer is 1 only when that final lookup finds the name. Each test also counts the modules
 * and buffers still held, since the probe has to release them on its failure paths too.
 */
#include "net/connection_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library_state.h"
#include "fake_modules.h"
#include "loopback_server.h"
#include "test_platform.h"
#include "library_reset.h"

namespace {

constexpr uint32_t kDialling = 0x0001;  // RASCS_PortOpened: exists, not connected
constexpr uint32_t kConnected = 0x2000;

class ConnectionProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = &TestPlatform::install();
        // Both resets of the library state run while the test platform is installed: here after
        // the install, in TearDown before the uninstall.
        library_state_reset();
    }
    void TearDown() override {
        EXPECT_EQ(0, platform_->modules_held()) << "a module was not freed";
        EXPECT_EQ(0, platform_->buffers_held()) << "the connection buffer was not released";
        library_state_reset();
        TestPlatform::uninstall();
    }
    // Name lookups that probe_lookup made through the scripted wsock32.
    int lookups() const { return static_cast<int>(fake_winsock().names.size()); }

    TestPlatform *platform_ = nullptr;
};

TEST_F(ConnectionProbeTest, LookupResolvesTheBuiltInName) {
    FakeWinsock &w = script_fake_winsock();
    EXPECT_EQ(1, probe_lookup(StopSignal::never()));
    EXPECT_EQ(std::vector<std::string>{kProbeHost}, w.names);
    EXPECT_EQ(0x0101, w.startup_version);
    EXPECT_EQ((std::vector<std::string>{"WSAStartup", "gethostbyname", "WSACleanup"}), w.calls);
    // This is the number of module frees seen when WSACleanup ran. Zero means wsock32 was still
    // loaded, which it must be, as the code of WSACleanup lies in that module.
    EXPECT_EQ(0, w.frees_at_cleanup);

    script_fake_winsock().resolves = false;
    // A name that is not found still needs WSACleanup, because WSAStartup had succeeded.
    EXPECT_EQ(0, probe_lookup(StopSignal::never()));
    EXPECT_EQ((std::vector<std::string>{"WSAStartup", "gethostbyname", "WSACleanup"}), fake_winsock().calls);
}

TEST_F(ConnectionProbeTest, LookupFailuresAnswerNotReachable) {
    for (const char *missing : {"WSAStartup", "gethostbyname", "WSACleanup"}) {
        SCOPED_TRACE(missing);
        TestPlatform::ModuleEntries entries = fake_winsock_entries();
        entries.erase(missing);
        script_fake_winsock(entries);
        EXPECT_EQ(0, probe_lookup(StopSignal::never()));
        // The entries are looked up before the first one is called, so a missing WSACleanup is
        // noticed before WSAStartup would need it.
        EXPECT_TRUE(fake_winsock().calls.empty());
    }
    // A nonzero result means that Windows Sockets did not start. No WSACleanup may follow then, as
    // there is no successful startup to balance.
    script_fake_winsock().startup_result = 10091;
    EXPECT_EQ(0, probe_lookup(StopSignal::never()));
    EXPECT_EQ(std::vector<std::string>{"WSAStartup"}, fake_winsock().calls);

    platform_->hide_module("wsock32");
    EXPECT_EQ(0, probe_lookup(StopSignal::never()));
    // The rounds above loaded the module too, so the difference is compared and not the bare
    // counts.
    EXPECT_EQ(0, platform_->module_loads("wsock32") - platform_->module_frees("wsock32"));
}

struct ProbeCase {
    const char *name;
    bool ras;  // the module exists
    std::vector<FakeRasConnection> connections;
    // Zero makes no query fail, since the handles used in the cases start at 11.
    uint32_t failing_handle;
    int32_t connectionfix;
    bool wininet;  // the module exists
    // Only 1 counts as yes: the row that answers 2 expects result 0 and no lookup.
    int32_t wininet_answer;
    bool resolves;
    int32_t result;
    bool asks_wininet;
    bool looks_up;
};

TEST_F(ConnectionProbeTest, ModulePaths) {
    const std::vector<FakeRasConnection> none;
    const std::vector<FakeRasConnection> connected = {{11, kConnected}};
    const std::vector<FakeRasConnection> dialling = {{11, kDialling}};
    const std::vector<FakeRasConnection> second_connected = {{11, kDialling}, {12, kConnected}};
    std::vector<FakeRasConnection> ten;
    // Handles 100 to 109, of which only the last is connected, so the probe must walk through the
    // whole list to find it.
    for (uint32_t i = 0; i < 10; i++) ten.push_back({100 + i, i == 9 ? kConnected : kDialling});
    std::vector<FakeRasConnection> eleven = ten;
    // Eleven records of 412 bytes need 4532 bytes, more than the 4120 the probe offers. The
    // enumeration then fails and the answer is 0, without asking WinINet, though two of the
    // records are connected.
    eleven.push_back({110, kConnected});
    const ProbeCase cases[] = {
        {"no RAS module, name resolves", false, none, 0, 0, true, 1, true, 1, false, true},
        {"no RAS module, name does not resolve", false, none, 0, 0, true, 1, false, 0, false, true},
        {"no RAS module, connectionfix 1", false, none, 0, 1, true, 0, true, 1, false, true},
        {"no connections, WinINet yes", true, none, 0, 0, true, 1, true, 1, true, true},
        {"no connections, WinINet no", true, none, 0, 0, true, 0, true, 0, true, false},
        {"no connections, WinINet yes, name does not resolve", true, none, 0, 0, true, 1, false, 0, true, true},
        {"no connections, WinINet answers 2", true, none, 0, 0, true, 2, true, 0, true, false},
        {"no connections, no WinINet module", true, none, 0, 0, false, 1, true, 0, false, false},
        {"connected", true, connected, 0, 0, true, 0, true, 1, false, true},
        {"connected, name does not resolve", true, connected, 0, 0, true, 1, false, 0, false, true},
        {"connected second record", true, second_connected, 0, 0, true, 0, true, 1, false, true},
        {"not yet connected, WinINet no", true, dialling, 0, 0, true, 0, true, 0, true, false},
        {"not yet connected, WinINet yes", true, dialling, 0, 0, true, 1, true, 1, true, true},
        {"status query fails before a connected record", true, second_connected, 11, 0, true, 1, true, 0, false,
         false},
        {"ten connections, the last connected", true, ten, 0, 0, true, 0, true, 1, false, true},
        {"eleven connections do not fit", true, eleven, 0, 0, true, 1, true, 0, false, false},
        {"connectionfix 1, WinINet would say yes", true, none, 0, 1, true, 1, true, 0, false, false},
        {"connectionfix 1, not yet connected", true, dialling, 0, 1, true, 1, true, 0, false, false},
        {"connectionfix 1, connected", true, connected, 0, 1, true, 0, true, 1, false, true},
        {"connectionfix 2 asks WinINet", true, none, 0, 2, true, 1, true, 1, true, true},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The wininet count below is absolute and must start from zero for each row, and a module
        // hidden by an earlier row has to be visible again.
        TestPlatform::install();
        g_connectionfix = c.connectionfix;
        FakeWinsock &w = script_fake_winsock();
        w.resolves = c.resolves;
        FakeRas &ras = script_fake_ras();
        ras.connections = c.connections;
        ras.failing_handle = c.failing_handle;
        if (!c.ras) platform_->hide_module("rasapi32");
        FakeInternet &internet = script_fake_internet();
        internet.answer = c.wininet_answer;
        if (!c.wininet) platform_->hide_module("wininet");

        EXPECT_EQ(c.result, probe_connection(g_connectionfix, StopSignal::never()));

        EXPECT_EQ(c.asks_wininet, internet.calls > 0);
        // Checked in each row, also where WinINet is not called; the flag therefore has to be true
        // from the start and turn false only on a wrong call.
        EXPECT_TRUE(internet.arguments_right);
        EXPECT_EQ(c.looks_up ? 1 : 0, lookups());
        if (c.looks_up) {
            // RAS is done with before the lookup starts.
            EXPECT_EQ(1, w.modules_held_at_lookup);
            EXPECT_EQ(0, w.buffers_held_at_lookup);
        }
        if (c.ras) {
            EXPECT_EQ(1, ras.enumerations);
            // Room for ten records of 412 bytes: 10 * 412 = 4120. RAS requires the caller to put
            // the record size into the first record before the call, and the same goes for the 160
            // bytes of each status record.
            EXPECT_EQ(4120u, ras.enumerate_bytes);
            EXPECT_EQ(412u, ras.enumerate_first_size);
            for (uint32_t size : ras.status_sizes) EXPECT_EQ(160u, size);
        }
        EXPECT_EQ(c.asks_wininet ? 1 : 0, platform_->module_loads("wininet"));
        EXPECT_EQ(0, platform_->modules_held());
        EXPECT_EQ(0, platform_->buffers_held());
    }
}

TEST_F(ConnectionProbeTest, StatusIsAskedInOrderUntilTheFirstAnswerThatDecides) {
    FakeRas &ras = script_fake_ras();
    script_fake_winsock();
    script_fake_internet().answer = 0;
    ras.connections = {{21, kDialling}, {22, kDialling}, {23, kConnected}, {24, kConnected}};
    EXPECT_EQ(1, probe_connection(g_connectionfix, StopSignal::never()));
    // Handle 23 decides, so 24 is never asked although it is connected too.
    EXPECT_EQ((std::vector<uint32_t>{21, 22, 23}), ras.queried);

    FakeRas &failing = script_fake_ras();
    failing.connections = {{21, kDialling}, {22, kDialling}, {23, kConnected}};
    failing.failing_handle = 22;
    EXPECT_EQ(0, probe_connection(g_connectionfix, StopSignal::never()));
    // The failed query on 22 ends the walk with 0; the connected 23 behind it is not reached and
    // can't turn the answer.
    EXPECT_EQ((std::vector<uint32_t>{21, 22}), failing.queried);
}

TEST_F(ConnectionProbeTest, ACountBeyondTheBufferIsNeverReadPast) {
    script_fake_winsock();
    script_fake_internet().answer = 0;
    FakeRas &ras = script_fake_ras();
    for (uint32_t i = 0; i < 10; i++) ras.connections.push_back({30 + i, kDialling});
    // Fifty records would take 20600 bytes, but only 4120 were offered. The probe has to bound its
    // loop by its own buffer and ask for the ten handles that are there.
    ras.claimed_count = 50;
    EXPECT_EQ(0, probe_connection(g_connectionfix, StopSignal::never()));
    EXPECT_EQ(10u, ras.queried.size());
}

TEST_F(ConnectionProbeTest, MissingRasPiecesAnswerNotReachable) {
    script_fake_winsock();
    script_fake_internet();
    for (const char *missing : {"RasEnumConnectionsA", "RasGetConnectStatusA"}) {
        SCOPED_TRACE(missing);
        TestPlatform::ModuleEntries entries = fake_ras_entries();
        entries.erase(missing);
        script_fake_ras(entries);
        EXPECT_EQ(0, probe_connection(g_connectionfix, StopSignal::never()));
        // Both entries must be present before the first call: even without RasGetConnectStatusA
        // alone nothing is enumerated.
        EXPECT_EQ(0, fake_ras().enumerations);
        EXPECT_EQ(0, platform_->buffers_held());
    }
    script_fake_ras().connections = {{11, kConnected}};
    // Makes the first buffer allocation fail. The connected record set just above would otherwise
    // give 1, so the 0 comes from the failure.
    platform_->fail_call(Call::AllocateBuffer, 1);
    EXPECT_EQ(0, probe_connection(g_connectionfix, StopSignal::never()));
    EXPECT_EQ(0, fake_ras().enumerations);

    script_fake_ras();
    // With an empty table the module loads but has no entry to offer. The answer is 0 without a
    // lookup, and the loads must still be matched by frees.
    script_fake_internet(TestPlatform::ModuleEntries{});
    EXPECT_EQ(0, probe_connection(g_connectionfix, StopSignal::never()));
    EXPECT_EQ(0, lookups());
    EXPECT_EQ(platform_->module_loads("wininet"), platform_->module_frees("wininet"));
}

// The system's own modules: natively the POSIX layer, which has no RAS;
// under Wine the real ones. The test platform answers the probe's name.
TEST_F(ConnectionProbeTest, OnTheSystemTheLookupRunsThroughItsWsock32) {
    EXPECT_EQ(1, probe_lookup(StopSignal::never())) << kProbeHost;
    const int32_t online = probe_connection(g_connectionfix, StopSignal::never());
#if defined(_WIN32)
    EXPECT_TRUE(online == 0 || online == 1);
#else
    // Without a RAS module the probe goes straight to the lookup, so both must give the same
    // answer. The load count of zero below also shows that a failed load is not counted.
    EXPECT_EQ(probe_lookup(StopSignal::never()), online);
    EXPECT_EQ(0, platform_->module_loads("rasapi32"));
#endif
    EXPECT_LT(0, platform_->module_loads("wsock32"));
}

}  // namespace
