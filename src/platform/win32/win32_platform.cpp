// The platform table on Windows: kernel32 threads and locks, the C runtime's
// 64-bit clock. Slim reader/writer locks and condition variables need no
// set-up, so the DLL's entry routine stays empty.
#include <windows.h>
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

int64_t win32_time_now() { return static_cast<int64_t>(_time64(nullptr)); }

bool win32_local_from_time(int64_t time, LocalTime *out) {
    return local_from_time_by(time, out, [](int64_t calendar, struct tm *local) {
        const __time64_t t = static_cast<__time64_t>(calendar);
        // The runtime keeps the result per thread; it is copied out at once.
        const struct tm *result = _localtime64(&t);
        if (!result) return false;
        *local = *result;
        return true;
    });
}

int64_t win32_time_from_local(LocalTime *local) {
    return time_from_local_by(local, [](struct tm *tm) { return static_cast<int64_t>(_mktime64(tm)); });
}

}  // namespace

struct PlatformThread {
    HANDLE handle;
    DWORD id;
};

namespace {

DWORD WINAPI win32_thread_main(LPVOID raw);

struct Win32Threads {
    static void *allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
    static void release(void *record) { HeapFree(GetProcessHeap(), 0, record); }
    static bool launch(PlatformThread *thread, ThreadStart *start, size_t stack_bytes) {
        // The size is the initial commit; Windows grows the stack on demand.
        thread->handle = CreateThread(nullptr, stack_bytes, win32_thread_main, start, 0, &thread->id);
        return thread->handle != nullptr;
    }
};

DWORD WINAPI win32_thread_main(LPVOID raw) {
    const ThreadStart start = take_start<Win32Threads>(raw);
    start.routine(start.argument);
    // Drops the reference and ends the thread in one step, so that no code
    // of a library that the host has meanwhile freed runs after it. When it
    // is the last reference, the library is unloaded on this thread.
    FreeLibraryAndExitThread(static_cast<HMODULE>(start.library), 0);
    return 0;
}

PlatformThread *win32_thread_start(ThreadRoutine routine, void *argument, size_t stack_bytes) {
    HMODULE library = nullptr;
    // A reference to the module that holds this code, DLL or program alike:
    // the host may free the library while the thread still runs in it.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&win32_thread_main), &library))
        return nullptr;
    PlatformThread *thread = start_thread<Win32Threads>(routine, argument, library, stack_bytes);
    if (!thread) FreeLibrary(library);
    return thread;
}

void win32_thread_join(PlatformThread *thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    HeapFree(GetProcessHeap(), 0, thread);
}

void win32_thread_release(PlatformThread *thread) {
    CloseHandle(thread->handle);
    HeapFree(GetProcessHeap(), 0, thread);
}

bool win32_thread_is_current(const PlatformThread *thread) {
    return thread->id == GetCurrentThreadId();
}

constexpr auto win32_thread_start_detached = start_detached<win32_thread_start, win32_thread_release>;

SRWLOCK library_lock = SRWLOCK_INIT;

void win32_lock_acquire() { AcquireSRWLockExclusive(&library_lock); }
void win32_lock_release() { ReleaseSRWLockExclusive(&library_lock); }

SRWLOCK tick_lock = SRWLOCK_INIT;
CONDITION_VARIABLE tick_condition = CONDITION_VARIABLE_INIT;

constexpr DWORD kTickMilliseconds = 1000;

void win32_tick_sleep(const std::atomic<int32_t> *stop) {
    ULONGLONG until = GetTickCount64() + kTickMilliseconds;
    AcquireSRWLockExclusive(&tick_lock);
    while (stop->load() == 0) {
        ULONGLONG now = GetTickCount64();
        if (now >= until) break;
        SleepConditionVariableSRW(&tick_condition, &tick_lock, static_cast<DWORD>(until - now), 0);
    }
    ReleaseSRWLockExclusive(&tick_lock);
}

void win32_tick_wake() {
    AcquireSRWLockExclusive(&tick_lock);
    WakeAllConditionVariable(&tick_condition);
    ReleaseSRWLockExclusive(&tick_lock);
}

uint64_t win32_milliseconds_now() { return GetTickCount64(); }

void win32_sleep_milliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

void *win32_allocate_record(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void win32_release_record(void *record) { HeapFree(GetProcessHeap(), 0, record); }

const Platform win32_platform = {
    .time_now = win32_time_now,
    .local_from_time = win32_local_from_time,
    .time_from_local = win32_time_from_local,
    .thread_start = win32_thread_start,
    .thread_join = win32_thread_join,
    .thread_release = win32_thread_release,
    .thread_is_current = win32_thread_is_current,
    .thread_start_detached = win32_thread_start_detached,
    .lock_acquire = win32_lock_acquire,
    .lock_release = win32_lock_release,
    .tick_sleep = win32_tick_sleep,
    .tick_wake = win32_tick_wake,
    .milliseconds_now = win32_milliseconds_now,
    .sleep_milliseconds = win32_sleep_milliseconds,
    .registry_create_key = win32_registry_create_key,
    .registry_open_key = win32_registry_open_key,
    .registry_query_value = win32_registry_query_value,
    .registry_set_value = win32_registry_set_value,
    .registry_enum_key = win32_registry_enum_key,
    .registry_delete_key = win32_registry_delete_key,
    .registry_close_key = win32_registry_close_key,
    .module_load = win32_module_load,
    .module_entry = win32_module_entry,
    .module_free = win32_module_free,
    .temp_directory = win32_temp_directory,
    .temp_file_create = win32_temp_file_create,
    .file_delete = win32_file_delete,
    .shell_open = win32_shell_open,
    .allocate_record = win32_allocate_record,
    .release_record = win32_release_record,
    .allocate_buffer = win32_allocate_record,
    .release_buffer = win32_release_record,
    .carried_keys = win32_carried_keys,
    .hash_begin = win32_hash_begin,
    .hash_add = win32_hash_add,
    .hash_finish = win32_hash_finish,
    .key_import = win32_key_import,
    .signature_valid = win32_signature_valid,
    .key_release = win32_key_release,
    .fetch_limits = nullptr,
};

}  // namespace

const Platform &default_platform() { return win32_platform; }
