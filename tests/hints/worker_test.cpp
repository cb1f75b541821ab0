/*
 * Tests the worker thread that rotates the hints, on a clock whose ticks the test grants by hand.
 * start_with fills and starts the library and waits for the worker to sleep, so that each later
 * advance_ticks begins from a known point. The recorded displays then tell how many hints were
 * shown, in which order and on which thread. Other tests change the period, restart the count, or
 * close from the host, from the worker or from the first display.
 */
#include <atomic>

#include "api/settings.h"
#include "library_fixture.h"

namespace {

class WorkerTest : public LibraryTest {
protected:
    void start_with(int32_t update, int hints = 3) {
        ASSERT_EQ(1, init(update));
        for (int i = 0; i < hints; i++) ASSERT_EQ(1, add(("h" + std::to_string(i)).c_str()));
        ASSERT_EQ(1, _velmora_start());
        // Without this wait a tick could be granted before the worker has begun to count, and the
        // exact tick numbers in the tests would not hold.
        clock_->wait_until_worker_sleeps();
    }
    size_t shown_count() const { return RecordingHost::get().shown_count(); }
    void set_update(int32_t update) {
        // The worker reads the same option on its own thread, so the write is made under the
        // library's lock.
        LibraryLock lock;
        g_settings.options.update = update;
    }
};

TEST_F(WorkerTest, RotatesEveryUpdateTicksOnItsOwnThread) {
    start_with(3);
    ASSERT_EQ(1u, shown_count());
    clock_->advance_ticks(2);
    EXPECT_EQ(1u, shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ((std::vector<std::string>{"h0", "h1"}), shown());
    // Ticks 4 to 9 hold two more periods: h2 at tick 6, then h0 at tick 9, which shows the wrap
    // after the last hint.
    clock_->advance_ticks(6);
    EXPECT_EQ((std::vector<std::string>{"h0", "h1", "h2", "h0"}), shown());
    const std::vector<Shown> all = RecordingHost::get().shown();
    EXPECT_EQ(std::this_thread::get_id(), all[0].thread);  // start shows in the host's thread
    EXPECT_NE(std::this_thread::get_id(), all[1].thread);
}

TEST_F(WorkerTest, RestartMakesTheNextRotationAFullPeriodLater) {
    start_with(10);
    clock_->advance_ticks(7);
    // Moves from h0 to h1 without a display, so the next rotation shows h2. Seven ticks are gone;
    // tick 8 sees the reset, and ten full ticks from there end at tick 18.
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 1));
    // The reset is seen at the next tick, which starts the count afresh.
    clock_->advance_ticks(10);
    EXPECT_EQ(1u, shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ((std::vector<std::string>{"h0", "h2"}), shown());
}

TEST_F(WorkerTest, ANewUpdateTakesEffectAtTheNextReset) {
    start_with(3);
    set_update(5);
    clock_->advance_ticks(3);  // still the old period
    EXPECT_EQ(2u, shown_count());
    g_reset_flag = 1;
    // The last rotation was at tick 3. Tick 4 takes in the reset and the period of 5, so tick 8 is
    // still quiet and tick 9 rotates.
    clock_->advance_ticks(5);
    EXPECT_EQ(2u, shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ(3u, shown_count());
    EXPECT_EQ(0, g_reset_flag.load());
}

TEST_F(WorkerTest, ZeroOrNegativeUpdateNeverRotates) {
    for (int32_t update : {0, -5}) {
        SCOPED_TRACE(update);
        library_state_reset();
        RecordingHost::get().clear();
        start_with(update);
        clock_->advance_ticks(130);
        EXPECT_EQ(1u, shown_count());
        _velmora_close();
        EXPECT_EQ(0, clock_->live_threads());
    }
}

TEST_F(WorkerTest, UpdateSetToZeroStopsRotationsAtOnce) {
    start_with(3);
    clock_->advance_ticks(3);
    ASSERT_EQ(2u, shown_count());
    set_update(0);
    // Nine ticks would be three rotations at the old period of 3. No reset is asked for here,
    // unlike a change to another positive period, which waits for one.
    clock_->advance_ticks(9);
    EXPECT_EQ(2u, shown_count());
}

TEST_F(WorkerTest, CloseWhileIdleEndsTheWorkerWithoutAnotherTick) {
    start_with(2);
    clock_->advance_ticks(1);
    _velmora_close();  // no tick is granted: the stop cuts the sleep short
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_EQ(1u, shown_count());
    EXPECT_EQ(0, _velmora_counthints());
}

std::atomic<int> closes_from_worker{0};
// Set before _velmora_start creates the worker and not changed while it runs, so it needs no
// atomic.
std::thread::id host_thread;

void VELMORA_CALLBACK close_when_on_worker(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
    if (std::this_thread::get_id() != host_thread) {
        closes_from_worker++;
        _velmora_close();
        // The hint texts stay ours until this callback returns.
        EXPECT_GE(_velmora_counthints(), 1);
    }
}

TEST_F(WorkerTest, CloseFromAWorkerCallbackEndsTheWorkerAfterTheCallback) {
    host_thread = std::this_thread::get_id();
    closes_from_worker = 0;
    ASSERT_EQ(1, _velmora_init(app(), 2, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr,
                               close_when_on_worker, nullptr));
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, _velmora_start());
    clock_->advance_ticks(2);
    clock_->advance_ticks(10);  // returns at once: the worker has ended
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_EQ(1, closes_from_worker.load());
    EXPECT_EQ(2u, shown_count());
    EXPECT_EQ(0, _velmora_counthints());  // released by the ending worker
    _velmora_close();                     // the host's own close finds nothing left
    EXPECT_EQ(0, _velmora_counthints());
}

void VELMORA_CALLBACK close_at_once(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
    _velmora_close();
}

TEST_F(WorkerTest, CloseFromTheFirstDisplayLeavesNoWorker) {
    ASSERT_EQ(1, _velmora_init(app(), 2, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr,
                               close_at_once, nullptr));
    ASSERT_EQ(1, add("a"));
    EXPECT_EQ(1, _velmora_start());
    // The first display runs inside _velmora_start, before the thread would be created; start
    // still answers 1 but creates none.
    EXPECT_EQ(0, clock_->calls(Call::ThreadStart));
    EXPECT_EQ(0, _velmora_counthints());
}

}  // namespace
