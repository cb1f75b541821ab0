// End now, from a served hint's row: what the verb hint end does, on the
// served feed at once. It cannot be undone, so the button first opens a
// page that says what it does, whose own form ends the hint.
#include "changes/hint_changes.h"
#include "console/console_answers.h"
#include "console/console_pages.h"
#include "console/html.h"

HttpAnswer Console::hint_end(const ConsoleCall &call) {
    const std::optional<Application> application = named_application(call);
    if (!application) return not_found(call, "No such application.");
    const std::string id = call.query("id");
    if (call.form.count("confirm") == 0) {
        // A hint that cannot be ended is left to end_hint to refuse, below.
        for (const StoredHint &hint : database_->hints(application->name))
            if (hint.id == id && !hint.ended)
                return page_answer(200, end_hint_page(call.frame("End hint " + id + " now?"), *application, hint,
                                                      holdings_if_ended(*database_, *application, id, call.now),
                                                      database_->draft(application->name).has_value()));
    }
    Transaction transaction(*database_);
    const Refusable<HintChanged> ended =
        end_hint(*database_, *application, call.session.user_name, call.now, id, false);
    if (!ended)
        return page_answer(400, message_page(call.frame("Not ended"), ended.refusal().text, *application, "#served",
                                             "Back to the served hints"));
    transaction.commit();
    return redirect(path_with_query("/app", {{"name", application->name}}) + "#served");
}
