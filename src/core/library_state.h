// The flags that coordinate the host's thread with the worker, the rest of
// the shared library state, and the library lock.
#ifndef VELMORA_LIBRARY_STATE_H
#define VELMORA_LIBRARY_STATE_H

#include <atomic>
#include <cstdint>

#include "core/hint_date.h"
#include "core/settings.h"

// Each flag is written as a whole and read without the lock.
extern std::atomic<int32_t> g_stop_flag;               // set by close, never cleared
extern std::atomic<int32_t> g_reset_flag;              // the worker restarts its period
extern std::atomic<int32_t> g_busy_flag;               // a feed is being scanned
extern std::atomic<int32_t> g_download_attempted_flag;  // a download run has begun

// The settings of this load. Guarded by the library lock.
extern Settings g_settings;

// Guarded by the library lock.
extern HintDate g_last_download_date;

// Written once by start, before the worker exists.
extern int32_t g_connectionfix;

// Guarded by the library lock: start has passed its tests; close clears it.
extern bool g_started;

// Holds the library lock for its scope. Callbacks never run inside one.
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
};

#endif  // VELMORA_LIBRARY_STATE_H
