// The changes to an application's draft, as every front end makes them.
// Each runs in the caller's transaction, audited as who at now; a refusal
// writes nothing.
#ifndef VELMORA_PUBLISHER_DRAFT_CHANGES_H
#define VELMORA_PUBLISHER_DRAFT_CHANGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"

struct Restored {
    std::vector<std::string> kept_ended;  // ids the version serves live that have been ended since: kept ended
    std::vector<std::string> left_out;    // ids the version serves that have been taken out since
};

// The version (its number as text) becomes the draft, begun afresh from
// what is served now. A restore never brings back a hint taken off hosts
// since: an end, once served, stands.
Refusable<Restored> restore_version(Database &database, const Application &application, const std::string &who,
                                    int64_t now, const std::string &version);

Refusable<> discard_draft(Database &database, const Application &application, const std::string &who, int64_t now);

#endif  // VELMORA_PUBLISHER_DRAFT_CHANGES_H
