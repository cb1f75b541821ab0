// A host's "/feed?app=NAME": the application's feed as the cache holds
// it, framed as the library accepts an answer.
#ifndef VELMORA_PUBLISHER_FEED_HANDLER_H
#define VELMORA_PUBLISHER_FEED_HANDLER_H

#include "http/http_server.h"
#include "http/request_target.h"
#include "publishing/feed_cache.h"

// 400 without one app field, 404 for no such application, 500 for a feed
// the cache refused; else 200 with the feed.
HttpReply answer_feed(const FeedCache &feeds, const RequestTarget &target);

#endif  // VELMORA_PUBLISHER_FEED_HANDLER_H
