// The platform table on POSIX systems: pthreads, the C library's clock.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include "platform/local_time_conversion.h"
#include "platform/platform.h"
#include "platform/system_files.h"
#include "platform/system_modules.h"
#include "platform/system_registry.h"
#include "platform/system_signatures.h"
#include "platform/thread_start.h"

namespace {

// The worker's stack is fixed at its requested size here, unlike Windows,
// which grows it on demand: give it room for a feed download with its scan.
constexpr size_t kMinimumStackBytes = 256 * 1024;

int64_t posix_time_now() { return static_cast<int64_t>(time(nullptr)); }

bool posix_local_from_time(int64_t time, LocalTime *out) {
    return local_from_time_by(time, out, [](int64_t calendar, struct tm *local) {
        const time_t t = static_cast<time_t>(calendar);
        return localtime_r(&t, local) != nullptr;  // per-thread result
    });
}

int64_t posix_time_from_local(LocalTime *local) {
    return time_from_local_by(local, [](struct tm *tm) { return static_cast<int64_t>(mktime(tm)); });
}

}  // namespace

// The handle of a started thread, on the heap until either posix_thread_join or
// posix_thread_release frees it. Call just one of them, once: afterwards both the record and the
// pthread id are gone.
struct PlatformThread {
    pthread_t id;
};

namespace {

void *posix_thread_main(void *raw);

struct PosixThreads {
    static void *allocate(size_t bytes) { return malloc(bytes); }
    static void release(void *record) { free(record); }
    static bool launch(PlatformThread *thread, ThreadStart *start, size_t stack_bytes) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        // Only ever raises the request: 64 KiB becomes 262144 bytes, 1 MiB stays as it is.
        if (stack_bytes < kMinimumStackBytes) stack_bytes = kMinimumStackBytes;
        const bool launched = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                              pthread_create(&thread->id, &attributes, posix_thread_main, start) == 0;
        pthread_attr_destroy(&attributes);
        return launched;
    }
};

// The shared library is linked so that unloading never unmaps it (see
// CMakeLists.txt): a thread's code stays in place by itself, and a library
// loaded again is the same library. No reference is taken.
void *posix_thread_main(void *raw) {
    const ThreadStart start = take_start<PosixThreads>(raw);
    start.routine(start.argument);
    return nullptr;
}

PlatformThread *posix_thread_start(ThreadRoutine routine, void *argument, size_t stack_bytes) {
    return start_thread<PosixThreads>(routine, argument, nullptr, stack_bytes);
}

// Blocks until the routine has returned, then frees the handle. A thread cannot join itself;
// posix_thread_is_current tells the caller whether it would.
void posix_thread_join(PlatformThread *thread) {
    pthread_join(thread->id, nullptr);
    free(thread);
}

// Gives up the handle without waiting: the thread runs on, and the system reclaims its stack when
// it ends.
void posix_thread_release(PlatformThread *thread) {
    pthread_detach(thread->id);
    free(thread);
}

bool posix_thread_is_current(const PlatformThread *thread) {
    return pthread_equal(thread->id, pthread_self()) != 0;
}

constexpr auto posix_thread_start_detached = start_detached<posix_thread_start, posix_thread_release>;

// Initialised statically, so it can be taken before any set-up has run. It is not recursive: a
// thread that holds it must not acquire it again.
pthread_mutex_t library_lock = PTHREAD_MUTEX_INITIALIZER;

void posix_lock_acquire() { pthread_mutex_lock(&library_lock); }
void posix_lock_release() { pthread_mutex_unlock(&library_lock); }

// The tick waits on a condition variable of the monotonic clock, so that a
// change of the wall clock neither stretches nor cuts a tick.
pthread_mutex_t tick_mutex = PTHREAD_MUTEX_INITIALIZER;
// Has no static initialiser, since that would choose the realtime clock; tick_init sets it up, and
// both tick functions go through tick_once before touching it.
pthread_cond_t tick_condition;
pthread_once_t tick_once = PTHREAD_ONCE_INIT;

void tick_init() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&tick_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

// Sleeps for up to one second, or returns early once *stop is nonzero and posix_tick_wake has been
// called. A stop already set at entry means no wait at all.
void posix_tick_sleep(const std::atomic<int32_t> *stop) {
    pthread_once(&tick_once, tick_init);
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    // An absolute deadline, fixed once: a wake with stop still 0 goes back to waiting for the same
    // moment, so the tick is not lengthened.
    until.tv_sec += 1;
    pthread_mutex_lock(&tick_mutex);
    while (stop->load() == 0) {
        if (pthread_cond_timedwait(&tick_condition, &tick_mutex, &until) != 0) break;
    }
    pthread_mutex_unlock(&tick_mutex);
}

// Set the stop flag before calling this. A sleeper holds the mutex from its check of the flag
// until the wait releases it, so taking the mutex here keeps the broadcast from falling in between
// and being missed. All sleepers wake, and each looks at its own flag.
void posix_tick_wake() {
    pthread_once(&tick_once, tick_init);
    pthread_mutex_lock(&tick_mutex);
    pthread_cond_broadcast(&tick_condition);
    pthread_mutex_unlock(&tick_mutex);
}

// Counts from an arbitrary start, so only differences mean anything. 12 s and 345678901 ns give
// 12345; the rest of the millisecond is dropped.
uint64_t posix_milliseconds_now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

void posix_sleep_milliseconds(uint32_t milliseconds) {
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // The remainder keeps tv_nsec below the 1000000000 that nanosleep refuses: 2500 ms becomes 2 s
    // and 500000000 ns.
    pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // Interrupted by a signal: sleep the rest.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void *posix_allocate_record(size_t bytes) { return malloc(bytes); }
void posix_release_record(void *record) { free(record); }

const Platform posix_platform = {
    .time_now = posix_time_now,
    .local_from_time = posix_local_from_time,
    .time_from_local = posix_time_from_local,
    .thread_start = posix_thread_start,
    .thread_join = posix_thread_join,
    .thread_release = posix_thread_release,
    .thread_is_current = posix_thread_is_current,
    .thread_start_detached = posix_thread_start_detached,
    .lock_acquire = posix_lock_acquire,
    .lock_release = posix_lock_release,
    .tick_sleep = posix_tick_sleep,
    .tick_wake = posix_tick_wake,
    .milliseconds_now = posix_milliseconds_now,
    .sleep_milliseconds = posix_sleep_milliseconds,
    .registry_create_key = posix_registry_create_key,
    .registry_open_key = posix_registry_open_key,
    .registry_query_value = posix_registry_query_value,
    .registry_set_value = posix_registry_set_value,
    .registry_enum_key = posix_registry_enum_key,
    .registry_delete_key = posix_registry_delete_key,
    .registry_close_key = posix_registry_close_key,
    .module_load = posix_module_load,
    .module_entry = posix_module_entry,
    .module_free = posix_module_free,
    .temp_directory = posix_temp_directory,
    .temp_file_create = posix_temp_file_create,
    .file_delete = posix_file_delete,
    .shell_open = posix_shell_open,
    .allocate_record = posix_allocate_record,
    .release_record = posix_release_record,
    .allocate_buffer = posix_allocate_record,
    .release_buffer = posix_release_record,
    .carried_keys = posix_carried_keys,
    .hash_begin = posix_hash_begin,
    .hash_add = posix_hash_add,
    .hash_finish = posix_hash_finish,
    .key_import = posix_key_import,
    .signature_valid = posix_signature_valid,
    .key_release = posix_key_release,
    .fetch_limits = nullptr,
};

}  // namespace

const Platform &default_platform() { return posix_platform; }
