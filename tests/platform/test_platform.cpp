#include "test_platform.h"

#include "faulty_winsock.h"
#include "platform/network_entries.h"
#include "probe_host_answer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

// Made by the first install and kept after uninstall, so a thread that ends late can still report
// through get().
TestPlatform *the_platform = nullptr;

// Goes round the installed table; a wrapper that called through that table instead would end up
// calling itself.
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

// Carries a routine and its argument to the new thread on the heap. The thread frees it, or the
// starter does if no thread came up.
struct Trampoline {
    ThreadRoutine routine;
    void *argument;
};

void run_trampoline(void *raw) {
    // Copied to the stack so that the heap block is gone before the routine runs, however long
    // that takes.
    Trampoline trampoline = *static_cast<Trampoline *>(raw);
    delete static_cast<Trampoline *>(raw);
    trampoline.routine(trampoline.argument);
    TestPlatform::get().thread_ended();
}

PlatformThread *test_thread_start(ThreadRoutine routine, void *argument, size_t stack_bytes) {
    if (TestPlatform::get().should_fail(Call::ThreadStart)) return nullptr;
    // Counted before the thread exists: a short routine could otherwise end first and take the
    // count from 0 to -1, and advance_ticks called right after the start could find no live
    // thread. A failed start takes the count back below.
    TestPlatform::get().thread_started();
    auto *trampoline = new Trampoline{routine, argument};
    PlatformThread *thread = real().thread_start(run_trampoline, trampoline, stack_bytes);
    if (!thread) {
        delete trampoline;
        TestPlatform::get().thread_ended();
    }
    return thread;
}

void test_thread_join(PlatformThread *thread) {
    // Announced before blocking, so that another thread can learn through wait_until_joins_begun
    // that the joiner has got this far.
    TestPlatform::get().join_begun();
    real().thread_join(thread);
}

// Reports to the detached count, which is kept apart so that advance_ticks and
// wait_until_worker_sleeps don't take these threads for a live worker.
void run_detached_trampoline(void *raw) {
    Trampoline trampoline = *static_cast<Trampoline *>(raw);
    delete static_cast<Trampoline *>(raw);
    trampoline.routine(trampoline.argument);
    TestPlatform::get().detached_thread_ended();
}

bool test_thread_start_detached(ThreadRoutine routine, void *argument) {
    if (TestPlatform::get().should_fail(Call::DetachedStart)) return false;
    TestPlatform::get().detached_thread_started();
    auto *trampoline = new Trampoline{routine, argument};
    if (real().thread_start_detached(run_detached_trampoline, trampoline)) return true;
    delete trampoline;
    TestPlatform::get().detached_thread_ended();
    return false;
}

void *test_allocate_record(size_t bytes) {
    if (TestPlatform::get().should_fail(Call::AllocateRecord)) return nullptr;
    void *record = real().allocate_record(bytes);
    // Only a successful allocation counts, and a null release is not counted either, so the
    // balance returns to 0 when what was given out has come back.
    if (record) TestPlatform::get().record_allocated(1);
    return record;
}

void test_release_record(void *record) {
    if (record) TestPlatform::get().record_allocated(-1);
    real().release_record(record);
}

void *test_allocate_buffer(size_t bytes) {
    if (TestPlatform::get().should_fail(Call::AllocateBuffer)) return nullptr;
    void *buffer = real().allocate_buffer(bytes);
    if (buffer) TestPlatform::get().buffer_allocated(1);
    return buffer;
}

void test_release_buffer(void *buffer) {
    if (buffer) TestPlatform::get().buffer_allocated(-1);
    real().release_buffer(buffer);
}

PlatformModule *test_module_load(const char *name) { return TestPlatform::get().module_load(name); }
void *test_module_entry(PlatformModule *module, const char *name) {
    return TestPlatform::get().module_entry(module, name);
}
void test_module_free(PlatformModule *module) { TestPlatform::get().module_free(module); }

// One module handle as the test table gives it out: a scripted module's own
// copy of its entries, or the system's handle beneath.
struct TestModule {
    // Lower case, and the key under which loads, frees and requested entries are tallied.
    std::string name;
    bool scripted;
    TestPlatform::ModuleEntries entries;
    // Null for a scripted module, which tells module_free that there is nothing beneath to free.
    PlatformModule *system;
};

std::string lower_case(const std::string &name) {
    std::string lower = name;
    // The cast matters where char is signed: tolower is undefined for negative values other than
    // EOF.
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Natively only a registry root that a test has made is used.
bool registry_root_chosen() {
#if defined(_WIN32)
    return true;
#else
    const char *root = getenv("VELMORA_REGISTRY_ROOT");
    // An empty variable counts as no root, just like an unset one.
    return root && *root;
#endif
}

int32_t test_registry_create_key(const char *path, RegistryKey **key) {
    // Asked before the root is checked, so the call is counted and its action runs even when no
    // root has been chosen.
    if (TestPlatform::get().should_fail(Call::RegistryCreate)) return kRegistryIoFailed;
    if (!registry_root_chosen()) return kRegistryNotFound;
    const int32_t result = real().registry_create_key(path, key);
    if (result == kRegistryOk) TestPlatform::get().key_opened(1);
    return result;
}

int32_t test_registry_open_key(const char *path, RegistryKey **key) {
    if (TestPlatform::get().should_fail(Call::RegistryOpen)) return kRegistryIoFailed;
    if (!registry_root_chosen()) return kRegistryNotFound;
    const int32_t result = real().registry_open_key(path, key);
    if (result == kRegistryOk) TestPlatform::get().key_opened(1);
    return result;
}

void test_registry_close_key(RegistryKey *key) {
    if (key) TestPlatform::get().key_opened(-1);
    real().registry_close_key(key);
}

int32_t test_registry_query_value(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                  uint32_t *size) {
    // No root check is needed here: a key from this table was opened or created only after that
    // check had passed.
    if (TestPlatform::get().should_fail(Call::RegistryQuery)) return kRegistryIoFailed;
    return real().registry_query_value(key, name, type, data, size);
}

int32_t test_registry_set_value(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                uint32_t size) {
    if (TestPlatform::get().should_fail(Call::RegistrySet)) return kRegistryIoFailed;
    return real().registry_set_value(key, name, type, data, size);
}

int32_t test_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes) {
    if (TestPlatform::get().should_fail(Call::RegistryEnum)) return kRegistryIoFailed;
    return real().registry_enum_key(key, index, name, name_bytes);
}

int32_t test_registry_delete_key(const char *path) {
    if (TestPlatform::get().should_fail(Call::RegistryDelete)) return kRegistryIoFailed;
    if (!registry_root_chosen()) return kRegistryNotFound;
    return real().registry_delete_key(path);
}

void test_tick_sleep(const std::atomic<int32_t> *stop) { TestPlatform::get().tick_sleep(stop); }
void test_tick_wake() { TestPlatform::get().tick_wake(); }

uint32_t test_temp_directory(char *buffer, uint32_t bytes) {
    if (TestPlatform::get().should_fail(Call::TempDirectory)) return 0;
    return real().temp_directory(buffer, bytes);
}

bool test_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes) {
    if (TestPlatform::get().should_fail(Call::TempFileCreate)) return false;
    return real().temp_file_create(directory, prefix, name, bytes);
}

// Nothing is opened; the address is only noted for opened() to return.
void test_shell_open(const char *address) { TestPlatform::get().record_opened(address); }

uint32_t test_carried_keys(char *buffer, uint32_t bytes) {
    const std::string list = TestPlatform::get().carried_keys();
    if (bytes == 0) return 0;
    const size_t length = std::min<size_t>(strnlen(list.c_str(), list.size()), bytes - 1);
    memcpy(buffer, list.data(), length);
    buffer[length] = 0;
    return static_cast<uint32_t>(length);
}

PlatformHash *test_hash_begin() {
    if (TestPlatform::get().should_fail(Call::HashBegin)) return nullptr;
    PlatformHash *hash = real().hash_begin();
    if (hash) TestPlatform::get().crypto_held_change(1);
    return hash;
}

bool test_hash_add(PlatformHash *hash, const uint8_t *data, size_t bytes) {
    if (TestPlatform::get().should_fail(Call::HashAdd)) return false;
    return real().hash_add(hash, data, bytes);
}

bool test_hash_finish(PlatformHash *hash, uint8_t *digest) {
    TestPlatform::get().crypto_held_change(-1);
    const bool finished = real().hash_finish(hash, digest);
    return !TestPlatform::get().should_fail(Call::HashFinish) && finished;
}

PlatformKey *test_key_import(const uint8_t *point) {
    if (TestPlatform::get().should_fail(Call::KeyImport)) return nullptr;
    PlatformKey *key = real().key_import(point);
    if (key) TestPlatform::get().crypto_held_change(1);
    return key;
}

bool test_signature_valid(PlatformKey *key, const uint8_t *digest, const uint8_t *signature) {
    if (TestPlatform::get().should_fail(Call::SignatureValid)) return false;
    return real().signature_valid(key, digest, signature);
}

void test_key_release(PlatformKey *key) {
    TestPlatform::get().crypto_held_change(-1);
    real().key_release(key);
}

uint64_t test_milliseconds_now() { return TestPlatform::get().milliseconds_now(); }
void test_sleep_milliseconds(uint32_t milliseconds) { TestPlatform::get().sleep_milliseconds(milliseconds); }

// Reports a failed lookup, but only once the test releases it or the wait in hang_lookup runs out.
WinsockHostent *PLATFORM_API test_hanging_gethostbyname(const char *) {
    TestPlatform::get().hang_lookup();
    return nullptr;
}

Platform make_table() {
    Platform table = real();
    table.time_now = test_time_now;
    table.local_from_time = test_local_from_time;
    table.time_from_local = test_time_from_local;
    table.thread_start = test_thread_start;
    table.thread_start_detached = test_thread_start_detached;
    table.thread_join = test_thread_join;
    table.tick_sleep = test_tick_sleep;
    table.tick_wake = test_tick_wake;
    table.allocate_record = test_allocate_record;
    table.release_record = test_release_record;
    table.registry_close_key = test_registry_close_key;
    table.allocate_buffer = test_allocate_buffer;
    table.release_buffer = test_release_buffer;
    table.module_load = test_module_load;
    table.module_entry = test_module_entry;
    table.module_free = test_module_free;
    table.registry_create_key = test_registry_create_key;
    table.registry_open_key = test_registry_open_key;
    table.registry_query_value = test_registry_query_value;
    table.registry_set_value = test_registry_set_value;
    table.registry_enum_key = test_registry_enum_key;
    table.registry_delete_key = test_registry_delete_key;
    table.temp_directory = test_temp_directory;
    table.temp_file_create = test_temp_file_create;
    table.shell_open = test_shell_open;
    table.carried_keys = test_carried_keys;
    table.hash_begin = test_hash_begin;
    table.hash_add = test_hash_add;
    table.hash_finish = test_hash_finish;
    table.key_import = test_key_import;
    table.signature_valid = test_signature_valid;
    table.key_release = test_key_release;
    table.milliseconds_now = test_milliseconds_now;
    table.sleep_milliseconds = test_sleep_milliseconds;
    return table;
}

Platform test_table;
// A copy held here, so the caller's limits need not outlive the call to use_fetch_limits.
FetchLimits chosen_fetch_limits;

}  // namespace

// Call this after install, which rebuilds the table and so drops limits chosen earlier. Null takes
// the chosen limits out again.
void TestPlatform::use_fetch_limits(const FetchLimits *limits) {
    if (limits) chosen_fetch_limits = *limits;
    test_table.fetch_limits = limits ? &chosen_fetch_limits : nullptr;
}

// A repeated install reuses the same object, so references from earlier calls stay valid while
// scripts, counts and failures start afresh.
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
    joins_begun_ = 0;
    sleeping_ = false;
    free_running_ = false;
    module_scripts_.clear();
    opened_.clear();
    carried_keys_.clear();
    crypto_held_ = 0;
    module_loads_.clear();
    module_frees_.clear();
    entries_asked_.clear();
    buffers_held_ = 0;
    records_held_ = 0;
    keys_open_ = 0;
    milliseconds_held_ = false;
    for (auto &action : on_call_) action = nullptr;
    hanging_lookups_ = 0;
    lookups_released_ = false;
    lookup_milliseconds_ = 0;
    system_resolver_hangs_ = false;
    sleeps_move_clock_ = false;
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
    // Months count from 0 and years from 1900, so 10 March 2024, 14:30 becomes {0, 30, 14, 10, 2,
    // 124, -1}. The conversion goes straight to real(), so it is neither counted nor failed as a
    // TimeFromLocal call.
    LocalTime local = {0, minute, hour, day, month - 1, year - 1900, -1};
    set_now(real().time_from_local(&local));
}

// Tells whether the wanted zone is in force. On Windows it can only confirm the zone the process
// was started in, so callers must look at the result.
bool TestPlatform::use_time_zone(const char *name) {
#if defined(_WIN32)
    // The C runtime reads only its own TZ syntax; a zone name from the
    // environment is the system's zone (Wine takes it from there), so let
    // the runtime ask the system instead.
    static const std::string started_in = getenv("TZ") ? getenv("TZ") : "";
    // started_in is static and was read before this line clears TZ, so later calls still compare
    // with the zone from the start.
    _putenv("TZ=");
    _tzset();
    return started_in == name;
#else
    setenv("TZ", name, 1);
    tzset();
    return true;
#endif
}

// nth counts from now: after 3 calls, an nth of 1 stores 4 and the very next call fails. Only that
// one call fails, and a second plan for the family replaces the first.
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

// Counts the call, decides its fate and runs the family's action. Calls that are made to fail are
// counted as well.
bool TestPlatform::should_fail(Call family) {
    const int index = static_cast<int>(family);
    std::function<void()> action;
    bool fails;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_[index]++;
        // Decided before the action runs, so an action that plans a failure affects later calls
        // and not this one.
        fails = fail_always_[index] || calls_[index] == fail_at_[index];
        // Copied under the lock, so on_call may replace the stored action while this one runs. An
        // action that makes a call of its own family comes back here and runs again.
        action = on_call_[index];
    }
    // Outside the lock: the action may use the table itself.
    if (action) action();
    return fails;
}

void TestPlatform::on_call(Call family, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_call_[static_cast<int>(family)] = std::move(action);
}

void TestPlatform::hold_milliseconds() {
    const uint64_t now = real().milliseconds_now();
    std::lock_guard<std::mutex> lock(mutex_);
    // A second hold keeps the held time, along with what has been added to it by
    // advance_milliseconds.
    if (milliseconds_held_) return;
    held_milliseconds_ = now;
    milliseconds_held_ = true;
}

void TestPlatform::advance_milliseconds(uint64_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_milliseconds_ += milliseconds;
    changed_.notify_all();  // a lookup that takes its time on this clock
}

void TestPlatform::sleeps_move_clock(bool move) {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_move_clock_ = move;
}

void TestPlatform::sleep_milliseconds(uint32_t milliseconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sleeps_move_clock_ && milliseconds_held_) {
            held_milliseconds_ += milliseconds;
            changed_.notify_all();
        }
    }
    if (sleeps_move_clock_) {
        std::this_thread::yield();
        return;
    }
    real().sleep_milliseconds(milliseconds);
}

uint64_t TestPlatform::milliseconds_now() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (milliseconds_held_) return held_milliseconds_;
    }
    return real().milliseconds_now();
}

void *TestPlatform::hanging_gethostbyname() { return entry(test_hanging_gethostbyname); }

// Far beyond any wait of a test: a lookup that a test means to hang must not
// end on its own because a busy machine ran the test slowly.
constexpr std::chrono::seconds kLookupHangsAtMost{300};

void TestPlatform::hang_lookup() {
    std::unique_lock<std::mutex> lock(mutex_);
    hanging_lookups_++;
    changed_.notify_all();
    const uint64_t began = held_milliseconds_;
    const uint64_t takes = lookup_milliseconds_;
    changed_.wait_for(lock, kLookupHangsAtMost, [&] {
        return lookups_released_ || (takes != 0 && held_milliseconds_ - began >= takes);
    });
}

void TestPlatform::hang_system_resolver() {
    std::lock_guard<std::mutex> lock(mutex_);
    system_resolver_hangs_ = true;
}

void TestPlatform::hanging_lookups_take(uint64_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    lookup_milliseconds_ = milliseconds;
}

void TestPlatform::release_hanging_lookups() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set until reset, so lookups that begin after the release return at once.
    lookups_released_ = true;
    changed_.notify_all();
}

int TestPlatform::hanging_lookups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hanging_lookups_;
}

bool TestPlatform::wait_until_hanging_lookups(int n, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return hanging_lookups_ >= n; });
}

// Polls count on its own thread and runs action there once for each step up: a rise from 2 to 5
// between two polls gives three runs.
CountWatcher::CountWatcher(std::function<int()> count, std::function<void()> action)
    // The count as it stands now, not when the thread gets going.
    : thread_([this, count, action, seen = count()]() mutable {
          while (!done_.load()) {
              const int now = count();
              // seen never goes down, so a count that falls from 5 to 3 and climbs back to 5
              // causes no action.
              for (; seen < now; seen++) action();
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
      }) {}

CountWatcher::~CountWatcher() {
    done_ = true;
    // Waits for an action in progress, so none runs after destruction. A rise since the last poll
    // may go unnoticed.
    thread_.join();
}

// Blocks the worker until a tick is granted, the stop flag is set or free running is switched on.
void TestPlatform::tick_sleep(const std::atomic<int32_t> *stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_running_) {
        // Released before yielding, so that other threads can get at the state while the worker
        // spins.
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    sleeping_ = true;
    // Wakes advance_ticks and wait_until_worker_sleeps, which wait for this flag.
    changed_.notify_all();
    // stop is not guarded by mutex_, so whoever sets it must call tick_wake afterwards or the
    // sleeper may not look at it again.
    changed_.wait(lock, [&] { return ticks_granted_ > ticks_taken_ || stop->load() != 0 || free_running_; });
    // A wake caused by stop or free running takes no tick unless one was pending, so taken never
    // overtakes granted.
    if (ticks_granted_ > ticks_taken_) ticks_taken_++;
    sleeping_ = false;
    changed_.notify_all();
}

void TestPlatform::tick_wake() {
    // The lock closes the gap between the sleeper's check and its wait; without it, a wake sent in
    // that gap would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

// Grants ticks one by one and returns when the worker has finished the work of the last one. It
// must not be used while free running, as ticks are then not taken and the wait lasts until the
// live threads end.
void TestPlatform::advance_ticks(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < n && live_threads_ > 0; i++) {
        ticks_granted_++;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            // Both halves are needed. With 4 granted and 4 taken, a grant makes it 5 against 4
            // while sleeping_ is still true from before; once the worker takes the tick, sleeping_
            // is false until its work is done. The live thread test ends the wait if the worker
            // exits instead of sleeping again.
            return (ticks_taken_ == ticks_granted_ && sleeping_) || live_threads_ == 0;
        });
    }
}

bool TestPlatform::advance_seconds(int n, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < n && live_threads_ > 0; i++) {
        held_milliseconds_ += 1000;
        ticks_granted_++;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
                return (ticks_taken_ == ticks_granted_ && sleeping_) || live_threads_ == 0;
            }))
            return false;
    }
    return true;
}

void TestPlatform::wait_until_worker_sleeps() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when no thread is live, so it can't hang on a worker that never started or
    // has already ended.
    changed_.wait(lock, [&] { return sleeping_ || live_threads_ == 0; });
}

bool TestPlatform::worker_sleeps_within(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return sleeping_ || live_threads_ == 0; });
}

void TestPlatform::set_free_running(bool free) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_running_ = free;
    // Gets a worker that is already asleep to notice the change; otherwise it would stay blocked
    // until a tick or a stop.
    changed_.notify_all();
}

int TestPlatform::live_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_threads_;
}

bool TestPlatform::wait_until_live_threads(int n, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return live_threads_ == n; });
}

void TestPlatform::thread_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_threads_++;
}

void TestPlatform::thread_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_threads_--;
    // Lets a test waiting for the worker's next sleep see that there won't be one.
    changed_.notify_all();
}

int TestPlatform::live_detached_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_detached_threads_;
}

// False means that time ran out with detached threads still running. With none running it returns
// true immediately.
bool TestPlatform::wait_until_detached_threads_end(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return live_detached_threads_ == 0; });
}

void TestPlatform::detached_thread_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_detached_threads_++;
}

int TestPlatform::joins_begun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return joins_begun_;
}

// n is the total since the last reset, not a number of further joins.
bool TestPlatform::wait_until_joins_begun(int n, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return joins_begun_ >= n; });
}

void TestPlatform::join_begun() {
    std::lock_guard<std::mutex> lock(mutex_);
    joins_begun_++;
    changed_.notify_all();
}

void TestPlatform::detached_thread_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    live_detached_threads_--;
    changed_.notify_all();
}

// Names match whatever their case. A new script replaces the old one for later loads, while
// handles already given out keep the entries they were loaded with.
void TestPlatform::script_module(const std::string &name, ModuleEntries entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    module_scripts_[lower_case(name)] = {false, std::move(entries)};
}

void TestPlatform::hide_module(const std::string &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops any script for the name too; a load then fails without asking the system, even if the
    // module exists there.
    module_scripts_[lower_case(name)] = {true, {}};
}

int TestPlatform::module_loads(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = module_loads_.find(lower_case(name));
    return found == module_loads_.end() ? 0 : found->second;
}

int TestPlatform::module_frees(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = module_frees_.find(lower_case(name));
    return found == module_frees_.end() ? 0 : found->second;
}

// Loads less frees over the different names: two loads of one module and one of another with a
// single free leave 2 held.
int TestPlatform::modules_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int held = 0;
    for (const auto &load : module_loads_) held += load.second;
    for (const auto &free : module_frees_) held -= free.second;
    return held;
}

// Gives the names in the order asked, repeats included, along with those that failed or were not
// found.
std::vector<std::string> TestPlatform::entries_asked(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_asked_.find(lower_case(name));
    return found == entries_asked_.end() ? std::vector<std::string>() : found->second;
}

int TestPlatform::buffers_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_held_;
}

PlatformModule *TestPlatform::module_load(const char *name) {
    if (should_fail(Call::ModuleLoad)) return nullptr;
    const std::string key = lower_case(name);
    // The handle given out is really this object, so it may go only to this table's functions and
    // never straight to real().
    auto *module = new TestModule{key, false, {}, nullptr};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto script = module_scripts_.find(key);
        if (script != module_scripts_.end()) {
            if (script->second.hidden) {
                delete module;
                return nullptr;
            }
            module->scripted = true;
            // Copied while the lock is held, so module_entry can later search the entries without
            // it.
            module->entries = script->second.entries;
        }
    }
    if (!module->scripted) {
        // Done outside the lock, so that a slow load doesn't hold up other threads. The system
        // gets the name as the caller spelled it.
        module->system = real().module_load(name);
        if (!module->system) {
            delete module;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached only on success, so injected failures, hidden modules and failed system loads don't
    // upset modules_held.
    module_loads_[key]++;
    return reinterpret_cast<PlatformModule *>(module);
}

void *TestPlatform::module_entry(PlatformModule *handle, const char *name) {
    auto *module = reinterpret_cast<TestModule *>(handle);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_asked_[module->name].push_back(name);
    }
    if (should_fail(Call::ModuleEntry)) return nullptr;
    if (!module->scripted) {
        void *entry = real().module_entry(module->system, name);
        if (module->name != "wsock32") return entry;
        bool hangs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hangs = system_resolver_hangs_;
        }
        if (hangs && entry && strcmp(name, "gethostbyname") == 0) return hanging_gethostbyname();
        // Faults on cue above the probe's answer, so that its lookup can fail too.
        return faulty_winsock_entry(name, probe_host_answer_entry(name, entry));
    }
    auto found = module->entries.find(name);
    return found == module->entries.end() ? nullptr : found->second;
}

void TestPlatform::module_free(PlatformModule *handle) {
    if (!handle) return;
    auto *module = reinterpret_cast<TestModule *>(handle);
    if (module->system) real().module_free(module->system);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The tally needs the module's name, so the object is deleted only after this.
        module_frees_[module->name]++;
    }
    delete module;
}

int TestPlatform::records_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_held_;
}

int TestPlatform::keys_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_open_;
}

// Takes 1 for an allocation and -1 for a release, so one locked function serves both directions.
void TestPlatform::record_allocated(int change) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_held_ += change;
}

void TestPlatform::key_opened(int change) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_open_ += change;
}

void TestPlatform::buffer_allocated(int change) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_held_ += change;
}

std::vector<std::string> TestPlatform::opened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

void TestPlatform::carry_keys(const std::string &list) {
    std::lock_guard<std::mutex> lock(mutex_);
    carried_keys_ = list;
}

std::string TestPlatform::carried_keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return carried_keys_;
}

int TestPlatform::crypto_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return crypto_held_;
}

void TestPlatform::crypto_held_change(int change) {
    std::lock_guard<std::mutex> lock(mutex_);
    crypto_held_ += change;
}

void TestPlatform::record_opened(const char *address) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(address);
}
