// Drafts: an application's options and hints edited apart from the served
// feed, and published in one step once the library would read them as
// meant. Each publication is kept as a version, to restore into a draft.
#ifndef VELMORA_PUBLISHER_FEED_DRAFT_H
#define VELMORA_PUBLISHER_FEED_DRAFT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "feed/feed_check.h"
#include "publishing/feed_snapshot.h"
#include "publishing/host_holdings.h"
#include "publishing/refusal.h"

// Whether a draft can hold hint: any date text, but only texts the feed
// can carry and an id the library stores.
Refusable<> judge_draft_hint(const Application &application, const StoredHint &hint);

// What is served now, as a snapshot.
FeedSnapshot served_snapshot(Database &database, const std::string &application);

// After every change to what is served, in its transaction: a running
// server serves it from the next revision, and it is kept as a version
// begun at now, so that the versions are the whole history of what hosts
// were served. Answers the version's number.
int64_t record_served_change(Database &database, const std::string &application, const std::string &who, int64_t now);

// The application's draft, or a new one copied from what is served (kept
// only once saved). Throws DatabaseError for a draft that cannot be read.
FeedSnapshot open_draft(Database &database, const Application &application, bool *existed = nullptr);

// Saves snapshot as the application's draft, begun from the revision
// served now unless one is kept.
void save_draft(Database &database, const Application &application, const FeedSnapshot &snapshot,
                const std::string &who, int64_t now);

// What publishing the draft would do, judged without changing anything.
struct DraftVerdict {
    std::optional<Refusal> refusal;                   // why it cannot be published; none when it can
    std::vector<FeedCheckLine> warnings;              // of the feed check, for the feed it would serve
    std::vector<FeedCheckLine> ended_copy_warnings;   // of the feed check, on ended copies: never refusing
    std::vector<std::string> ended;                   // ids left out that hosts may hold: served as ended
    FeedSnapshot served;                              // what is served now
    FeedSnapshot result;                              // what would be served, as publishing writes it
    HostHoldings holdings;                            // of hosts, with result served from now on
};
DraftVerdict judge_draft(Database &database, const Application &application, int64_t now);

struct Published {
    int64_t version = 0;                  // the version it was kept as
    std::vector<std::string> ended;       // ids left out of the draft that hosts may hold: served as ended
    std::vector<FeedCheckLine> warnings;  // of the feed check, published past by force
};

// Within the caller's transaction: the draft becomes the served feed, or
// nothing changes. Warnings refuse it unless force; a refusal carries them.
Refusable<Published> publish_draft(Database &database, const Application &application, const std::string &who,
                                   int64_t now, bool force);

// What publishing the draft would change, one readable line each.
std::vector<std::string> draft_differences(const FeedSnapshot &served, const FeedSnapshot &draft);

#endif  // VELMORA_PUBLISHER_FEED_DRAFT_H
