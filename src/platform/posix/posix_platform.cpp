// The platform table on POSIX systems: pthreads, the C library's clock.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_modules.h"
#include "platform/posix/posix_registry.h"

namespace {

// The worker's stack is fixed at its requested size here, unlike Windows,
// which grows it on demand: give it room for a feed download with its scan.
constexpr size_t kMinimumStackBytes = 256 * 1024;

int64_t posix_time_now() { return static_cast<int64_t>(time(nullptr)); }

bool posix_local_from_time(int64_t time, LocalTime *out) {
    if (time < kCalendarTimeMin || time > kCalendarTimeMax) return false;
    time_t t = static_cast<time_t>(time);
    struct tm local;
    if (!localtime_r(&t, &local)) return false;  // per-thread result
    *out = {local.tm_sec, local.tm_min,  local.tm_hour, local.tm_mday,
            local.tm_mon, local.tm_year, local.tm_isdst};
    return true;
}

int64_t posix_time_from_local(LocalTime *local) {
    struct tm tm = {};
    tm.tm_sec = local->second;
    tm.tm_min = local->minute;
    tm.tm_hour = local->hour;
    tm.tm_mday = local->day;
    tm.tm_mon = local->month;
    tm.tm_year = local->year;
    tm.tm_isdst = local->is_dst;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) || t < kCalendarTimeMin || t > kCalendarTimeMax)
        return kCalendarTimeInvalid;
    *local = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_isdst};
    return static_cast<int64_t>(t);
}

struct Started {
    ThreadRoutine routine;
    void *argument;
};

}  // namespace

struct PlatformThread {
    pthread_t id;
};

namespace {

// The shared library is linked so that unloading never unmaps it (see
// CMakeLists.txt): a thread's code stays in place by itself, and a library
// loaded again is the same library.
void *posix_thread_main(void *raw) {
    Started started = *static_cast<Started *>(raw);
    free(raw);
    started.routine(started.argument);
    return nullptr;
}

PlatformThread *posix_thread_start(ThreadRoutine routine, void *argument, size_t stack_bytes) {
    PlatformThread *thread = static_cast<PlatformThread *>(malloc(sizeof(PlatformThread)));
    Started *started = static_cast<Started *>(malloc(sizeof(Started)));
    pthread_attr_t attributes;
    bool have_attributes = false;
    int result = -1;
    if (!thread || !started) goto done;
    *started = {routine, argument};
    if (pthread_attr_init(&attributes) != 0) goto done;
    have_attributes = true;
    if (stack_bytes < kMinimumStackBytes) stack_bytes = kMinimumStackBytes;
    if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0) goto done;
    result = pthread_create(&thread->id, &attributes, posix_thread_main, started);
done:
    if (have_attributes) pthread_attr_destroy(&attributes);
    if (result != 0) {
        free(started);
        free(thread);
        return nullptr;
    }
    return thread;
}

void posix_thread_join(PlatformThread *thread) {
    pthread_join(thread->id, nullptr);
    free(thread);
}

void posix_thread_release(PlatformThread *thread) {
    pthread_detach(thread->id);
    free(thread);
}

bool posix_thread_is_current(const PlatformThread *thread) {
    return pthread_equal(thread->id, pthread_self()) != 0;
}

bool posix_thread_start_detached(ThreadRoutine routine, void *argument) {
    PlatformThread *thread = posix_thread_start(routine, argument, 0);
    if (!thread) return false;
    posix_thread_release(thread);
    return true;
}

pthread_mutex_t library_lock = PTHREAD_MUTEX_INITIALIZER;

void posix_lock_acquire() { pthread_mutex_lock(&library_lock); }
void posix_lock_release() { pthread_mutex_unlock(&library_lock); }

// The tick waits on a condition variable of the monotonic clock, so that a
// change of the wall clock neither stretches nor cuts a tick.
pthread_mutex_t tick_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tick_condition;
pthread_once_t tick_once = PTHREAD_ONCE_INIT;

void tick_init() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&tick_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

void posix_tick_sleep(const std::atomic<int32_t> *stop) {
    pthread_once(&tick_once, tick_init);
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += 1;
    pthread_mutex_lock(&tick_mutex);
    while (stop->load() == 0) {
        if (pthread_cond_timedwait(&tick_condition, &tick_mutex, &until) != 0) break;
    }
    pthread_mutex_unlock(&tick_mutex);
}

void posix_tick_wake() {
    pthread_once(&tick_once, tick_init);
    pthread_mutex_lock(&tick_mutex);
    pthread_cond_broadcast(&tick_condition);
    pthread_mutex_unlock(&tick_mutex);
}

uint64_t posix_milliseconds_now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

void posix_sleep_milliseconds(uint32_t milliseconds) {
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(milliseconds / 1000);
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
    .fetch_limits = nullptr,
};

}  // namespace

const Platform &default_platform() { return posix_platform; }
