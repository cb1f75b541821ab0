// A host that loads the real Velmora.dll by name, as applications do, and
// drives it through its exports with stdcall callbacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "velmora.h"

namespace {

struct Exports {
    decltype(&_velmora_version) version;
    decltype(&_velmora_init) init;
    decltype(&_velmora_addhint) addhint;
    decltype(&_velmora_start) start;
    decltype(&_velmora_gethint) gethint;
    decltype(&_velmora_counthints) counthints;
    decltype(&_velmora_selecthint) selecthint;
    decltype(&_velmora_close) close;
};

struct Shown {
    std::string line1;
    std::string line2;
    DWORD thread;
};

std::mutex shown_mutex;
std::vector<Shown> shown;
DWORD host_thread;
Exports *loaded = nullptr;
std::atomic<int> worker_closes{0};

void VELMORA_CALLBACK record_display(const char *line1, const char *line2) {
    std::lock_guard<std::mutex> lock(shown_mutex);
    shown.push_back({line1, line2, GetCurrentThreadId()});
}

void VELMORA_CALLBACK close_from_worker(const char *line1, const char *line2) {
    record_display(line1, line2);
    if (GetCurrentThreadId() != host_thread) {
        worker_closes++;
        loaded->close();
    }
}

std::vector<Shown> shown_so_far() {
    std::lock_guard<std::mutex> lock(shown_mutex);
    return shown;
}

// Waits up to ten seconds for the worker to have shown `count` hints.
bool wait_for_shown(size_t count) {
    for (int i = 0; i < 200; i++) {
        if (shown_so_far().size() >= count) return true;
        Sleep(50);
    }
    return false;
}

class DllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh load for every test: the library keeps one state per load.
        module_ = LoadLibraryA("Velmora.dll");
        ASSERT_NE(nullptr, module_);
        resolve(api_.version, "_velmora_version");
        resolve(api_.init, "_velmora_init");
        resolve(api_.addhint, "_velmora_addhint");
        resolve(api_.start, "_velmora_start");
        resolve(api_.gethint, "_velmora_gethint");
        resolve(api_.counthints, "_velmora_counthints");
        resolve(api_.selecthint, "_velmora_selecthint");
        resolve(api_.close, "_velmora_close");
        loaded = &api_;
        host_thread = GetCurrentThreadId();
        std::lock_guard<std::mutex> lock(shown_mutex);
        shown.clear();
    }
    void TearDown() override {
        if (api_.close) api_.close();
        if (module_) FreeLibrary(module_);
        loaded = nullptr;
    }
    template <typename F>
    void resolve(F &entry, const char *name) {
        entry = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
        ASSERT_NE(nullptr, entry) << name;
    }
    int32_t init(int32_t update, VelmoraDisplayCallback display = record_display) {
        return api_.init("DllHost", update, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, display,
                         nullptr);
    }
    int32_t add(const char *id, const char *line2 = "second line") {
        HintInput hint = {id, id, line2, "http://example.test/"};
        return api_.addhint(&hint);
    }

    HMODULE module_ = nullptr;
    Exports api_ = {};
};

TEST_F(DllTest, ExportsCarryTheirLeadingUnderscore) {
    EXPECT_EQ(nullptr, GetProcAddress(module_, "velmora_init"));
    EXPECT_EQ(nullptr, GetProcAddress(module_, "__velmora_init"));
}

TEST_F(DllTest, VersionText) {
    char buffer[VELMORA_VERSION_BYTES];
    const int32_t written = api_.version(buffer);
    EXPECT_EQ(0, strncmp(buffer, "Velmora v1.12 (25-Mar-2002) ", 28));
    EXPECT_EQ(static_cast<int32_t>(strlen(buffer)), written);
}

TEST_F(DllTest, InitRefusesBadArguments) {
    EXPECT_EQ(-1, api_.init(nullptr, 0, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, record_display, nullptr));
    EXPECT_EQ(-1, api_.init("A", 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, record_display, nullptr));
    EXPECT_EQ(-1, api_.init("A", 0, 0, nullptr, nullptr, nullptr, 1, 2, 0, nullptr, record_display, nullptr));
    EXPECT_EQ(-1, api_.init("A", 0, 0, nullptr, nullptr, nullptr, 1, 0, 2, nullptr, record_display, nullptr));
    EXPECT_EQ(-1, api_.init("A", 0, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, api_.start());  // no successful init
    EXPECT_EQ(1, init(0));
    EXPECT_EQ(-1, api_.start());  // no default hint
}

TEST_F(DllTest, HostThreadCycle) {
    ASSERT_EQ(1, init(0));
    char line1[VELMORA_TEXT_BYTES] = "untouched", line2[VELMORA_TEXT_BYTES] = "untouched";
    ASSERT_EQ(1, add("first", nullptr));
    ASSERT_EQ(1, add("second"));
    ASSERT_EQ(1, add("third"));
    EXPECT_EQ(-1, api_.gethint(line1, line2));
    EXPECT_STREQ("untouched", line1);

    ASSERT_EQ(1, api_.start());
    std::vector<Shown> seen = shown_so_far();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("first", seen[0].line1);
    EXPECT_EQ("", seen[0].line2);
    EXPECT_EQ(host_thread, seen[0].thread);
    EXPECT_EQ(-1, api_.start());  // never a second worker

    EXPECT_EQ(3, api_.counthints());
    EXPECT_EQ(1, api_.gethint(line1, line2));
    EXPECT_STREQ("first", line1);
    EXPECT_EQ(1, api_.selecthint(-2, 1, 0));
    EXPECT_EQ(1, api_.gethint(line1, line2));
    EXPECT_STREQ("second", line1);
    EXPECT_STREQ("second line", line2);
    EXPECT_EQ("second", shown_so_far().back().line1);
    for (int32_t position : {0, 2, -3}) EXPECT_EQ(-1, api_.selecthint(position, 1, 0));
    // Many calls through cdecl pointers: a wrong convention would unbalance
    // the stack long before the end of this loop.
    for (int i = 0; i < 10000; i++) ASSERT_EQ(1, api_.selecthint(-1, 0, i & 1));
    EXPECT_EQ(2u, shown_so_far().size());

    api_.close();
    EXPECT_EQ(0, api_.counthints());
    EXPECT_EQ(-1, api_.gethint(line1, line2));
    api_.close();
}

TEST_F(DllTest, WorkerRotatesOnItsOwnThreadUntilClosed) {
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_shown(3));
    api_.close();
    const std::vector<Shown> seen = shown_so_far();
    EXPECT_EQ("a", seen[0].line1);
    EXPECT_EQ("b", seen[1].line1);
    EXPECT_EQ("a", seen[2].line1);
    EXPECT_NE(host_thread, seen[1].thread);
    Sleep(1500);
    EXPECT_EQ(seen.size(), shown_so_far().size());  // nothing after close
}

TEST_F(DllTest, CloseFromAWorkerCallback) {
    worker_closes = 0;
    ASSERT_EQ(1, init(1, close_from_worker));
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_shown(2));
    for (int i = 0; i < 100 && api_.counthints() != 0; i++) Sleep(20);
    EXPECT_EQ(0, api_.counthints());
    EXPECT_EQ(1, worker_closes.load());
    Sleep(1200);
    EXPECT_EQ(2u, shown_so_far().size());
}

TEST_F(DllTest, SecondCycleAndAFullList) {
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, api_.start());
    api_.close();
    ASSERT_EQ(1, init(1));
    for (int i = 0; i < 1000; i++) ASSERT_EQ(1, add("many"));
    EXPECT_EQ(-2, add("one too many"));
    EXPECT_EQ(1, api_.start());
    EXPECT_EQ(1000, api_.counthints());
    Sleep(1500);  // the new worker ended at once: no rotation
    EXPECT_EQ(2u, shown_so_far().size());
    api_.close();
    EXPECT_EQ(0, api_.counthints());
}

}  // namespace
