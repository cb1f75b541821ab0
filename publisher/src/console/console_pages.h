// The console's pages as HTML, from what the database holds: pure
// functions of their data, each through the one writer.
#ifndef VELMORA_PUBLISHER_CONSOLE_PAGES_H
#define VELMORA_PUBLISHER_CONSOLE_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "changes/feed_draft.h"
#include "console/hint_preview.h"
#include "console/html.h"
#include "database/database.h"

// What every page of a signed-in user shows around its content.
struct PageFrame {
    std::string title;
    std::string user;        // empty on the login page
    std::string csrf_token;  // for the log-out form and the page's forms
};

struct ApplicationRow {
    Application application;
    int64_t live_hints = 0;
    int64_t downloads = 0;  // primary and backup, the last 7 UTC days
    int64_t clicks = 0;     // the last 7 UTC days
};

std::string login_page(const std::string &form_token, const std::string &problem);
std::string applications_page(const PageFrame &frame, const std::vector<ApplicationRow> &rows,
                              const std::string &problem);
struct DraftView {
    StoredDraft stored;
    FeedSnapshot snapshot;
    std::vector<std::string> differences;  // from the served feed
    DraftVerdict verdict;
};

struct ScheduleView {
    FeedSnapshot served;
    HostHoldings holdings;  // of hosts, at the page's now
    std::optional<DraftView> draft;
    std::vector<FeedVersion> versions;  // newest first
    std::string edit;                   // the id of the hint asked to be changed (?edit=), if any
};

// The served hints, the draft with its verdict, the forms that change it
// (the hint of view.edit's form filled with it, as the draft holds it, or
// the served feed without a draft) and the published versions.
std::string schedule_page(const PageFrame &frame, const Application &application, const ScheduleView &view,
                          int64_t now);
// What ending hint now does, and the form that does it.
// ended: what hosts would hold with it ended.
std::string end_hint_page(const PageFrame &frame, const Application &application, const StoredHint &hint,
                          const HostHoldings &ended, bool has_draft);
// A hint as a host shows it, with the verdict on the feed with it.
std::string preview_page(const PageFrame &frame, const Application &application, const StoredHint &candidate,
                         const HintPreview &preview);
// The preview alone, for the page's script.
std::string preview_fragment(const StoredHint &candidate, const HintPreview &preview);
struct AuditView {
    std::vector<AuditEntry> entries;        // of this page, newest first
    std::string application;                // whose entries; empty for all
    std::vector<std::string> applications;  // to choose from
    int64_t page = 1;                       // 1 for the newest
    bool older = false;                     // whether a page of older entries follows
};
std::string audit_page(const PageFrame &frame, const AuditView &view);
std::string message_page(const PageFrame &frame, const std::string &message);
// message, then a link back to a section of the application's page
// (section "#draft").
std::string message_page(const PageFrame &frame, const std::string &message, const Application &application,
                         Markup section, const std::string &back);

#endif  // VELMORA_PUBLISHER_CONSOLE_PAGES_H
