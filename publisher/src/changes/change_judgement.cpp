#include "changes/change_judgement.h"

#include "publishing/feed_publication.h"
#include "publishing/host_holdings.h"

Refusable<std::vector<FeedCheckLine>> judge_change(Database &database, const Application &application,
                                                   const FeedSnapshot &after, int64_t now, bool force) {
    if (const Refusable<> ends = holdings_of(database, application.name, now).judge_ends(after); !ends)
        return ends.refusal();
    const Publication publication =
        build_publication(application, holdings_with(database, application.name, after, now));
    if (publication.refusal) return *publication.refusal;
    if (publication.warnings.empty() || force) return publication.warnings;
    return Refusal{"refused: the feed check warns of the feed with this change (--force saves it anyway)",
                   publication.warnings};
}
