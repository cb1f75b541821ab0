#include "changes/change_judgement.h"

#include "publishing/feed_publication.h"

Refusable<std::vector<FeedCheckLine>> judge_change(const Application &application, const StoredOptions &options,
                                                   const std::vector<StoredHint> &hints, int64_t now, bool force) {
    const Publication publication = build_publication(application, options, hints, now);
    if (publication.refusal) return *publication.refusal;
    if (publication.warnings.empty() || force) return publication.warnings;
    return Refusal{"refused: the feed check warns of the feed with this change (--force saves it anyway)",
                   publication.warnings};
}
