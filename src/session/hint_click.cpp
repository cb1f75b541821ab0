#include "session/hint_click.h"

#include <atomic>
#include <cstring>

#include "core/library_state.h"
#include "core/text_field.h"
#include "core/web_address.h"
#include "hints/hint_list.h"
#include "net/connection_probe.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "session/feed_download.h"
#include "session/settings_report.h"
#include "velmora.h"

namespace {

// Set by a close, cleared as a click takes its hint. Not the worker's stop
// flag: that stays set after a close, and a click of a later cycle of the
// load must still run.
std::atomic<int32_t> click_stop{0};

}  // namespace

void hint_click_stop() { click_stop = 1; }

int32_t hint_click() {
    TextField id;
    TextField url;
    {
        LibraryLock lock;
        if (g_busy_flag.load() != 0) return VELMORA_BUSY;
        const HintRecord *record = list_current_record();
        if (!record) return VELMORA_REFUSED;
        text_copy(id, record->id);
        text_copy(url, record->url);
        click_stop = 0;
    }
    // The host's window waits for all of this, frozen: the lookups, the
    // report and a due download share one limit, which no try or report
    // starts after. A close ends it too; a scan that has begun still runs to
    // its end, but the host hears nothing more.
    const StopSignal stop = StopSignal(&click_stop).and_within(kDownloadBoundMilliseconds);
    if (!probe_lookup(stop)) return VELMORA_OFFLINE;
    char address[kTextFieldBytes + 8];
    if (web_address_for_shell(url, address, sizeof address)) platform().shell_open(address);
    report_with_settings(id, "hint", stop);
    // A run with no time left would only use up this load's one chance.
    if (!stop.requested() && download_due() == 1 && g_busy_flag.load() == 0) download_feed(stop);
    return VELMORA_OK;
}
