#include <atomic>
#include <future>

#include "core/settings.h"
#include "library_fixture.h"
#include "library_reset.h"

namespace {

class WorkerTest : public LibraryTest {
protected:
    // Adds hints named h0, h1 and so on, so the recorded texts show the order of rotation. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void start_with(int32_t update, int hints = 3) {
        ASSERT_EQ(1, init(update));
        for (int i = 0; i < hints; i++) ASSERT_EQ(1, add(("h" + std::to_string(i)).c_str()));
        ASSERT_EQ(1, _velmora_start());
        // Ticks granted before the worker sleeps could be counted differently from run to run, so
        // the tests begin from this settled state.
        clock_->wait_until_worker_sleeps();
    }
    // Two hints, shown through the given display callback.
    void start_showing_with(VelmoraDisplayCallback display, int32_t update) {
        ASSERT_EQ(1, _velmora_init(app(), update, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, display,
                                   nullptr));
        ASSERT_EQ(1, add("a"));
        ASSERT_EQ(1, add("b"));
        ASSERT_EQ(1, _velmora_start());
    }
    size_t shown_count() const { return RecordingHost::get().shown_count(); }
    // Changes the option without raising g_reset_flag, so a test can tell the effect of the new
    // value from that of a reset.
    void set_update(int32_t update) {
        LibraryLock lock;
        g_settings.options.update = update;
    }
};

// With a period of 3, two ticks show nothing and the third shows h1. Six more make two rotations,
// h2 and then h0 again, as the list wraps round.
TEST_F(WorkerTest, RotatesEveryUpdateTicksOnItsOwnThread) {
    start_with(3);
    ASSERT_EQ(1u, shown_count());
    clock_->advance_ticks(2);
    EXPECT_EQ(1u, shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ((std::vector<std::string>{"h0", "h1"}), shown());
    clock_->advance_ticks(6);
    EXPECT_EQ((std::vector<std::string>{"h0", "h1", "h2", "h0"}), shown());
    const std::vector<Shown> all = RecordingHost::get().shown();
    EXPECT_EQ(std::this_thread::get_id(), all[0].thread);  // start shows in the host's thread
    EXPECT_NE(std::this_thread::get_id(), all[1].thread);
}

TEST_F(WorkerTest, RestartMakesTheNextRotationAFullPeriodLater) {
    start_with(10);
    clock_->advance_ticks(7);
    // The call shows nothing itself but moves the position: the next rotation shows h2, not h1.
    // Seven ticks have passed; one more sees the reset and ten make a full period, so the rotation
    // comes on the eleventh tick after this call.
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
    // One tick notices the flag and the new period of 5 follows, so five ticks are not enough and
    // the sixth rotates. The worker clears the flag itself, as the last check shows.
    g_reset_flag = 1;
    clock_->advance_ticks(5);
    EXPECT_EQ(2u, shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ(3u, shown_count());
    EXPECT_EQ(0, g_reset_flag.load());
}

TEST_F(WorkerTest, ZeroOrNegativeUpdateNeverRotates) {
    for (int32_t update : {0, -5}) {
        SCOPED_TRACE(update);
        // The loop runs the library twice within one test, so state and recordings of the first
        // round must go before the second.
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
    // Unlike a changed positive period, zero needs no reset to take effect: the nine ticks below
    // would otherwise give three more rotations.
    set_update(0);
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
// A plain variable is enough: it is written before the start creates the worker, and thread
// creation orders that write before the worker's reads.
std::thread::id host_thread;

void VELMORA_CALLBACK close_when_on_worker(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
    // The first display comes from the start on the host's thread and is just recorded. The close
    // happens in the first rotation, on the worker.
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
    start_showing_with(close_when_on_worker, 2);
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

// The close runs inside the start itself, before a worker exists. The start still returns 1, but
// it creates no thread and the list is already released.
TEST_F(WorkerTest, CloseFromTheFirstDisplayLeavesNoWorker) {
    ASSERT_EQ(1, _velmora_init(app(), 2, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr,
                               close_at_once, nullptr));
    ASSERT_EQ(1, add("a"));
    EXPECT_EQ(1, _velmora_start());
    EXPECT_EQ(0, clock_->calls(Call::ThreadStart));
    EXPECT_EQ(0, _velmora_counthints());
}

// The calls that begin a cycle, made while a worker closed from its own
// callback is still ending.
int32_t init_again() {
    return _velmora_init("VelmoraTest", 2, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, record_display,
                         nullptr);
}
int32_t add_new_hint() {
    HintInput hint = {"new", "new", "", "http://example.test/"};
    return _velmora_addhint(&hint);
}
// One call that begins a cycle, with the result and the hint count expected when it had to wait
// for the old worker's end.
struct CycleCall {
    const char *name;
    int32_t (*call)();
    int32_t result_after_the_wait;
    int32_t hints_after_the_wait;
};
const CycleCall kCycleCalls[] = {
    {"init", init_again, 1, 0},
    {"addhint", add_new_hint, 1, 1},  // the ending worker released the list before, never after
    {"start", _velmora_start, -1, 0},  // nothing listed, and the library is closed
};

// Points to a promise local to the current round of the test. It stays valid because the worker
// has ended before that round leaves its scope.
std::promise<void> *worker_closed = nullptr;
std::atomic<int> joins_awaited{0};
std::atomic<bool> host_seen_waiting{false};

// Closes, then holds the worker inside the callback until a call on another
// thread waits for it to end.
void VELMORA_CALLBACK close_and_hold_until_waited_for(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
    if (std::this_thread::get_id() == host_thread) return;
    _velmora_close();
    worker_closed->set_value();
    host_seen_waiting = TestPlatform::get().wait_until_joins_begun(joins_awaited);
}

// Three threads take part: this one grants the tick, the worker closes and stays in its callback,
// and the caller makes the call under test. The worker goes on once it sees the caller waiting to
// join it, which proves that the call waits.
TEST_F(WorkerTest, ACycleBegunWhileAClosedWorkerEndsWaitsForItsEnd) {
    host_thread = std::this_thread::get_id();
    for (const CycleCall &c : kCycleCalls) {
        SCOPED_TRACE(c.name);
        library_state_reset();
        std::promise<void> closed;
        worker_closed = &closed;
        host_seen_waiting = false;
        // The platform counts joins over the whole test, so the target is one more than the
        // present count. It must be set before the worker can read it.
        joins_awaited = clock_->joins_begun() + 1;
        start_showing_with(close_and_hold_until_waited_for, 1);
        int32_t result = 0;
        std::thread caller([&] {
            // Holds the call back until the close has happened; otherwise it would meet a library
            // that is still running.
            closed.get_future().wait();
            result = c.call();
        });
        clock_->advance_ticks(1);  // the rotation that closes; returns once the worker has ended
        caller.join();
        EXPECT_TRUE(host_seen_waiting.load());
        EXPECT_EQ(c.result_after_the_wait, result);
        EXPECT_EQ(c.hints_after_the_wait, _velmora_counthints());
        _velmora_close();
        EXPECT_EQ(0, clock_->records_held());
    }
}

std::vector<int32_t> results_on_the_worker;

void VELMORA_CALLBACK close_then_begin_a_cycle(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
    if (std::this_thread::get_id() == host_thread) return;
    _velmora_close();
    // A wait for the worker's end here would be the thread waiting for itself, so the calls must
    // return -1 instead of blocking.
    for (const CycleCall &c : kCycleCalls) results_on_the_worker.push_back(c.call());
}

TEST_F(WorkerTest, ACycleBegunOnTheClosedWorkersOwnThreadIsRefused) {
    host_thread = std::this_thread::get_id();
    results_on_the_worker.clear();
    start_showing_with(close_then_begin_a_cycle, 1);
    clock_->advance_ticks(1);
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), results_on_the_worker);
    EXPECT_EQ(0, _velmora_counthints());
    EXPECT_EQ(0, clock_->records_held());
    // The single thread start is that of the first cycle: the refused calls created no other
    // worker.
    EXPECT_EQ(1, clock_->calls(Call::ThreadStart));
}

}  // namespace

namespace {

class SlowNetworkTest : public WorkerTest {
protected:
    void TearDown() override {
        clock_->release_hanging_lookups();
        WorkerTest::TearDown();
    }
    // Every second of the held clock a tick, and the display times (since
    // the start) that it has given.
    std::vector<uint64_t> run_seconds(int seconds) {
        for (int s = 0; s < seconds; s++)
            if (!clock_->advance_seconds(1)) {
                ADD_FAILURE() << "the worker was held at second " << s + 1;
                break;
            }
        return RecordingHost::get().shown_since(began_);
    }
    static std::vector<uint64_t> every_second(int seconds) {
        std::vector<uint64_t> times;
        for (int s = 0; s <= seconds; s++) times.push_back(uint64_t(s) * 1000);
        return times;
    }

    uint64_t began_ = 0;
};

// A feed is due, and the probe before it meets a resolver that fails after
// three seconds, or one that never answers: while the network is down the
// hint still moves every second, and a check that waits for the resolver
// gives up at its bound, leaving the lookup behind.
TEST_F(SlowNetworkTest, AFailingResolverNeverHoldsTheRotation) {
    const struct {
        const char *name;
        uint64_t resolver_milliseconds;  // 0: never answers
        int seconds;
    } cases[] = {
        {"fails after three seconds", 3000, 12},
        {"never answers", 0, 119},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        library_state_reset();
        RecordingHost::get().clear();
        clock_->release_hanging_lookups();
        ASSERT_TRUE(clock_->wait_until_detached_threads_end());
        clock_ = &TestPlatform::install();
        clock_->hang_system_resolver();
        clock_->hanging_lookups_take(c.resolver_milliseconds);
        clock_->hold_milliseconds();
        began_ = clock_->milliseconds_now();
        ASSERT_EQ(1, _velmora_init(app(), 1, 0, nullptr, "feeds.test/feed.txt", nullptr, 1, 0, 0, nullptr,
                                   record_display, nullptr));
        ASSERT_EQ(1, add("a"));
        ASSERT_EQ(1, add("b"));
        ASSERT_EQ(1, _velmora_start());
        ASSERT_TRUE(clock_->worker_sleeps_within()) << "the worker was held by its first check";
        // The check's bound runs on the held clock from its start: seconds
        // moved before its thread reaches the resolver would pass it by.
        ASSERT_TRUE(clock_->wait_until_hanging_lookups(1)) << "the first check never asked the resolver";
        EXPECT_EQ(every_second(c.seconds), run_seconds(c.seconds));
        if (c.resolver_milliseconds == 0) {
            EXPECT_EQ(2, clock_->live_threads()) << "the check ended before its bound";
            // The bound passes between two ticks: the check ends, its lookup
            // stays in the resolver. Passed at a tick, the worker could see the
            // check end within it and begin the next one at once.
            clock_->advance_milliseconds(1000);
            EXPECT_TRUE(clock_->wait_until_live_threads(1));
            EXPECT_EQ(1, clock_->live_detached_threads());
            EXPECT_EQ(1, clock_->hanging_lookups());
            // The next period's check tries again.
            ASSERT_TRUE(clock_->advance_seconds(1));
            EXPECT_EQ(2, clock_->live_threads());
        }
        EXPECT_EQ(0, g_download_attempted_flag.load());  // no run without the network
        _velmora_close();
        EXPECT_EQ(0, clock_->live_threads());
    }
}

}  // namespace
