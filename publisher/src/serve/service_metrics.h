// serve's counters in the text format monitoring systems scrape: each is
// counted where its event happens, without a lock, and read here alone.
#ifndef VELMORA_PUBLISHER_SERVICE_METRICS_H
#define VELMORA_PUBLISHER_SERVICE_METRICS_H

#include <chrono>
#include <string>
#include <vector>

#include "database/database_availability.h"
#include "database/event_writer.h"
#include "http/request_counts.h"
#include "serve/feed_watcher.h"

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// Where the counters are kept; each outlives the readings.
struct MetricsSources {
    const RequestCounts &requests;  // the feed and report listener's
    const EventWriter::Counts &reports;
    const FeedWatcher &watcher;
    const DatabaseAvailability &availability;
};

// Every counter and gauge as they stand at now.
std::string metrics_text(const MetricsSources &sources, std::chrono::steady_clock::time_point now);

// Whether client (IPv4, dotted) may read the metrics: a loopback address,
// or one of allowed.
bool metrics_reader(const std::string &client, const std::vector<std::string> &allowed);

#endif  // VELMORA_PUBLISHER_SERVICE_METRICS_H
