// The check of a fetched feed against the keys the host carries, between the
// fetch's report and anything of the feed being applied.
#ifndef VELMORA_FEED_VERIFICATION_H
#define VELMORA_FEED_VERIFICATION_H

#include <cstdio>

#include "core/stop_signal.h"
#include "feed/public_key_list.h"

// The keys the host program carries; none carried: keys.carried is false and
// nothing is ever verified.
PublicKeys carried_public_keys();

// True when the host carries no key, or when the opened answer is signed for
// application by one of them and not older than the newest signed feed
// accepted; that time is then stored and the file rewound for the scan.
// Otherwise the try has failed: it is reported to the script (action
// "unverified", the reason as the id) and nothing is stored.
bool feed_verified(FILE *feed, const char *application, const PublicKeys &keys, StopSignal stop);

#endif  // VELMORA_FEED_VERIFICATION_H
