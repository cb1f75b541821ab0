// The versions an application's feed was served in, oldest first: what
// hosts may have fetched, from when, and under which options. Every change
// to a served feed keeps one (changes/feed_draft.h).
#ifndef VELMORA_PUBLISHER_SERVED_VERSIONS_H
#define VELMORA_PUBLISHER_SERVED_VERSIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/feed_snapshot.h"

struct ServedVersion {
    int64_t since;  // seconds since 1970 (UTC): when it began to be served
    FeedSnapshot snapshot;
};

// Oldest first; a version that does not read is left out.
std::vector<ServedVersion> served_versions(Database &database, const std::string &application);

#endif  // VELMORA_PUBLISHER_SERVED_VERSIONS_H
