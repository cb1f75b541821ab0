// The changes to an application itself, as every front end makes them.
// Each runs in the caller's transaction, audited as who at now; a refusal
// writes nothing.
#ifndef VELMORA_PUBLISHER_APPLICATION_CHANGES_H
#define VELMORA_PUBLISHER_APPLICATION_CHANGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"

// Refused for a name that hosts cannot send as itself (judge_application_name)
// and for one sent as the same bytes as another application's, its own code
// page or not.
Refusable<> add_application(Database &database, const std::string &who, int64_t now, const std::string &name,
                            const std::string &code_page);

// The application with its options, hints and versions, once no host may
// hold any of its hints; answers how many hints it held.
Refusable<size_t> remove_application(Database &database, const Application &application, const std::string &who,
                                     int64_t now);

// Options as given, in order: a key of publisher_option with its text, or
// nothing to serve its default again.
using OptionChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct OptionsSet {
    StoredOptions options;                // all of them, as served or as the draft has them
    std::vector<FeedCheckLine> warnings;  // of the feed check, for the served feed
};

// To the draft (judged when it is published) or to the served feed, whose
// feed check warnings refuse it unless force.
Refusable<OptionsSet> set_options(Database &database, const Application &application, const std::string &who,
                                  int64_t now, const OptionChanges &given, bool draft, bool force);

#endif  // VELMORA_PUBLISHER_APPLICATION_CHANGES_H
