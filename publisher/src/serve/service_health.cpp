#include "serve/service_health.h"

#include <ctime>

namespace {

int64_t whole_seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

std::string utc_time(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

Health judge_health(std::optional<std::chrono::steady_clock::duration> away_for,
                    std::optional<std::chrono::steady_clock::duration> cache_age, int64_t now) {
    if (away_for) {
        const int64_t seconds = whole_seconds(*away_for);
        return {503, "database unavailable since " + utc_time(now - seconds) + " (" + std::to_string(seconds) + " s)"};
    }
    if (!cache_age) return {503, "feed cache stale: never refreshed"};
    if (*cache_age > kCacheFreshFor)
        return {503, "feed cache stale: last refresh " + std::to_string(whole_seconds(*cache_age)) + " s ago"};
    return {200, "ok"};
}
