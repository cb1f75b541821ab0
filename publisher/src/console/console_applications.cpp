// The applications and what each is served: the list with its counts,
// adding one, an application's schedule, and a hint previewed as a host
// would show it.
#include "changes/application_changes.h"
#include "console/console_answers.h"
#include "console/console_pages.h"
#include "console/hint_preview.h"
#include "console/html.h"
#include "publishing/code_page.h"
#include "publishing/event_statistics.h"
#include "publishing/host_holdings.h"

namespace {

// The list's counts are those of the statistics page of this many days.
constexpr int kListedDays = 7;

}  // namespace

HttpAnswer Console::applications(const ConsoleCall &call) {
    std::vector<ApplicationRow> rows;
    for (const Application &application : database_->applications()) {
        ApplicationRow row{application};
        row.live_hints = static_cast<int64_t>(holdings_of(*database_, application.name, call.now).live_hints());
        const StatsRange days = stats_range(kListedDays, call.now);
        // Totals alone, which count every id whether the feed served it or not.
        const StatsSeries series = stats_series(stats_counts(*database_, application.name, days), days, {});
        row.downloads = series.all_days.downloads();
        row.clicks = series.all_days.all_clicks();
        rows.push_back(row);
    }
    return page_answer(200, applications_page(call.frame("Applications"), rows, ""));
}

HttpAnswer Console::application_add(const ConsoleCall &call) {
    const FormFields &form = call.form;
    const std::string name = form.count("name") ? form.at("name") : "";
    const std::string code_page = form.count("codepage") ? form.at("codepage") : kDefaultCodePage;
    Transaction transaction(*database_);
    const Refusable<> added = add_application(*database_, call.session.user_name, call.now, name, code_page);
    if (!added) return page_answer(400, message_page(call.frame("Not added"), added.refusal().text));
    transaction.commit();
    return redirect(path_with_query("/app", {{"name", name}}));
}

HttpAnswer Console::schedule(const ConsoleCall &call) {
    const std::optional<Application> application = named_application(call);
    if (!application) return not_found(call, "No such application.");
    ScheduleView view{served_snapshot(*database_, application->name),
                      holdings_of(*database_, application->name, call.now), std::nullopt,
                      database_->feed_versions(application->name, 10), call.query("edit")};
    if (std::optional<StoredDraft> stored = database_->draft(application->name)) {
        FeedSnapshot snapshot = open_draft(*database_, *application);
        std::vector<std::string> differences = draft_differences(view.served, snapshot);
        view.draft = DraftView{*stored, std::move(snapshot), std::move(differences),
                               judge_draft(*database_, *application, call.now)};
    }
    return page_answer(200, schedule_page(call.frame(application->name), *application, view, call.now));
}

HttpAnswer Console::hint_preview(const ConsoleCall &call) {
    const std::optional<Application> application = named_application(call);
    if (!application) return not_found(call, "No such application.");
    const StoredHint candidate = hint_from_form(call.form);
    const HintPreview preview = preview_hint(*database_, *application, candidate, call.now);
    if (call.query("fragment") == "1") return page_answer(200, preview_fragment(candidate, preview));
    return page_answer(200, preview_page(call.frame("Preview of a hint for " + application->name), *application,
                                         candidate, preview));
}
