/*
 * Defines the shared state, which is all zero at load, and ties the platform's lock to the
 * lifetime of a LibraryLock.
 */
#include "core/library_state.h"

#include "platform/platform.h"

std::atomic<int32_t> g_stop_flag{0};
std::atomic<int32_t> g_reset_flag{0};
std::atomic<int32_t> g_busy_flag{0};
std::atomic<int32_t> g_download_attempted_flag{0};
Settings g_settings;
HintDate g_last_download_date;
int32_t g_connectionfix;
bool g_started;

LibraryLock::LibraryLock() { platform().lock_acquire(); }
LibraryLock::~LibraryLock() { platform().lock_release(); }
