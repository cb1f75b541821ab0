// The console's forms that change an application's draft, publish it or
// restore a published version into it: what the verbs' --draft, publish
// and restore do, audited as the console's user.
#include <set>

#include "changes/audit_change.h"
#include "changes/feed_draft.h"
#include "console/console_answers.h"
#include "console/html.h"
#include "publishing/publisher_options.h"
#include "publishing/text_rules.h"

namespace {

std::string options_audit_text(const StoredOptions &options) {
    AuditFields fields(options.begin(), options.end());
    return audit_text(fields);
}

}  // namespace

std::optional<HttpAnswer> Console::draft_change(const Signed &who, const std::string &path,
                                                const HttpRequest &request, const FormFields &form, int64_t now) {
    static const std::set<std::string> kPaths = {"/draft/hint", "/draft/remove",  "/draft/options",
                                                 "/publish",    "/draft/discard", "/restore"};
    if (!kPaths.count(path)) return std::nullopt;
    Transaction transaction(*database_);
    const std::optional<Application> application = database_->application(query_field(request.target, "name"));
    if (!application) return page_answer(404, message_page(who.frame("Not found"), "No such application."));
    const std::string &user = who.session.user_name;
    const std::string back = "/app?name=" + percent_encoded(application->name);
    const auto refused = [&who](const std::string &reason) {
        return page_answer(400, message_page(who.frame("Not saved"), reason));
    };
    const auto done = [&](const std::string &what, const std::string &before, const std::string &after) {
        audit_change(*database_, user, now, what, application->name, before, after);
        transaction.commit();
        return redirect(back + (what == "publish" ? "" : "#draft"));
    };

    if (path == "/publish") {
        const PublishOutcome outcome = publish_draft(*database_, *application, user, now, form.count("force") != 0);
        if (!outcome.refusal.empty()) {
            std::string reason = outcome.refusal;
            for (const FeedCheckLine &warning : outcome.warnings)
                reason += "; warning, line " + std::to_string(warning.line) + ": " + warning.text;
            return page_answer(400, message_page(who.frame("Not published"), reason));
        }
        transaction.commit();  // publish_draft wrote its own audit entry
        return redirect(back);
    }
    if (path == "/draft/discard") {
        if (!database_->draft(application->name)) return refused("\"" + application->name + "\" has no draft");
        database_->remove_draft(application->name);
        return done("draft discard", "", "");
    }
    if (path == "/restore") {
        const std::string wanted = query_field(request.target, "version");
        for (const FeedVersion &version : database_->feed_versions(application->name, 1000000)) {
            if (std::to_string(version.version) != wanted) continue;
            const std::optional<FeedSnapshot> snapshot = read_snapshot(version.content);
            if (!snapshot) return refused("version " + wanted + " cannot be read");
            database_->remove_draft(application->name);
            save_draft(*database_, *application, *snapshot, user, now);
            return done("restore", "", audit_text({{"version", wanted}}));
        }
        return refused("\"" + application->name + "\" has no version " + wanted);
    }

    FeedSnapshot draft = open_draft(*database_, *application);
    if (path == "/draft/hint") {
        const StoredHint hint = hint_from_form(form);
        if (std::string reason = draft_hint_refusal(*application, hint); !reason.empty()) return refused(reason);
        for (StoredHint &kept : draft.hints) {
            if (kept.id != hint.id) continue;
            if (kept.ended_at)
                return refused("hint \"" + hint.id + "\" is ended: it is served only to take it off hosts");
            const std::string before = hint_audit_text(kept);
            kept = hint;
            save_draft(*database_, *application, draft, user, now);
            return done("hint update (draft)", before, hint_audit_text(hint));
        }
        draft.hints.push_back(hint);
        save_draft(*database_, *application, draft, user, now);
        return done("hint add (draft)", "", hint_audit_text(hint));
    }
    if (path == "/draft/remove") {
        const std::string id = query_field(request.target, "id");
        for (auto kept = draft.hints.begin(); kept != draft.hints.end(); ++kept) {
            if (kept->id != id) continue;
            const std::string before = hint_audit_text(*kept);
            draft.hints.erase(kept);
            save_draft(*database_, *application, draft, user, now);
            return done("hint remove (draft)", before, "");
        }
        return refused("the draft has no hint \"" + id + "\"");
    }
    // /draft/options: every key of the form; an empty one is the default.
    const std::string before = options_audit_text(draft.options);
    for (size_t i = 0; i < kPublisherOptionCount; i++) {
        const PublisherOption &option = kPublisherOptions[i];
        const auto given = form.find(option.key);
        if (given == form.end()) continue;
        if (given->second.empty()) {
            draft.options.erase(option.key);
            continue;
        }
        std::string stored, bytes;
        if (std::string reason = option_value_refusal(option, given->second, stored); !reason.empty())
            return refused(reason);
        if (std::string reason = value_refusal(option.key, stored, application->code_page, bytes); !reason.empty())
            return refused(reason);
        draft.options[option.key] = stored;
    }
    if (!draft.options.empty() && served_options(draft.options).at("url").empty())
        return refused("url must be set: the library refuses an options block without one");
    save_draft(*database_, *application, draft, user, now);
    return done("options set (draft)", before, options_audit_text(draft.options));
}
