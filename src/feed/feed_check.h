// What the library would do with a feed today, and the traps that a feed
// author falls into: for velmora-feed check and for any program that
// publishes feeds. It judges every block exactly as the library does, on a
// list of ids of its own, and stores nothing.
#ifndef VELMORA_FEED_CHECK_H
#define VELMORA_FEED_CHECK_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct FeedCheckLine {
    size_t line;  // 1 upwards, in the feed as stored
    std::string text;
};

struct FeedCheckReport {
    std::vector<FeedCheckLine> events;    // what becomes of each block, in feed order
    std::string summary;                  // the blocks applied and refused, the hints listed and kept
    std::vector<FeedCheckLine> warnings;  // by line: what the author likely did not mean
    bool read_failed = false;             // the feed could not be read to its end
};

// Scans feed from its start as the library scans a fetched answer, as a
// host that starts with no settings and no hints. The stream must be
// seekable: it is read twice.
FeedCheckReport check_feed(FILE *feed);

// The report as velmora-feed check prints it.
void print_feed_check(const FeedCheckReport &report, FILE *out);

#endif  // VELMORA_FEED_CHECK_H
