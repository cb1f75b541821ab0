// options set.
#include "changes/audit_change.h"
#include "changes/feed_draft.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/publisher_options.h"
#include "publishing/text_rules.h"

namespace {

int set_options(VerbContext &c) {
    Transaction transaction(c.database);
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    const bool draft = c.arguments.flag("draft");
    FeedSnapshot state =
        draft ? open_draft(c.database, *application) : served_snapshot(c.database, application->name);
    StoredOptions &options = state.options;
    StoredOptions changed;
    for (size_t i = 1; i < c.arguments.words.size(); i++) {
        const std::string &word = c.arguments.words[i];
        const size_t equals = word.find('=');
        const PublisherOption *option =
            equals == std::string::npos ? nullptr : publisher_option(word.substr(0, equals));
        if (!option)
            return say_error(c.err, kExitUsage,
                             "\"" + word +
                                 "\" is not key=value with a key of: update, "
                                 "gethints, url, backupurl, cgi, attempts, usedefaults, "
                                 "random, referrer");
        std::string stored;
        if (std::string reason = option_value_refusal(*option, word.substr(equals + 1), stored); !reason.empty())
            return say_error(c.err, kExitRefused, reason);
        std::string bytes;
        if (std::string reason = value_refusal(option->key, stored, application->code_page, bytes); !reason.empty())
            return say_error(c.err, kExitRefused, reason);
        changed[option->key] = stored;
    }
    // Only the keys given: an unset one as the default it was served with.
    AuditFields before, after;
    for (const auto &[key, value] : changed) {
        const auto stored = options.find(key);
        const std::string served = publisher_option(key)->default_value;
        before.push_back({key, stored != options.end() ? stored->second
                               : served.empty()        ? "(default)"
                                                       : served + " (default)"});
        after.push_back({key, value});
    }
    for (const auto &[key, value] : changed) options[key] = value;
    if (served_options(options).at("url").empty())
        return say_error(c.err, kExitRefused, "url must be set: the library refuses an options block without one");
    if (draft) {
        // Judged when the draft is published.
        save_draft(c.database, *application, state, system_user_name(), c.now);
        audit_change(c, "options set (draft)", application->name, audit_text(before), audit_text(after));
    } else {
        if (const int status = judge_feed(c, *application, options, state.hints, true)) return status;
        for (const auto &[key, value] : changed) c.database.set_option(application->name, key, value);
        c.database.note_change(application->name, c.now);
        audit_change(c, "options set", application->name, audit_text(before), audit_text(after));
    }
    transaction.commit();
    fprintf(c.out, "options of \"%s\" as %s:\n", application->name.c_str(), draft ? "the draft has them" : "served");
    for (const auto &[key, value] : served_options(options))
        fprintf(c.out, "  %s=%s%s\n", key.c_str(), value.c_str(), options.count(key) ? "" : "  (default)");
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &option_verbs() {
    static const std::vector<Verb> verbs = {
        {"options", "set", "APP key=value... [--force] [--draft]", {}, {"force", "draft"}, 2, 1000000, set_options},
    };
    return verbs;
}
