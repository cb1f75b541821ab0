// Whole host sessions with one seam call failing in turn: the 1st, 2nd, ...
// call of each family, until a session runs with no failure injected. Each
// session: init, two default hints, start with stored options and stored
// hints (one expired, one ahead, one current), the scheduled download of a
// feed with options and hints, a click with its report, close.
//
// After every session: nothing held (modules, buffers, records, open keys,
// lookup threads), no temporary file, every export answer one that its
// failure allows, and every stored value either as it was before or as the
// session meant to leave it. Shell open has no failure to inject: what it
// does is never looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/hint_record.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "scratch_temp_directory.h"
#include "store/registry_store.h"
#include "library_reset.h"
#include "session/stored_state.h"

namespace {

const char kAppKey[] = "Software\\Carrowind\\Velmora\\VelmoraTest";

std::string ok(const std::string &body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; }

// Stored state, value by value: "<key>/<value>" for the application key's
// option and last download values and for every value of every hint key.
// A value that is missing is absent from the map. A save writes value after
// value and goes on past one that fails, so each value on its own, not a
// whole set, is either as before or as meant.
using Snapshot = std::map<std::string, std::string>;

void add_values(const std::string &key_name, RegistryKey *key, const std::vector<const char *> &names,
                Snapshot *values) {
    for (const char *name : names) {
        uint8_t data[1100];
        uint32_t size = sizeof data;
        uint32_t type = 0;
        if (default_platform().registry_query_value(key, name, &type, data, &size) != kRegistryOk) continue;
        (*values)[key_name + "/" + name] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char *>(data), size);
    }
}

Snapshot snapshot() {
    const Platform &system = default_platform();
    Snapshot values;
    RegistryKey *app = nullptr;
    if (system.registry_open_key(kAppKey, &app) != kRegistryOk) return values;
    add_values("app", app,
               {"opt_update", "opt_gethints", "opt_attempts", "opt_usedefaults", "opt_random", "opt_month",
                "opt_day", "opt_year", "opt_cgi", "opt_url", "opt_backupurl", "opt_referrer",
                "last_download_month", "last_download_day", "last_download_year"},
               &values);
    char name[1100];
    for (uint32_t i = 0; system.registry_enum_key(app, i, name, sizeof name) == kRegistryOk; i++) {
        RegistryKey *hint = nullptr;
        const std::string path = std::string(kAppKey) + "\\" + name;
        if (system.registry_open_key(path.c_str(), &hint) != kRegistryOk) continue;
        values["hint " + std::string(name)] = "key";
        add_values("hint " + std::string(name), hint,
                   {"line1", "line2", "url", "start_month", "start_day", "start_year", "end_month", "end_day",
                    "end_year"},
                   &values);
        system.registry_close_key(hint);
    }
    system.registry_close_key(app);
    return values;
}

struct Answers {
    int32_t init = 0;
    int32_t add[2] = {};
    int32_t start = 0;
    int32_t click = 0;
};

class FaultSweepTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        clock_->set_local_now(2026, 3, 25);
        ASSERT_TRUE(feed_.ok() && cgi_.ok());
        feed_.play({{ok("options\nupdate:20\nattempts:2\ngethints:7\nurl:" + feed_.host() +
                        "/feed.txt\nend options\n"
                        "hint\nid:fresh\nline1:Fresh\nurl:shop.test/fresh\nend hint\n"
                        "hint\nid:current\nline1:Current, renewed\nend hint\n")}});
        cgi_.play({{ok("thanks")}});
    }

    // The registry as a user's earlier sessions left it.
    void seed() {
        std::error_code ignored;
        std::filesystem::remove_all(getenv("VELMORA_REGISTRY_ROOT"), ignored);
        library_state_reset();
        {
            LibraryLock lock;
            text_copy(g_settings.application_name, app());
            Options &o = g_settings.options;
            o.update = 10;
            o.gethints = 7;
            o.attempts = 1;
            text_copy(o.url, ("http://" + feed_.host() + "/feed.txt").c_str());
            text_copy(o.cgi, ("http://" + cgi_.host() + "/report.cgi").c_str());
            g_last_download_date = {3, 15, 126};  // ten days ago: due
        }
        save_current_options();
        save_last_download_date();
        const struct {
            const char *id;
            HintDate start;
            HintDate end;
        } stored[] = {
            {"expired", {}, {3, 1, 126}},
            {"ahead", {6, 1, 126}, {}},
            {"current", {}, {}},
        };
        for (const auto &s : stored) {
            HintRecord record = {};
            text_copy(record.id, s.id);
            text_copy(record.line1, s.id);
            text_copy(record.url, "shop.test/stored");
            record.start_date = s.start;
            record.end_date = s.end;
            store_save_hint(app(), record);
        }
        library_state_reset();
        RecordingHost::get().clear();
    }

    Answers run_session() {
        Answers a;
        const std::string cgi = "http://" + cgi_.host() + "/report.cgi";
        a.init = _velmora_init(app(), 10, 7, cgi.c_str(), nullptr, nullptr, 1, 0, 0, "", record_display,
                               record_count);
        a.add[0] = add("d0");
        a.add[1] = add("d1");
        a.start = _velmora_start();
        if (a.start == VELMORA_OK) {
            // Its download fetches beside it; the next tick scans.
            clock_->wait_until_worker_sleeps();
            clock_->wait_until_live_threads(1);
            clock_->advance_ticks(1);
        }
        a.click = _velmora_hintclick();
        _velmora_close();
        return a;
    }

    // What must hold after any session, faulty or not.
    void expect_nothing_held() {
        EXPECT_TRUE(clock_->wait_until_detached_threads_end());
        EXPECT_EQ(0, clock_->live_threads());
        EXPECT_EQ(0, clock_->modules_held());
        EXPECT_EQ(0, clock_->buffers_held());
        EXPECT_EQ(0, clock_->records_held());
        EXPECT_EQ(0, clock_->keys_open());
        EXPECT_EQ(0, temp_.files());
    }

    ScratchTempDirectory temp_;
    LoopbackServer feed_;
    LoopbackServer cgi_;
};

bool one_of(int32_t answer, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed)
        if (a == answer) return true;
    return false;
}

TEST_F(FaultSweepTest, EveryFailingCallLeavesNothingBehindAndEachValueOldOrNew) {
    seed();
    const Snapshot before = snapshot();
    const Answers clean = run_session();
    expect_nothing_held();
    const Snapshot after = snapshot();
    // The clean session did all of its work.
    ASSERT_EQ(VELMORA_OK, clean.start);
    ASSERT_EQ(VELMORA_OK, clean.click);
    ASSERT_EQ(std::vector<int32_t>{4}, RecordingHost::get().counts());  // d0 d1 current fresh
    ASSERT_NE(before, after);
    ASSERT_EQ(0u, after.count("hint expired"));
    ASSERT_EQ(1u, after.count("hint fresh"));

    // Which answers a failure of the family may change: the host hears of a
    // record or thread that is not to be had, and of a network that a failed
    // lookup makes unreachable. Registry, temporary file and buffer failures
    // only mean that something is not stored, loaded or fetched.
    enum Reach { kNothing = 0, kAdd = 1, kStart = 2, kClick = 4 };
    const struct {
        Call call;
        const char *name;
        int reach;
    } families[] = {
        {Call::AllocateRecord, "records", kAdd | kStart | kClick},
        {Call::AllocateBuffer, "buffers", kNothing},
        {Call::ModuleLoad, "module loads", kClick},
        {Call::ModuleEntry, "entry lookups", kClick},
        {Call::SocketCall, "socket calls", kClick},
        {Call::RegistryCreate, "key creates", kNothing},
        {Call::RegistryOpen, "key opens", kNothing},
        {Call::RegistryQuery, "value reads", kNothing},
        {Call::RegistrySet, "value writes", kNothing},
        {Call::RegistryEnum, "key enumerations", kNothing},
        {Call::RegistryDelete, "key deletes", kNothing},
        {Call::TempDirectory, "temporary directory", kNothing},
        {Call::TempFileCreate, "temporary files", kNothing},
        {Call::ThreadStart, "thread starts", kStart},
        {Call::DetachedStart, "lookup threads", kNothing},
    };
    int points = 0;
    std::string per_family;
    for (const auto &[family, family_name, reach] : families) {
        const int points_before = points;
        for (int nth = 1;; nth++) {
            SCOPED_TRACE(std::string(family_name) + ", call " + std::to_string(nth) + " failing");
            seed();
            const int calls_before = clock_->calls(family);
            clock_->fail_call(family, nth);
            const Answers a = run_session();
            const bool injected = clock_->calls(family) - calls_before >= nth;
            clock_->fail_call(family, 0);
            expect_nothing_held();
            EXPECT_EQ(VELMORA_OK, a.init);
            for (int i = 0; i < 2; i++) {
                if (reach & kAdd)
                    EXPECT_TRUE(one_of(a.add[i], {VELMORA_OK, VELMORA_NO_RESOURCE})) << a.add[i];
                else
                    EXPECT_EQ(VELMORA_OK, a.add[i]);
            }
            // Start refuses only a list that both failed adds left empty.
            if (reach & kStart)
                EXPECT_TRUE(one_of(a.start, {VELMORA_OK, VELMORA_NO_RESOURCE, VELMORA_REFUSED})) << a.start;
            else
                EXPECT_EQ(VELMORA_OK, a.start);
            if (reach & kClick)
                EXPECT_TRUE(one_of(a.click, {VELMORA_OK, VELMORA_OFFLINE, VELMORA_REFUSED})) << a.click;
            else
                EXPECT_EQ(VELMORA_OK, a.click);
            const Snapshot stored = snapshot();
            std::set<std::string> names;
            for (const Snapshot *s : {&before, &after, &stored})
                for (const auto &[name, _] : *s) names.insert(name);
            for (const std::string &name : names) {
                const auto in = [&name](const Snapshot &s) { return s.count(name) ? s.at(name) : "<none>"; };
                EXPECT_TRUE(in(stored) == in(before) || in(stored) == in(after))
                    << name << " is neither as before (" << in(before) << ") nor as meant (" << in(after)
                    << "): " << in(stored);
            }
            if (!injected) break;  // the whole session ran without a failure
            points++;
            if (HasFailure()) return;  // the first fault found is the one to read
        }
        per_family += std::string(per_family.empty() ? "" : ", ") + family_name + " " +
                      std::to_string(points - points_before);
    }
    RecordProperty("injection_points", points);
    printf("fault sweep: %d injection points (%s)\n", points, per_family.c_str());
}

}  // namespace
