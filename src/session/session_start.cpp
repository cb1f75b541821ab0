#include "session/session_start.h"

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "hints/hint_selection.h"
#include "hints/random_draw.h"
#include "platform/platform.h"
#include "session/hint_click.h"
#include "session/stored_state.h"
#include "session/worker.h"
#include "velmora.h"

int32_t start_session() {
    {
        LibraryLock lock;
        if (g_hints.count == 0 || !g_settings.display_callback || g_started) return VELMORA_REFUSED;
        g_started = true;
    }
    // Stored hints first, so that they stand behind the default hints; the
    // stored options replace init's before the worker first reads them.
    load_stored_hints();
    load_last_download_date();
    load_stored_options();
    load_stored_connectionfix();
    {
        LibraryLock lock;
        random_seed(static_cast<uint64_t>(platform().time_now()));
        select_next_hint();
    }
    show_current_hint();
    {
        LibraryLock lock;
        if (!g_started) return VELMORA_OK;  // closed from inside the display callback
    }
    return worker_start() ? VELMORA_OK : VELMORA_NO_RESOURCE;
}

void close_session() {
    hint_click_stop();
    if (!worker_stop_and_wait()) return;  // on the worker's thread: it releases the list itself
    LibraryLock lock;
    list_release_all();
    g_started = false;
}
