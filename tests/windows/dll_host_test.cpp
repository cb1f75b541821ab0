#include "dll_fixture.h"

namespace {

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
    EXPECT_TRUE(wait_until_list_released());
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

HANDLE worker_has_closed = nullptr;
HANDLE host_has_unloaded = nullptr;

// Closes from the worker's display, then keeps the worker inside the callback
// until the host has freed the library: the worker's last instructions run
// after the host's FreeLibrary.
void VELMORA_CALLBACK close_and_hold_until_unloaded(const char *line1, const char *line2) {
    record_display(line1, line2);
    if (GetCurrentThreadId() == host_thread) return;
    loaded->close();
    SetEvent(worker_has_closed);
    WaitForSingleObject(host_has_unloaded, 10000);
}

class DllUnloadTest : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        worker_has_closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        host_has_unloaded = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_TRUE(worker_has_closed && host_has_unloaded);
    }
    void TearDown() override {
        DllTest::TearDown();
        CloseHandle(worker_has_closed);
        CloseHandle(host_has_unloaded);
    }
    // A fresh library started; its worker closes it from its first rotation
    // and waits there. Returns with the host's reference freed and the
    // worker still inside the callback.
    void start_and_unload_after_the_workers_close() {
        unload();
        ASSERT_TRUE(wait_until_unloaded());
        load();
        ASSERT_EQ(1, init(1, close_and_hold_until_unloaded));
        ASSERT_EQ(1, add("a"));
        ASSERT_EQ(1, api_.start());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker_has_closed, 10000));
        unload();
        EXPECT_NE(nullptr, GetModuleHandleA("Velmora.dll"));  // the worker's own reference
    }
};

TEST_F(DllUnloadTest, FreeLibraryRightAfterACloseFromTheWorker) {
    for (int cycle = 0; cycle < 20; cycle++) {
        SCOPED_TRACE(cycle);
        ASSERT_NO_FATAL_FAILURE(start_and_unload_after_the_workers_close());
        SetEvent(host_has_unloaded);
        ASSERT_TRUE(wait_until_unloaded());
    }
}

// Loaded again while the old worker still holds it, the library is the same
// closed one: its start shows the first hint, but its worker ends at once,
// so nothing rotates, and what the host adds now is kept until its own close.
TEST_F(DllUnloadTest, AReloadWhileTheOldWorkerEndsGetsTheClosedLibrary) {
    ASSERT_NO_FATAL_FAILURE(start_and_unload_after_the_workers_close());
    const HMODULE old_module = GetModuleHandleA("Velmora.dll");
    load();
    EXPECT_EQ(old_module, module_);
    SetEvent(host_has_unloaded);
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("b"));
    const size_t shown_before = shown_so_far().size();
    EXPECT_EQ(1, api_.start());
    Sleep(1500);
    EXPECT_EQ(shown_before + 1, shown_so_far().size()) << "a closed library rotated";
    EXPECT_EQ(1, api_.counthints());
    api_.close();
    EXPECT_EQ(0, api_.counthints());
}

}  // namespace
