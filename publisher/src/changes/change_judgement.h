// Whether a change to the served feed may be saved: the library must take
// the feed it leads to as meant, and every host must hear in time of an
// end it moves earlier.
#ifndef VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
#define VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H

#include <cstdint>
#include <vector>

#include "database/database.h"
#include "publishing/feed_snapshot.h"
#include "publishing/refusal.h"

// after: the options and hints served from now on. The feed check's
// warnings, which refuse the change unless force; they come with the
// answer either way. Those on the publisher's own ended copies never
// refuse it.
Refusable<std::vector<FeedCheckLine>> judge_change(Database &database, const Application &application,
                                                   const FeedSnapshot &after, int64_t now, bool force);

#endif  // VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
