// Whether a fetched feed is signed for this application by a carried key,
// read from the file in pieces before anything of it is applied.
#ifndef VELMORA_FEED_SIGNATURE_CHECK_H
#define VELMORA_FEED_SIGNATURE_CHECK_H

#include <cstdint>
#include <cstdio>

#include "feed/public_key_list.h"

// The answers, in the order the checks are made.
enum class FeedSignature {
    Verified,
    Unsigned,      // no body, or its first line is no signature line
    Malformed,     // a signature line that does not parse
    BadSignature,  // no carried key signed it for this application (or the system could not tell)
    Replayed,      // signed earlier than a feed already accepted
};

// The word a report and the feed tool give for each answer.
const char *feed_signature_word(FeedSignature answer);

// What the file holds: the whole HTTP response, as the library writes it, or
// the body alone.
enum class FeedLayout { Response, Body };

struct FeedSignatureCheck {
    FeedSignature answer;
    uint32_t signed_at;  // the line's time, once the line has parsed
    int key;             // which carried key verified it, from 0
};

// Reads feed from where it stands to its end. A time before newest_accepted
// is Replayed; an equal one is not. The caller rewinds the file for the scan.
FeedSignatureCheck check_feed_signature(FILE *feed, FeedLayout layout, const char *application,
                                        const PublicKeys &keys, uint32_t newest_accepted);

#endif  // VELMORA_FEED_SIGNATURE_CHECK_H
