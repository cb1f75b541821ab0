#include "test_platform.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

TestPlatform *the_platform = nullptr;

const Platform &real() { return default_platform(); }

int64_t test_time_now() {
    if (TestPlatform::get().should_fail(Call::TimeNow)) return -1;
    return TestPlatform::get().now();
}

bool test_local_from_time(int64_t time, LocalTime *out) {
    if (TestPlatform::get().should_fail(Call::LocalFromTime)) return false;
    return real().local_from_time(time, out);
}

int64_t test_time_from_local(LocalTime *local) {
    if (TestPlatform::get().should_fail(Call::TimeFromLocal)) return kCalendarTimeInvalid;
    return real().time_from_local(local);
}

struct Trampoline {
    ThreadRoutine routine;
    void *argument;
};

void run_trampoline(void *raw) {
    Trampoline trampoline = *static_cast<Trampoline *>(raw);
    delete static_cast<Trampoline *>(raw);
    trampoline.routine(trampoline.argument);
    TestPlatform::get().thread_ended();
}

PlatformThread *test_thread_start(ThreadRoutine routine, void *argument, size_t stack_bytes) {
    if (TestPlatform::get().should_fail(Call::ThreadStart)) return nullptr;
    TestPlatform::get().thread_started();
    auto *trampoline = new Trampoline{routine, argument};
    PlatformThread *thread = real().thread_start(run_trampoline, trampoline, stack_bytes);
    if (!thread) {
        delete trampoline;
        TestPlatform::get().thread_ended();
    }
    return thread;
}

void *test_allocate_record(size_t bytes) {
    if (TestPlatform::get().should_fail(Call::AllocateRecord)) return nullptr;
    return real().allocate_record(bytes);
}

void *test_allocate_buffer(size_t bytes) {
    if (TestPlatform::get().should_fail(Call::AllocateBuffer)) return nullptr;
    return real().allocate_buffer(bytes);
}

void test_tick_sleep(const std::atomic<int32_t> *stop) { TestPlatform::get().tick_sleep(stop); }
void test_tick_wake() { TestPlatform::get().tick_wake(); }

Platform make_table() {
    Platform table = real();
    table.time_now = test_time_now;
    table.local_from_time = test_local_from_time;
    table.time_from_local = test_time_from_local;
    table.thread_start = test_thread_start;
    table.tick_sleep = test_tick_sleep;
    table.tick_wake = test_tick_wake;
    table.allocate_record = test_allocate_record;
    table.allocate_buffer = test_allocate_buffer;
    return table;
}

Platform test_table;

}  // namespace

TestPlatform &TestPlatform::install(int64_t now) {
    if (!the_platform) the_platform = new TestPlatform();
    the_platform->reset(now);
    test_table = make_table();
    platform_install(&test_table);
    return *the_platform;
}

void TestPlatform::uninstall() { platform_install(nullptr); }

TestPlatform &TestPlatform::get() { return *the_platform; }

void TestPlatform::reset(int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
    memset(calls_, 0, sizeof calls_);
    memset(fail_at_, 0, sizeof fail_at_);
    memset(fail_always_, 0, sizeof fail_always_);
    ticks_granted_ = ticks_taken_ = 0;
    sleeping_ = false;
    free_running_ = false;
}

void TestPlatform::set_now(int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
}

int64_t TestPlatform::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void TestPlatform::set_local_now(int year, int month, int day, int hour, int minute) {
    LocalTime local = {0, minute, hour, day, month - 1, year - 1900, -1};
    set_now(real().time_from_local(&local));
}

bool TestPlatform::use_time_zone(const char *name) {
#if defined(_WIN32)
    // The C runtime reads only its own TZ syntax; a zone name from the
    // environment is the system's zone (Wine takes it from there), so let
    // the runtime ask the system instead.
    static const std::string started_in = getenv("TZ") ? getenv("TZ") : "";
    _putenv("TZ=");
    _tzset();
    return started_in == name;
#else
    setenv("TZ", name, 1);
    tzset();
    return true;
#endif
}

void TestPlatform::fail_call(Call family, int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_at_[static_cast<int>(family)] = calls_[static_cast<int>(family)] + nth;
}

void TestPlatform::fail_always(Call family, bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_always_[static_cast<int>(family)] = fail;
}

int TestPlatform::calls(Call family) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[static_cast<int>(family)];
}

bool TestPlatform::should_fail(Call family) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = static_cast<int>(family);
    calls_[index]++;
    return fail_always_[index] || calls_[index] == fail_at_[index];
}

void TestPlatform::tick_sleep(const std::atomic<int32_t> *stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_running_) {
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    sleeping_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ticks_granted_ > ticks_taken_ || stop->load() != 0 || free_running_; });
    if (ticks_granted_ > ticks_taken_) ticks_taken_++;
    sleeping_ = false;
    changed_.notify_all();
}

void TestPlatform::tick_wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

void TestPlatform::advance_ticks(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < n && live_threads_ > 0; i++) {
        ticks_granted_++;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return (ticks_taken_ == ticks_granted_ && sleeping_) || live_threads_ == 0;
        });
    }
}

void TestPlatform::wait_until_worker_sleeps() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return sleeping_ || live_threads_ == 0; });
}

void TestPlatform::set_free_running(bool free) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_running_ = free;
    changed_.notify_all();
}

int TestPlatform::live_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_threads_;
}

void TestPlatform::thread_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_threads_++;
}

void TestPlatform::thread_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_threads_--;
    changed_.notify_all();
}
