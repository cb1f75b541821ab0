#include "http/report_handler.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "database/backoff.h"
#include "database/report_id.h"
#include "http/client_address.h"
#include "http/report_request.h"

namespace {

HttpAnswer answer_of(ReportIntake &intake, EventWriter::Outcome outcome, const std::string &error) {
    switch (outcome) {
    case EventWriter::Outcome::Committed:
    case EventWriter::Outcome::Spooled: return {200, {}, ""};
    case EventWriter::Outcome::Postponed: return {503, {{"Retry-After", retry_after_seconds()}}, ""};
    case EventWriter::Outcome::Failed: break;
    }
    intake.say_problem(error);
    return {500, {}, ""};
}

}  // namespace

HttpReply answer_report(ReportIntake &intake, const HttpRequest &request, const RequestTarget &target) {
    int64_t retry_after = 0;
    if (!intake.limit.take(client_address(request, intake.trusted_proxy), steady_seconds(), retry_after))
        return {{429, {{"Retry-After", std::to_string(retry_after)}}, ""}, {}};
    Event event;
    const auto application_of = [&intake](const std::string &bytes) -> std::optional<Application> {
        const std::shared_ptr<const ServedFeed> feed = intake.feeds.find(bytes);
        if (!feed) return std::nullopt;
        return feed->application;
    };
    if (!read_report(target, application_of, static_cast<int64_t>(time(nullptr)), event)) return status_only(400);
    // A proxy that passes a request on to another serve, when the first
    // failed to answer, may have had it stored there already: its id for
    // the request keeps the report once.
    if (from_trusted_proxy(request, intake.trusted_proxy))
        if (const std::string *id = request.header("X-Request-Id"); id && is_report_id(*id)) event.report_id = *id;
    // A writer with nothing to do keeps it here and now; else it is
    // answered once kept, in the database or the spool, the commit shared
    // with the reports that come meanwhile.
    std::string error;
    if (const std::optional<EventWriter::Outcome> outcome = intake.writer.keep_now(event, error))
        return {answer_of(intake, *outcome, error), {}};
    HttpReply reply;
    reply.later = [&intake, event](HttpFinish finish) {
        auto shared_finish = std::make_shared<HttpFinish>(std::move(finish));
        const auto done = [&intake, shared_finish](EventWriter::Outcome outcome, const std::string &error) {
            (*shared_finish)(answer_of(intake, outcome, error));
        };
        if (!intake.writer.submit(event, done)) (*shared_finish)({503, {}, ""});
    };
    return reply;
}
