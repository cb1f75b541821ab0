#include "http/feed_handler.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The library scans the whole answer, headers too, for feed blocks: no
// header text may hold a block word.
std::string http_date(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[40];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

}  // namespace

HttpReply answer_feed(const FeedCache &feeds, const RequestTarget &target) {
    const std::string *name = target.only("app");
    if (!name) return status_only(400);
    const std::shared_ptr<const ServedFeed> feed = feeds.find(*name);
    if (!feed) return status_only(404);
    if (feed->refusal) return status_only(500);  // said when the cache took it
    // no-cache: a cache in front keeps the feed but asks before each use.
    return {{200, {{"Last-Modified", http_date(feed->last_modified)}, {"Cache-Control", "no-cache"}}, feed->text},
            {}};
}
