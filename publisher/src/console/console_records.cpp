// What the console keeps a record of: an application's reports as
// statistics and as CSV, and the audit list of every change.
#include <algorithm>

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

constexpr int64_t kAuditPageSize = 50;
constexpr int64_t kLastAuditPage = 1000000;

// The page a query's "page" field asks for: 1 to kLastAuditPage, else 1.
int64_t audit_page_number(const std::string &given) {
    if (given.empty() || given.size() > 7 || given.find_first_not_of("0123456789") != std::string::npos) return 1;
    return std::clamp<int64_t>(std::stoll(given), 1, kLastAuditPage);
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

// The audit list a page at a time, of one application (?name=) or of all;
// a name is not looked up, as one since removed keeps its entries.
HttpAnswer Console::audit_list(const ConsoleCall &call) {
    AuditView view;
    view.application = call.query("name");
    view.page = audit_page_number(call.query("page"));
    for (const Application &application : database_->applications()) view.applications.push_back(application.name);
    const std::optional<std::string> of =
        view.application.empty() ? std::nullopt : std::optional<std::string>(view.application);
    // One more than a page says whether older entries follow.
    view.entries = database_->audit_entries(kAuditPageSize + 1, of, (view.page - 1) * kAuditPageSize);
    view.older = static_cast<int64_t>(view.entries.size()) > kAuditPageSize;
    if (view.older) view.entries.pop_back();
    return page_answer(200, audit_page(call.frame("Audit list"), view));
}
