// platform.h - everything the library needs from the operating system.
//
// One table of plain function pointers. Each system supplies one table
// (win32/ or posix/, chosen by the build); tests install a table of their own
// that scripts answers and fails calls on cue. Nothing else in src/ includes
// an operating-system header, so porting to a third system means filling in
// this table and nothing more.
//
// Every entry may be called from the host's thread and from the worker at the
// same time unless its comment says otherwise.
#ifndef VELMORA_PLATFORM_H
#define VELMORA_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

// Local broken-down time, as the C library's struct tm has it.
struct LocalTime {
    int32_t second;      // 0..60
    int32_t minute;      // 0..59
    int32_t hour;        // 0..23
    int32_t day;         // day of the month, 1..31
    int32_t month;       // months since January, 0..11
    int32_t year;        // years since 1900
    int32_t is_dst;      // > 0 daylight-saving time, 0 standard time, < 0 unknown
};

// The calendar times that the conversions accept and give, on every system:
// from the start of 1970 up to the end of 3000 (UTC). Keeping one range on all
// builds makes the day arithmetic give the same answers everywhere.
constexpr int64_t kCalendarTimeMin = 0;
constexpr int64_t kCalendarTimeMax = 32535215999;  // 3000-12-31 23:59:59 UTC

// Failure answer of time_from_local, as mktime gives it.
constexpr int64_t kCalendarTimeInvalid = -1;

struct PlatformThread;  // opaque handle of a started thread
struct RegistryKey;     // opaque handle of an open registry key
struct PlatformModule;  // opaque handle of a loaded system module
struct PlatformHash;    // opaque state of a SHA-256 in progress
struct PlatformKey;     // opaque handle of an imported P-256 public key

// SHA-256 digests, P-256 public points (X || Y) and ECDSA signatures (r || s),
// each coordinate 32 bytes big-endian.
constexpr size_t kDigestBytes = 32;
constexpr size_t kPublicPointBytes = 64;
constexpr size_t kSignatureBytes = 64;

// The calling convention of the system's own entry points looked up by name
// (stdcall on Windows).
#if defined(_WIN32)
#define PLATFORM_API __stdcall
#else
#define PLATFORM_API
#endif

// Registry value types, with the numbers that the registry itself uses.
constexpr uint32_t kRegistryString = 1;  // REG_SZ
constexpr uint32_t kRegistryDword = 4;   // REG_DWORD

// Result of a registry call that worked; anything else is a failure.
constexpr int32_t kRegistryOk = 0;

// Failures, with the numbers that Windows gives them, so that callers and
// tests see the same answers on every system.
constexpr int32_t kRegistryNotFound = 2;           // ERROR_FILE_NOT_FOUND: no such key or value
constexpr int32_t kRegistryAccessDenied = 5;       // ERROR_ACCESS_DENIED: a key with subkeys, the root
constexpr int32_t kRegistryOutOfMemory = 8;        // ERROR_NOT_ENOUGH_MEMORY: no memory, or a key full
constexpr int32_t kRegistryInvalidParameter = 87;  // ERROR_INVALID_PARAMETER: null argument, oversized value
constexpr int32_t kRegistryBadPathname = 161;      // ERROR_BAD_PATHNAME: a malformed key path
constexpr int32_t kRegistryMoreData = 234;         // ERROR_MORE_DATA: larger than the room given
constexpr int32_t kRegistryNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS: enumeration past the last
constexpr int32_t kRegistryIoFailed = 1016;        // ERROR_REGISTRY_IO_FAILED: the files underneath failed
constexpr int32_t kRegistryKeyDeleted = 1018;      // ERROR_KEY_DELETED: the handle's key is gone

using ThreadRoutine = void (*)(void *argument);

// What one network fetch may wait and take (the library's own values are
// kHttpLimits); a test platform shortens them so that its cases end soon.
struct FetchLimits {
    uint32_t silence_milliseconds;   // without progress, per step
    uint32_t deadline_milliseconds;  // the whole fetch
    uint32_t answer_bytes;           // the whole answer
};

struct Platform {
    // --- clock ---------------------------------------------------------
    // Current calendar time in whole seconds since 1970 (UTC).
    int64_t (*time_now)();
    // Converts a calendar time to local broken-down time. Returns false, and
    // leaves out untouched, for a time outside kCalendarTimeMin..Max.
    bool (*local_from_time)(int64_t time, LocalTime *out);
    // Converts local broken-down time to calendar time, normalising fields
    // outside their ranges into the neighbouring month or year and honouring
    // is_dst as given when it is 0 or more. Returns kCalendarTimeInvalid for a
    // result outside kCalendarTimeMin..Max. Writes back the normalised fields.
    int64_t (*time_from_local)(LocalTime *local);

    // --- threads -------------------------------------------------------
    // Starts routine(argument) on a new thread that asks for stack_bytes of
    // initial stack; where the system fixes the stack at the requested size,
    // the implementation gives at least what the worker's deepest path needs.
    // The library's code stays loaded until the routine has returned, even
    // when the host unloads the library first. Returns null when no thread
    // could be created.
    PlatformThread *(*thread_start)(ThreadRoutine routine, void *argument, size_t stack_bytes);
    // Waits until the thread has ended, then releases the handle. Never call
    // it on the thread itself.
    void (*thread_join)(PlatformThread *thread);
    // Releases the handle without waiting; the thread runs on to its end.
    // The thread may release its own handle.
    void (*thread_release)(PlatformThread *thread);
    // True when the calling thread is the given one.
    bool (*thread_is_current)(const PlatformThread *thread);
    // Starts routine(argument) on a thread that nobody waits for, its code
    // kept loaded as thread_start's. False when no thread could be created.
    bool (*thread_start_detached)(ThreadRoutine routine, void *argument);

    // The library lock. Not recursive: a thread that holds it never takes it
    // again. Cannot fail; needs no set-up.
    void (*lock_acquire)();
    void (*lock_release)();

    // One tick of the worker: sleeps for one second, or less when *stop is or
    // becomes non-zero. Returns at once when *stop is already set.
    void (*tick_sleep)(const std::atomic<int32_t> *stop);
    // Wakes every tick_sleep in progress so that it looks at its stop flag
    // again. Call it after setting the flag.
    void (*tick_wake)();

    // Milliseconds since some fixed moment; never goes back, whatever the
    // wall clock does.
    uint64_t (*milliseconds_now)();
    // Sleeps for about that long.
    void (*sleep_milliseconds)(uint32_t milliseconds);

    // --- registry, below the current user's root ------------------------
    // Paths are backslash-separated ("Software\\Maker\\Product"), names
    // compared without regard to letter case. Every call returns kRegistryOk
    // or another value for a failure; handles are closed with
    // registry_close_key on every path.
    //
    // Opens the key, creating it and every missing key above it.
    int32_t (*registry_create_key)(const char *path, RegistryKey **key);
    // Opens an existing key; fails when it does not exist.
    int32_t (*registry_open_key)(const char *path, RegistryKey **key);
    // Reads a value: on entry *size is the room in data, on success the size
    // of the value's data and *type its type. Fails when the value is missing
    // (kRegistryNotFound) or does not fit (kRegistryMoreData, with *size the
    // size needed; data then holds nothing useful). A null data asks for the
    // type and size alone.
    int32_t (*registry_query_value)(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                    uint32_t *size);
    // Writes a value of the given type, replacing one of the same name.
    int32_t (*registry_set_value)(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                  uint32_t size);
    // The name of the subkey at index (0 upwards, sorted without regard to
    // case), into a buffer of name_bytes; fails past the last one
    // (kRegistryNoMoreItems) and for a name that does not fit with its
    // terminator (kRegistryMoreData).
    int32_t (*registry_enum_key)(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes);
    // Deletes a key that has no subkeys, with its values; fails for a key
    // with subkeys (kRegistryAccessDenied).
    int32_t (*registry_delete_key)(const char *path);
    void (*registry_close_key)(RegistryKey *key);

    // --- modules ---------------------------------------------------------
    // Loads a system module by name ("wsock32", "rasapi32", "wininet");
    // null when the system has none of that name.
    PlatformModule *(*module_load)(const char *name);
    // The entry point of that name, or null when the module lacks it. Its
    // signature and calling convention (PLATFORM_API) are the module's own.
    void *(*module_entry)(PlatformModule *module, const char *name);
    void (*module_free)(PlatformModule *module);

    // --- temporary files --------------------------------------------------
    // Writes the user's temporary directory, with a trailing separator, into
    // a buffer of `bytes`; returns its length, or 0 when it cannot be had or
    // does not fit.
    uint32_t (*temp_directory)(char *buffer, uint32_t bytes);
    // Creates a new, empty file with a unique name that begins with prefix
    // in directory, and writes its full name into a buffer of `bytes`.
    // Returns false when no file was created.
    bool (*temp_file_create)(const char *directory, const char *prefix, char *name, uint32_t bytes);
    // Deletes a file; false when it could not be deleted.
    bool (*file_delete)(const char *name);

    // --- shell --------------------------------------------------------------
    // Hands a web address to the user's browser. The result is not looked at.
    void (*shell_open)(const char *address);

    // --- memory ----------------------------------------------------------
    // Allocates bytes for a record (uninitialised); null when none is to be
    // had. Released with release_record.
    void *(*allocate_record)(size_t bytes);
    void (*release_record)(void *record);
    // Working buffers (the scanner's input buffer, for one); the same
    // contract as the records, counted apart so tests can fail either.
    void *(*allocate_buffer)(size_t bytes);
    void (*release_buffer)(void *buffer);

    // --- signatures ----------------------------------------------------------
    // The public key list that the host program carries (Windows: its RCDATA
    // resource VELMORA_KEYS; POSIX: its exported velmora_public_keys), up to a
    // NUL, cut to bytes - 1 and terminated; returns its length, 0 when the
    // program carries none. Never from the registry or the network.
    uint32_t (*carried_keys)(char *buffer, uint32_t bytes);
    // A SHA-256 over data given in pieces: null when the system's provider
    // cannot be had. hash_finish writes the digest and releases the state on
    // every path; false when a piece or the digest failed.
    PlatformHash *(*hash_begin)();
    bool (*hash_add)(PlatformHash *hash, const uint8_t *data, size_t bytes);
    bool (*hash_finish)(PlatformHash *hash, uint8_t *digest);
    // Imports a P-256 public point (kPublicPointBytes); null when the system
    // refuses it (not on the curve) or has no provider. Released with
    // key_release.
    PlatformKey *(*key_import)(const uint8_t *point);
    // True only when signature (kSignatureBytes) is an ECDSA signature of the
    // digest (kDigestBytes) by key; any failure is false.
    bool (*signature_valid)(PlatformKey *key, const uint8_t *digest, const uint8_t *signature);
    void (*key_release)(PlatformKey *key);

    // --- limits ------------------------------------------------------------
    // Null in the systems' own tables: the library's own limits.
    const FetchLimits *fetch_limits;
};

// The system's own table, selected by the build.
const Platform &default_platform();

// The table in use: the system's own unless a test has installed another.
const Platform &platform();

// Installs a table (null: the system's own again). Only while no library
// thread runs; tests call it between cases.
void platform_install(const Platform *table);

#endif  // VELMORA_PLATFORM_H
