/*
 * Carries a click on the current hint through to the shell, the report and perhaps a new feed.
 * hint_click copies what it needs under the library lock and does the slow work after letting go
 * of it. The lookup has to succeed before anything else happens, but a url that is not opened
 * still leads to a report and VELMORA_OK.
 */
#include "net/hint_click.h"

#include <cstring>

#include "api/library_state.h"
#include "api/text_field.h"
#include "hints/hint_list.h"
#include "net/connection_probe.h"
#include "net/event_report.h"
#include "net/feed_download.h"
#include "platform/platform.h"
#include "velmora.h"

namespace {

// The prefix must be in lower case, since only text is folded; a shorter text fails at its
// terminator.
bool starts_without_case(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++) {
        const char lower = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (lower != *prefix) return false;
    }
    return true;
}

}  // namespace

bool web_address_for_shell(const char *url, char *buffer, size_t bytes) {
    TextBuilder address(buffer, bytes);
    if (starts_without_case(url, "http://") || starts_without_case(url, "https://")) {
        address.add(url);
    } else if (url[0] != 0 && !strchr(url, ':') && !strchr(url, '\\')) {
        address.add("http://").add(url);
    } else {
        return false;
    }
    return address.complete();
}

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
    }
    // The host's own call: no stop signal, only the fetch limits, bound it.
    if (!probe_lookup()) return VELMORA_OFFLINE;
    char address[kTextFieldBytes + 8];
    if (web_address_for_shell(url, address, sizeof address)) platform().shell_open(address);
    report_event(id, "hint");
    // The busy flag is read again because the lock was released before the network calls, and it
    // may have changed since.
    if (download_due() == 1 && g_busy_flag.load() == 0) download_feed();
    return VELMORA_OK;
}
