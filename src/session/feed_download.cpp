#include "session/feed_download.h"

#include "core/hint_date.h"
#include "core/library_state.h"
#include "core/settings.h"
#include "feed/feed_scanner.h"
#include "feed/feed_values.h"
#include "hints/hint_list.h"
#include "hints/hint_selection.h"
#include "net/http_client.h"
#include "net/temp_file.h"
#include "session/feed_intake.h"
#include "session/feed_verification.h"
#include "session/settings_report.h"
#include "session/stored_state.h"

namespace {

struct FeedSource {
    const char *address;
    const char *action;  // what the report of an accepted fetch says
};

// Whose feed a try asks for, and what it must hold.
struct FeedRequest {
    const char *application;          // as init named it: the name a signature covers
    const char *encoded_application;  // as the query carries it
    const PublicKeys &keys;
};

// Tries one address: the accepted answer, verified and opened for the scan,
// or null.
FILE *try_source(const FeedSource &source, const FeedRequest &request_for, uint32_t attempts, TempFile &file,
                 StopSignal stop) {
    for (uint32_t attempt = 0; attempt < attempts && !stop.requested(); attempt++) {
        TextField request;
        TextBuilder url(request, sizeof request);
        url.add(source.address).add("?app=").add(request_for.encoded_application);
        // A request cut to fit would ask for another feed: such a try fails.
        const int32_t fetched = url.complete() ? http_get_file(request, file.name(), stop) : -1;
        if (fetched >= 0) report_with_settings("0", source.action, stop);
        // A stop that came during the report: the run ends before its scan.
        if (stop.requested()) return nullptr;
        FILE *feed = fopen(file.name(), "r");
        if (fetched >= 0 && feed && feed_verified(feed, request_for.application, request_for.keys, stop))
            return feed;
        if (feed) fclose(feed);
    }
    return nullptr;
}

}  // namespace

int download_due() {
    LibraryLock lock;
    return download_due_for(g_settings.options, g_last_download_date, g_download_attempted_flag.load() != 0);
}

int download_due_for(const Options &options, const HintDate &last_download_date, bool run_begun) {
    if (options.url[0] == 0) return 0;
    if (run_begun) return 0;
    if (options.gethints == 0) return 1;
    const int32_t days = days_until(last_download_date);
    if (days == DAYS_NO_DATE) return 1;
    const int32_t distance = days < 0 ? -days : days;
    return distance < options.gethints ? 0 : 1;
}

void download_feed(StopSignal stop) {
    TempFile answer;
    if (!answer.created()) return;  // the flag stays clear: the next chance tries again
    FILE *feed = fetch_feed(answer, stop);
    // A time limit ends the run only before its scan: a feed is never half
    // applied, and the host still hears of the new count.
    if (feed) finish_download(answer, feed, stop.without_deadline());
}

FILE *fetch_feed(TempFile &file, StopSignal stop) {
    // Claiming the run is one step, so that the worker and a click that both
    // found a download due never both run one.
    int32_t unclaimed = 0;
    if (!g_download_attempted_flag.compare_exchange_strong(unclaimed, 1)) return nullptr;

    TextField primary;
    TextField backup;
    TextField application;
    uint32_t attempts;
    {
        LibraryLock lock;
        text_copy(primary, g_settings.options.url);
        text_copy(backup, g_settings.options.backupurl);
        text_copy(application, g_settings.application_name);
        attempts = g_settings.options.attempts;
    }
    // A query value: a blank would break the request line, an '&' or a '#'
    // would make the script read another name.
    char encoded_application[3 * kTextFieldBytes];
    if (!percent_encode(application, UrlText::QueryValue, encoded_application, sizeof encoded_application))
        return nullptr;
    const PublicKeys keys = carried_public_keys();
    const FeedRequest request{application, encoded_application, keys};
    FILE *feed = try_source({primary, "primary"}, request, attempts, file, stop);
    if (!feed && backup[0] != 0) feed = try_source({backup, "backup"}, request, attempts, file, stop);
    return feed;
}

void finish_download(TempFile &file, FILE *feed, StopSignal stop) {
    {
        LibraryLock lock;
        date_today(&g_last_download_date);
    }
    save_last_download_date();
    TextField application;
    {
        LibraryLock lock;
        text_copy(application, g_settings.application_name);
    }
    FeedValues values(application, library_feed_sink(application));
    g_busy_flag = 1;
    feed_scan(feed, feed_value_actions(), &values, stdout);
    fclose(feed);
    g_busy_flag = 0;

    int32_t update;
    int32_t count;
    VelmoraCountCallback notify;
    {
        LibraryLock lock;
        update = g_settings.options.update;
        if (update != 0 && g_hints.count > 0) select_next_hint();
    }
    const bool stopped_before_display = stop.requested();
    if (update != 0) show_current_hint();
    {
        LibraryLock lock;
        count = g_hints.count;
        notify = g_settings.count_callback;
    }
    // A close made from inside the display callback: the host hears nothing
    // more. A close that came earlier waited for this notice.
    if (notify && (stopped_before_display || !stop.requested())) notify(count);
    g_reset_flag = 1;
    file.remove();
}
