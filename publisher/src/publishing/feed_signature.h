// A signed feed: a first line the scanner reads as a comment, with the
// time of signing and an ECDSA signature over the application's name, that
// time and the rest of the body, so that no one on the wire can change
// what a host shows, where it fetches next, or hand it an older feed.
#ifndef VELMORA_PUBLISHER_FEED_SIGNATURE_H
#define VELMORA_PUBLISHER_FEED_SIGNATURE_H

#include <cstdint>
#include <string>

#include "database/database.h"
#include "publishing/host_holdings.h"
#include "publishing/refusal.h"
#include "publishing/signing_key.h"

// The signed-at field is 32 bits on hosts.
inline constexpr int64_t kLatestSigningTime = 4294967295;

// The instant since which holdings' feed is the body served: the later of
// the start of the version in force and the last time the clock rewrote
// it (the application's own time while no version was served). It comes
// from the database alone, so every serve process in front of it signs the
// same body with the same time, and a host never takes a feed as older
// than one it has already accepted.
int64_t feed_signing_time(const Application &application, const HostHoldings &holdings);

// What is signed: "velmora-feed-signature 1\n", the name's bytes as a host
// sends them, "\n", signed_at in decimal, "\n", then the body.
std::string signed_message(const std::string &name_bytes, const std::string &signed_at, const std::string &body);

// body with its signature line in front:
// "// velmora-signature 1 <signed-at> <base64 of r || s>\n".
// signed_at is held to 0 .. kLatestSigningTime.
Refusable<std::string> signed_feed(const SigningKey &key, const Application &application, int64_t signed_at,
                                   const std::string &body);

#endif  // VELMORA_PUBLISHER_FEED_SIGNATURE_H
