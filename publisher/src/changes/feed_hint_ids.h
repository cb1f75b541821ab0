// Which ids an application's feed has served, so that the statistics tell
// the clicks of its hints from those of any other id reported.
#ifndef VELMORA_PUBLISHER_FEED_HINT_IDS_H
#define VELMORA_PUBLISHER_FEED_HINT_IDS_H

#include <string>

#include "database/database.h"
#include "publishing/event_statistics.h"

// The ids of the hints it serves now and of those of every published
// version kept; a version that does not read adds none.
FeedHintIds feed_hint_ids(Database &database, const std::string &application);

#endif  // VELMORA_PUBLISHER_FEED_HINT_IDS_H
