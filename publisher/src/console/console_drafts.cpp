// The console's forms that change an application's draft, publish it or
// restore a published version into it: what the verbs' --draft, publish
// and restore do, audited as the console's user.
#include <algorithm>

#include "changes/application_changes.h"
#include "changes/draft_changes.h"
#include "changes/feed_draft.h"
#include "changes/hint_changes.h"
#include "console/console_answers.h"
#include "console/html.h"
#include "publishing/application_options.h"
#include "publishing/text_rules.h"

namespace {

// A change to the draft of the application of ?name=, in the transaction
// that found it.
struct DraftChange {
    Database &database;
    Transaction &transaction;
    const Application &application;
    const ConsoleCall &call;

    const std::string &user() const { return call.session.user_name; }
    std::string back() const { return path_with_query("/app", {{"name", application.name}}); }
    HttpAnswer refused(const std::string &title, const std::string &reason) const {
        return page_answer(400, message_page(call.frame(title), reason, application, "#draft", "Back to the draft"));
    }
    // A change that audited itself: committed, or its refusal shown.
    template <class T>
    HttpAnswer answer(const Refusable<T> &changed) {
        if (!changed) return refused("Not saved", changed.refusal().text);
        transaction.commit();
        return redirect(back() + "#draft");
    }
};

template <typename Step>
HttpAnswer change_draft(Database &database, const ConsoleCall &call, Step step) {
    Transaction transaction(database);
    const std::optional<Application> application = database.application(call.query("name"));
    if (!application) return not_found(call, "No such application.");
    DraftChange change{database, transaction, *application, call};
    return step(change);
}

}  // namespace

HttpAnswer Console::draft_publish(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        const Refusable<Published> published =
            publish_draft(change.database, change.application, change.user(), call.now, call.form.count("force") != 0);
        if (!published) {
            std::string reason = published.refusal().text;
            for (const FeedCheckLine &warning : published.refusal().warnings)
                reason += "; warning, line " + std::to_string(warning.line) + ": " + warning.text;
            return change.refused("Not published", reason);
        }
        change.transaction.commit();  // publish_draft wrote its own audit entry
        return redirect(change.back());
    });
}

HttpAnswer Console::draft_discard(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        return change.answer(discard_draft(change.database, change.application, change.user(), call.now));
    });
}

HttpAnswer Console::draft_restore(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        return change.answer(
            restore_version(change.database, change.application, change.user(), call.now, call.query("version")));
    });
}

// Adds the hint of the form's id to the draft, or updates the one there:
// each field the form has replaces the hint's, the others stay.
HttpAnswer Console::draft_hint(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        const auto given_id = call.form.find("id");
        const std::string id = given_id == call.form.end() ? "" : given_id->second;
        const FeedSnapshot draft = open_draft(change.database, change.application);
        const bool kept = std::any_of(draft.hints.begin(), draft.hints.end(),
                                      [&](const StoredHint &held) { return held.id == id; });
        return change.answer((kept ? update_hint : add_hint)(change.database, change.application, change.user(),
                                                              call.now, id, hint_fields_from_form(call.form), true,
                                                              false));
    });
}

HttpAnswer Console::draft_remove(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        return change.answer(
            remove_hint(change.database, change.application, change.user(), call.now, call.query("id"), true));
    });
}

// Every key of the form; an empty one is the default.
HttpAnswer Console::draft_options(const ConsoleCall &call) {
    return change_draft(*database_, call, [&](DraftChange &change) {
        OptionChanges given;
        for (size_t i = 0; i < kApplicationOptionCount; i++) {
            const auto field = call.form.find(kApplicationOptions[i].key);
            if (field == call.form.end()) continue;
            given.push_back({field->first, field->second.empty() ? std::nullopt : std::optional(field->second)});
        }
        return change.answer(
            set_options(change.database, change.application, change.user(), call.now, given, true, false));
    });
}
