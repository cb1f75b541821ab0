// An application's feed as it would be served, with the library's verdict
// on it: every change is judged on the whole feed it leads to.
#ifndef VELMORA_PUBLISHER_FEED_PUBLICATION_H
#define VELMORA_PUBLISHER_FEED_PUBLICATION_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "feed/feed_check.h"
#include "publishing/host_holdings.h"
#include "publishing/refusal.h"
#include "publishing/signing_key.h"

struct Publication {
    std::string text;                     // the body as served
    std::optional<Refusal> refusal;       // why it cannot be served; none when it can
    std::vector<FeedCheckLine> warnings;  // of the feed check, of what was given
    // Of the feed check, on the publisher's own ended copies (an ended hint
    // that starts later "never shows"): said, but they never refuse a change.
    std::vector<FeedCheckLine> ended_copy_warnings;
};

// The feed that holdings says is served at its now; with key, signed
// (feed_signature.h).
Publication build_publication(const Application &application, const HostHoldings &holdings,
                              const SigningKey *key = nullptr);

// What serve answers and feed show prints at now: from every version served.
Publication served_publication(Database &database, const Application &application, int64_t now,
                               const SigningKey *key = nullptr);

// The warnings as "warning: line N: ..." lines, those on ended copies as
// notes.
void print_warnings(const std::vector<FeedCheckLine> &warnings, FILE *out);
void print_warnings(const Publication &publication, FILE *out);

#endif  // VELMORA_PUBLISHER_FEED_PUBLICATION_H
