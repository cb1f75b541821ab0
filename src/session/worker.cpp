#include "session/worker.h"

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "hints/hint_selection.h"
#include "net/connection_probe.h"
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

// Cheap once a run has begun: download_due then answers at once. The
// network calls watch the stop flag, so that close never waits for a server.
void download_check() {
    const StopSignal stop(&g_stop_flag);
    if (download_due() == 1 && probe_connection(g_connectionfix, stop) == 1) download_feed(stop);
}

void rotate() {
    {
        LibraryLock lock;
        select_next_hint();
    }
    show_current_hint();
}

void keep_time() {
    int32_t update = update_setting();
    int32_t period = update != 0 ? update : kIdlePeriodTicks;
    int32_t ticks = 0;
    download_check();
    if (stop_requested()) return;  // a close from a callback of the download
    for (;;) {
        platform().tick_sleep(&g_stop_flag);
        if (stop_requested()) return;
        ticks++;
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
            download_check();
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
    // A worker started after a close sees the flag that stays set and ends
    // at once.
    if (!stop_requested()) keep_time();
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
