// The changes to an application's draft, as every front end makes them.
// Each runs in the caller's transaction, audited as who at now; a refusal
// writes nothing.
#ifndef VELMORA_PUBLISHER_DRAFT_CHANGES_H
#define VELMORA_PUBLISHER_DRAFT_CHANGES_H

#include <cstdint>
#include <string>

#include "database/database.h"
#include "publishing/refusal.h"

// The published version (its number as text) becomes the draft, begun
// afresh from what is served now.
Refusable<> restore_version(Database &database, const Application &application, const std::string &who, int64_t now,
                            const std::string &version);

Refusable<> discard_draft(Database &database, const Application &application, const std::string &who, int64_t now);

#endif  // VELMORA_PUBLISHER_DRAFT_CHANGES_H
