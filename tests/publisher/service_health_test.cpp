// The health check's verdict from what serve's threads know, at clocks the
// test sets: the database's outage first, then the cache's age.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "serve/service_health.h"

namespace {

using std::chrono::milliseconds;
using Duration = std::optional<std::chrono::steady_clock::duration>;

struct HealthCase {
    const char *name;
    Duration away_for;
    Duration cache_age;
    int status;
    std::string text;
};

// 2027-01-02 10:00:00 UTC.
constexpr int64_t kNow = 1798884000;

TEST(ServiceHealth, SaysWhyNotOrOk) {
    const HealthCase cases[] = {
        {"fresh", std::nullopt, milliseconds(150), 200, "ok"},
        {"just fresh", std::nullopt, kCacheFreshFor, 200, "ok"},
        {"stale", std::nullopt, kCacheFreshFor + milliseconds(1), 503, "feed cache stale: last refresh 5 s ago"},
        {"long stale", std::nullopt, milliseconds(73900), 503, "feed cache stale: last refresh 73 s ago"},
        {"never refreshed", std::nullopt, std::nullopt, 503, "feed cache stale: never refreshed"},
        {"away", milliseconds(12400), milliseconds(100), 503,
         "database unavailable since 2027-01-02T09:59:48Z (12 s)"},
        {"away and stale", milliseconds(90000), milliseconds(90000), 503,
         "database unavailable since 2027-01-02T09:58:30Z (90 s)"},
    };
    for (const HealthCase &c : cases) {
        const Health health = judge_health(c.away_for, c.cache_age, kNow);
        EXPECT_EQ(health.status, c.status) << c.name;
        EXPECT_EQ(health.text, c.text) << c.name;
    }
}

}  // namespace
