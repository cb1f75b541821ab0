// A host's "/report?id=&app=&action=": limited by client (behind a trusted
// proxy, the one it names), read into an event and answered once the event
// is committed. The trusted proxy's X-Request-Id, when it has the form of a
// report's id, is the event's.
#ifndef VELMORA_PUBLISHER_REPORT_HANDLER_H
#define VELMORA_PUBLISHER_REPORT_HANDLER_H

#include <functional>
#include <string>

#include "database/event_writer.h"
#include "http/http_server.h"
#include "http/rate_limit.h"
#include "http/request_target.h"
#include "publishing/feed_cache.h"

// What the reports share across the server's threads; it outlives the
// server, whose suspended answers use it.
struct ReportIntake {
    FeedCache &feeds;  // the applications a report may name
    EventWriter &writer;
    RateLimit &limit;
    std::string trusted_proxy;  // whose X-Forwarded-For names the client whose rate counts; empty for none
    std::function<void(const std::string &problem)> say_problem;  // safe from any thread
};

// 429 with Retry-After over the client's rate, 400 for a report that does
// not read; else 200 once kept, in the database or (while it is away or
// busy) in the spool, 503 with Retry-After when the spool is full or
// failing, 500 when the database refuses it, 503 once the writer is
// stopping.
HttpReply answer_report(ReportIntake &intake, const HttpRequest &request, const RequestTarget &target);

#endif  // VELMORA_PUBLISHER_REPORT_HANDLER_H
