// What the console keeps a record of: an application's reports as
// statistics and as CSV, and the audit list of every change.
#include "changes/feed_hint_ids.h"
#include "console/console_answers.h"
#include "console/console_pages.h"
#include "console/stats_page.h"
#include "publishing/event_statistics.h"

namespace {

// The days the query asks for, and the counts of them.
struct AskedCounts {
    int days;
    StatsRange range;
    std::vector<EventCount> counts;
};

AskedCounts asked_counts(Database &database, const ConsoleCall &call, const Application &application) {
    const int days = stats_days(call.query("days"));
    const StatsRange range = stats_range(days, call.now);
    return {days, range, stats_counts(database, application.name, range)};
}

}  // namespace

HttpAnswer Console::statistics(const ConsoleCall &call) {
    const std::optional<Application> application = named_application(call);
    if (!application) return not_found(call, "No such application.");
    const AskedCounts asked = asked_counts(*database_, call, *application);
    return page_answer(200, stats_page(call.frame("Statistics of " + application->name), *application, asked.counts,
                                       feed_hint_ids(*database_, application->name), asked.days, call.now));
}

HttpAnswer Console::statistics_csv(const ConsoleCall &call) {
    const std::optional<Application> application = named_application(call);
    if (!application) return not_found(call, "No such application.");
    const AskedCounts asked = asked_counts(*database_, call, *application);
    HttpAnswer csv = page_answer(200, stats_csv(asked.counts, asked.range));
    csv.headers[0] = {"Content-Type", "text/csv; charset=utf-8"};
    csv.headers.emplace_back("Content-Disposition", "attachment; filename=\"stats.csv\"");
    return csv;
}

HttpAnswer Console::audit_list(const ConsoleCall &call) {
    return page_answer(200, audit_page(call.frame("Audit list"), database_->audit_entries(200, std::nullopt)));
}
