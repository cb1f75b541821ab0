// A platform table for tests: a clock that the test sets, worker ticks that
// the test moves, and any call family failing on its Nth call. Everything it
// does not script goes to the system's own table.
#ifndef VELMORA_TEST_PLATFORM_H
#define VELMORA_TEST_PLATFORM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

// The call families that have a failure answer.
enum class Call {
    TimeNow,         // fails with -1
    LocalFromTime,   // fails with false
    TimeFromLocal,   // fails with kCalendarTimeInvalid
    ThreadStart,     // fails with null
    DetachedStart,   // fails with false
    AllocateRecord,  // fails with null
    AllocateBuffer,  // fails with null
    ModuleLoad,      // fails with null, scripted and system modules alike
    ModuleEntry,     // fails with null
    // Each call of the system's wsock32 that has a failure answer (all but
    // htons, closesocket, WSACleanup and WSAGetLastError) fails as the
    // system's does, with WSAENETDOWN behind it.
    SocketCall,
    // The registry families fail with kRegistryIoFailed and leave every
    // output (key, type, data, size, name) untouched.
    RegistryCreate,
    RegistryOpen,
    RegistryQuery,
    RegistrySet,
    RegistryEnum,
    RegistryDelete,
    TempDirectory,   // fails with 0
    TempFileCreate,  // fails with false
    // The signature calls: a system without the provider, a point it
    // refuses, a hash that fails midway, a verification that fails. Each
    // fails as its comment in platform.h says (null or false); a failing
    // hash_finish still releases its state.
    HashBegin,
    HashAdd,
    HashFinish,
    KeyImport,
    SignatureValid,
    Count_
};

// The registry calls go to the system's own registry: natively the on-disk
// one named by VELMORA_REGISTRY_ROOT (see temporary_registry_root.h), under
// Windows the real one. Natively, while that variable is unset, create, open
// and delete fail with kRegistryNotFound, so that no test reaches the user's
// own registry by accident.

class TestPlatform {
public:
    // Installs the table with a fresh state: the clock at `now`, no faults,
    // ticks held until advanced.
    static TestPlatform &install(int64_t now = 1774440000);  // 2026-03-25 12:00 UTC
    static void uninstall();
    static TestPlatform &get();

    // --- clock ---
    void set_now(int64_t now);
    int64_t now() const;
    // Sets the clock to the given local date and time in the current zone.
    void set_local_now(int year, int month, int day, int hour = 12, int minute = 0);
    // Makes the named zone (as in the tz database) the local one. Where the
    // process cannot switch zones by itself (Windows), returns false unless the
    // process was started in that zone.
    static bool use_time_zone(const char *name);

    // --- monotonic clock ---
    // From now on milliseconds_now stands still and moves only by
    // advance_milliseconds; install gives the system's clock back.
    void hold_milliseconds();
    void advance_milliseconds(uint64_t milliseconds);
    uint64_t milliseconds_now() const;
    // From now on sleep_milliseconds moves the held clock by its time instead
    // of waiting: a caller that polls makes its own time pass, and sees a
    // deadline at the very poll that reaches it. install waits again.
    void sleeps_move_clock(bool move);
    void sleep_milliseconds(uint32_t milliseconds);

    // --- network limits ---
    // Fetches from now on wait and take at most these (null: the library's
    // own); install gives the library's own back.
    static void use_fetch_limits(const FetchLimits *limits);

    // --- faults ---
    // The nth call of the family from now on (1: the next one) fails.
    void fail_call(Call family, int nth);
    // Every call of the family from now on fails, until cleared.
    void fail_always(Call family, bool fail);
    int calls(Call family) const;
    // Runs action in the calling thread at every call of the family from
    // now on, until an empty one replaces it: a moment inside the library
    // that the test cannot otherwise step into.
    void on_call(Call family, std::function<void()> action);

    // --- worker ticks ---
    // Lets the worker sleep n ticks, one by one, returning when it has dealt
    // with the last one and sleeps again or has ended. No-op without a worker.
    void advance_ticks(int n);
    // The same, each tick one second of the held clock, but false as soon as
    // the worker has not come back to its tick within the (real) time given:
    // a worker held by something else fails its test rather than hangs it.
    bool advance_seconds(int n, int milliseconds = 10000);
    // Waits until a started worker sleeps in a tick or has ended.
    void wait_until_worker_sleeps();
    // The same, false when it has not after the (real) time given.
    bool worker_sleeps_within(int milliseconds = 10000);
    // Ticks that return at once, for stress runs.
    void set_free_running(bool free);
    int live_threads() const;
    // Waits until exactly n threads of thread_start run (false when they
    // still differ after the time given).
    bool wait_until_live_threads(int n, int milliseconds = 10000);
    // Detached threads that have not yet ended, and a wait for all of them to
    // end (false when they are still running after the time given). A test
    // that starts any waits before it uninstalls the table.
    int live_detached_threads() const;
    bool wait_until_detached_threads_end(int milliseconds = 10000);
    // thread_join calls begun since install, and a wait until n have begun
    // (false when fewer have after the time given).
    int joins_begun() const;
    bool wait_until_joins_begun(int n, int milliseconds = 10000);

    // --- modules ---
    // Module names are compared without regard to case, entry names exactly,
    // as Windows does. A module neither scripted nor hidden is the system's
    // own (natively the POSIX layer's built-in table), except that its
    // gethostbyname answers the connection probe's name as if online.
    using ModuleEntries = std::map<std::string, void *>;
    template <typename Fn>
    static void *entry(Fn *fn) {
        return reinterpret_cast<void *>(fn);
    }
    // From now on module_load(name) gives a module with exactly these entries.
    void script_module(const std::string &name, ModuleEntries entries);
    // From now on module_load(name) fails, as on a system without it.
    void hide_module(const std::string &name);
    // Loads that gave a module, and frees, of the named module since install.
    int module_loads(const std::string &name) const;
    int module_frees(const std::string &name) const;
    // Modules loaded and not yet freed, of every name.
    int modules_held() const;
    // The entry names asked of the named module since install, in order.
    std::vector<std::string> entries_asked(const std::string &name) const;
    // Buffers from allocate_buffer not yet released; the same of records,
    // and registry keys opened or created and not yet closed.
    int buffers_held() const;
    int records_held() const;
    int keys_open() const;

    // --- a resolver that hangs ---
    // A gethostbyname for a scripted "wsock32" that finds nothing, and not
    // before release_hanging_lookups() (or five minutes, so that a caller who
    // waits for it fails its test rather than hangs it).
    static void *hanging_gethostbyname();
    // From now on the system's own "wsock32" has it in place of its resolver,
    // so that any thread may use the module while its lookups hang.
    void hang_system_resolver();
    void release_hanging_lookups();
    // From now on a hanging lookup also gives up once the held clock has
    // moved this far past its call: a resolver that fails after so long.
    // 0 (as at install): only its release ends it.
    void hanging_lookups_take(uint64_t milliseconds);
    // Calls of it that have begun since install.
    int hanging_lookups() const;
    // Waits until n have begun (false when fewer have after the real time
    // given): a lookup's thread may start late on a busy machine.
    bool wait_until_hanging_lookups(int n, int milliseconds = 10000);
    void hang_lookup();

    // --- carried keys ---
    // From now on carried_keys gives this list text, as a host program
    // carrying it would (empty, as at install: none carried).
    void carry_keys(const std::string &list);
    std::string carried_keys() const;
    // Hashes begun and keys imported that are not yet released.
    int crypto_held() const;
    void crypto_held_change(int change);

    // --- shell ---
    // Addresses handed to the shell since install; nothing is opened.
    std::vector<std::string> opened() const;
    void record_opened(const char *address);

    // Implementation of the table entries.
    PlatformModule *module_load(const char *name);
    void *module_entry(PlatformModule *module, const char *name);
    void module_free(PlatformModule *module);
    void buffer_allocated(int change);
    void record_allocated(int change);
    void key_opened(int change);
    bool should_fail(Call family);
    void tick_sleep(const std::atomic<int32_t> *stop);
    void tick_wake();
    void thread_started();
    void thread_ended();
    void detached_thread_started();
    void detached_thread_ended();
    void join_begun();

private:
    TestPlatform() = default;
    void reset(int64_t now);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t now_ = 0;
    int calls_[static_cast<int>(Call::Count_)] = {};
    int fail_at_[static_cast<int>(Call::Count_)] = {};
    bool fail_always_[static_cast<int>(Call::Count_)] = {};
    int64_t ticks_granted_ = 0;
    int64_t ticks_taken_ = 0;
    bool sleeping_ = false;
    bool free_running_ = false;
    int live_threads_ = 0;
    int live_detached_threads_ = 0;
    int joins_begun_ = 0;
    struct ModuleScript {
        bool hidden = false;
        ModuleEntries entries;
    };
    std::map<std::string, ModuleScript> module_scripts_;  // by lower-case name
    std::map<std::string, int> module_loads_;
    std::map<std::string, int> module_frees_;
    std::map<std::string, std::vector<std::string>> entries_asked_;
    int buffers_held_ = 0;
    int records_held_ = 0;
    int keys_open_ = 0;
    std::vector<std::string> opened_;
    std::string carried_keys_;
    int crypto_held_ = 0;
    bool milliseconds_held_ = false;
    uint64_t held_milliseconds_ = 0;
    std::function<void()> on_call_[static_cast<int>(Call::Count_)];
    int hanging_lookups_ = 0;
    bool lookups_released_ = false;
    uint64_t lookup_milliseconds_ = 0;
    bool system_resolver_hangs_ = false;
    bool sleeps_move_clock_ = false;
};

// Watches a count from a thread of its own and runs action each time the
// count has grown, until destroyed: with an action that advances the held
// clock, a wait that the test cannot step through (a silent server, a
// hanging resolver) lasts as long on the clock as the test says.
class CountWatcher {
public:
    CountWatcher(std::function<int()> count, std::function<void()> action);
    ~CountWatcher();
    CountWatcher(const CountWatcher &) = delete;
    CountWatcher &operator=(const CountWatcher &) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

#endif  // VELMORA_TEST_PLATFORM_H
