// Whether a change to the served feed may be saved: the library must take
// the feed it leads to as meant.
#ifndef VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
#define VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H

#include <cstdint>
#include <vector>

#include "changes/refusal.h"
#include "database/database.h"

// The feed check's warnings, which refuse the change unless force; they
// come with the answer either way.
Changed<std::vector<FeedCheckLine>> judge_change(const Application &application, const StoredOptions &options,
                                                 const std::vector<StoredHint> &hints, int64_t now, bool force);

#endif  // VELMORA_PUBLISHER_CHANGE_JUDGEMENT_H
