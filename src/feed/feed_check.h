// velmora-feed check: what the library would do with a feed today, and the
// traps that a feed author falls into.
#ifndef VELMORA_FEED_CHECK_H
#define VELMORA_FEED_CHECK_H

#include <cstdio>

// Checks the feed file at path, writing a readable report to out. Returns
// 0 when the feed does what a careful author meant, 1 when it has warnings,
// 2 when the file cannot be read.
int check_feed(const char *path, FILE *out);

#endif  // VELMORA_FEED_CHECK_H
