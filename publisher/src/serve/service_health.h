// What serve answers a load balancer's health check: whether the database
// answers and the feeds served are the database's, judged from what the
// writer, the watcher and the connections already know, without a query.
#ifndef VELMORA_PUBLISHER_SERVICE_HEALTH_H
#define VELMORA_PUBLISHER_SERVICE_HEALTH_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A cache not refreshed for this long serves what may no longer be the
// database's: many poll periods, so that one slow refresh of many feeds on
// a busy machine does not take the server out of a load balancer.
inline constexpr std::chrono::seconds kCacheFreshFor{5};

struct Health {
    int status;        // 200 or 503
    std::string text;  // one line: "ok" or why not
};

// away_for: how long the database has been away, none while it answers;
// cache_age: since the feeds were last refreshed, none before the first;
// now: seconds since 1970, to say when the outage began.
Health judge_health(std::optional<std::chrono::steady_clock::duration> away_for,
                    std::optional<std::chrono::steady_clock::duration> cache_age, int64_t now);

#endif  // VELMORA_PUBLISHER_SERVICE_HEALTH_H
