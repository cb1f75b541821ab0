// The changes to an application's hints, as every front end makes them:
// to the served feed, judged on the feed each leads to, or to the draft,
// judged when it is published. Each runs in the caller's transaction,
// audited as who at now; a refusal writes nothing.
#ifndef VELMORA_PUBLISHER_HINT_CHANGES_H
#define VELMORA_PUBLISHER_HINT_CHANGES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/host_holdings.h"
#include "publishing/refusal.h"

// The texts given; an update keeps the others.
struct HintFields {
    std::optional<std::string> line1, line2, url, start, end;
};

struct HintChanged {
    StoredHint hint;                          // as saved
    StoredOptions options;                    // of the feed or the draft it went to
    std::vector<FeedCheckLine> warnings;      // of the feed check, for the served feed
    std::vector<std::string> date_warnings;   // of dates given that are no real dates, read as the library reads them
};

Refusable<HintChanged> add_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                                const std::string &id, const HintFields &fields, bool draft, bool force);
Refusable<HintChanged> update_hint(Database &database, const Application &application, const std::string &who,
                                   int64_t now, const std::string &id, const HintFields &fields, bool draft,
                                   bool force);
// Served as ended until no host may hold it (in a draft, from its
// publication on); never held back by warnings.
Refusable<HintChanged> end_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                                const std::string &id, bool draft);
// What hosts would hold were the hint of id ended on the served feed now:
// what hint end would serve, to say so before it is done.
HostHoldings holdings_if_ended(Database &database, const Application &application, const std::string &id,
                               int64_t now);
// Out of the served feed only once no host may hold it; out of a draft at
// once, since publishing serves a hint left out as ended.
Refusable<> remove_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                        const std::string &id, bool draft);

#endif  // VELMORA_PUBLISHER_HINT_CHANGES_H
