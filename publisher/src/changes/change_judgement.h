// Whether a change to the served feed may be saved: the library must take
// the feed it leads to as meant.
#ifndef VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
#define VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H

#include <cstdint>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"

// The feed check's warnings, which refuse the change unless force; they
// come with the answer either way.
Refusable<std::vector<FeedCheckLine>> judge_change(const Application &application, const StoredOptions &options,
                                                   const std::vector<StoredHint> &hints, int64_t now, bool force);

#endif  // VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
