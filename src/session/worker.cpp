#include "session/worker.h"

#include <optional>

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "hints/hint_selection.h"
#include "net/connection_probe.h"
#include "net/temp_file.h"
#include "platform/platform.h"
#include "session/feed_download.h"

namespace {

// Windows takes this as the initial commit and grows the stack on demand;
// the POSIX layer raises it to what the deepest path needs.
constexpr size_t kWorkerStackBytes = 8192;

// Ticks between download checks while update is 0 and nothing rotates.
constexpr int32_t kIdlePeriodTicks = 60;

// Both guarded by the library lock.
PlatformThread *worker_thread = nullptr;
bool release_list_on_exit = false;  // close was called on the worker's thread

bool stop_requested() { return g_stop_flag.load() != 0; }

int32_t update_setting() {
    LibraryLock lock;
    return g_settings.options.update;
}

// A download check's network part, the probe and the run of tries, on a
// thread of its own: a failing resolver or a silent server holds it, never
// the rotation. What follows an accepted answer (the scan, the new hint, the
// count) comes back to the worker, so that the host's callbacks keep to its
// two threads. The worker starts one check at a time and reads what it
// leaves only after the join.
struct Check {
    PlatformThread *thread = nullptr;
    std::atomic<int32_t> done{0};
    StopSignal stop = StopSignal::never();
    std::optional<TempFile> answer;
    FILE *feed = nullptr;  // the accepted answer, opened for the scan
};

void run_check(void *raw) {
    Check &check = *static_cast<Check *>(raw);
    if (probe_connection(g_connectionfix, check.stop) == 1) {
        check.answer.emplace();
        // Without a file the run stays unclaimed: the next check tries again.
        if (check.answer->created()) check.feed = fetch_feed(*check.answer, check.stop);
    }
    check.done = 1;
}

// Joins the check and, unless the library is closing, scans what it accepted.
void end_check(Check &check) {
    if (check.thread) platform().thread_join(check.thread);
    check.thread = nullptr;
    // The limit has no say once an answer is accepted: only a close drops it.
    if (check.feed && !stop_requested()) {
        finish_download(*check.answer, check.feed, StopSignal(&g_stop_flag));
    } else if (check.feed) {
        fclose(check.feed);
    }
    check.feed = nullptr;
    check.answer.reset();
}

// Cheap while a check runs or once a run has begun: download_due then
// answers at once. The network calls watch the stop flag, so that close
// never waits for a server, and share one limit.
void begin_check(Check &check) {
    if (check.thread || download_due() != 1) return;
    check.done = 0;
    check.stop = StopSignal(&g_stop_flag).and_within(kDownloadBoundMilliseconds);
    check.thread = platform().thread_start(run_check, &check, kWorkerStackBytes);
    if (check.thread) return;
    // No second thread to be had: the check runs here, within the same limit.
    run_check(&check);
    end_check(check);
}

void rotate() {
    {
        LibraryLock lock;
        select_next_hint();
    }
    show_current_hint();
}

void keep_time(Check &check) {
    int32_t update = update_setting();
    int32_t period = update != 0 ? update : kIdlePeriodTicks;
    int32_t ticks = 0;
    begin_check(check);
    if (stop_requested()) return;  // a close from a callback of a download run here
    for (;;) {
        platform().tick_sleep(&g_stop_flag);
        if (stop_requested()) return;
        ticks++;
        // A download's reset is seen in the tick that scanned it: the period
        // after the new hint is a full one.
        if (check.thread && check.done.load() != 0) {
            end_check(check);
            if (stop_requested()) return;  // a close from a callback of the download
        }
        if (g_reset_flag.exchange(0) != 0) {
            ticks = 0;
            update = update_setting();
            if (update != 0) period = update;
        }
        // Equality, not "at least": a negative update is never reached, so
        // it stops rotations and checks while the stop flag is still seen.
        if (ticks == period) {
            ticks = 0;
            if (update_setting() != 0) {
                rotate();
                // A close from inside the display callback ends the worker here.
                if (stop_requested()) return;
            }
            begin_check(check);
            if (stop_requested()) return;
        }
    }
}

void finish() {
    PlatformThread *own = nullptr;
    {
        LibraryLock lock;
        if (!release_list_on_exit) return;
        release_list_on_exit = false;
        list_release_all();
        g_started = false;
        // Nobody is waiting for this thread: it releases its own handle.
        if (worker_thread && platform().thread_is_current(worker_thread)) {
            own = worker_thread;
            worker_thread = nullptr;
        }
    }
    if (own) platform().thread_release(own);
}

void worker_routine(void *) {
    Check check;
    // A worker started after a close sees the flag that stays set and ends
    // at once.
    if (!stop_requested()) keep_time(check);
    // A check still on the network sees the flag within a fraction of a
    // second; what it fetched is dropped.
    end_check(check);
    finish();
}

}  // namespace

bool worker_start() {
    // Under the lock, so that the new thread finds its handle in place.
    LibraryLock lock;
    if (worker_thread) return false;
    worker_thread = platform().thread_start(worker_routine, nullptr, kWorkerStackBytes);
    return worker_thread != nullptr;
}

bool worker_stop_and_wait() {
    g_stop_flag = 1;
    PlatformThread *thread;
    {
        LibraryLock lock;
        thread = worker_thread;
        if (thread && platform().thread_is_current(thread)) {
            release_list_on_exit = true;
            return false;
        }
        worker_thread = nullptr;
    }
    platform().tick_wake();
    if (thread) platform().thread_join(thread);
    return true;
}

bool worker_wait_after_close() {
    if (!stop_requested()) return true;
    return worker_stop_and_wait();
}
