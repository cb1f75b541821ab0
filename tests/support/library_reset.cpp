#include "library_reset.h"

#include <cstring>

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "session/worker.h"

void library_state_reset() {
    worker_stop_and_wait();
    LibraryLock lock;
    list_release_all();
    memset(&g_settings, 0, sizeof g_settings);
    g_stop_flag = 0;
    g_reset_flag = 0;
    g_busy_flag = 0;
    g_download_attempted_flag = 0;
    g_last_download_date = {};
    g_connectionfix = 0;
    g_started = false;
}
