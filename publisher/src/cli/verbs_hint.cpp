// hint add, update, end, remove, list.
#include "changes/audit_change.h"
#include "changes/feed_draft.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "feed/feed_values.h"
#include "publishing/feed_timing.h"
#include "publishing/publisher_options.h"
#include "publishing/text_rules.h"

namespace {

// The fields given as options, judged by the text rules, into hint. A
// draft takes any date text: publishing judges it.
std::string take_fields(const Arguments &arguments, const Application &application, StoredHint &hint) {
    const struct {
        const char *name;
        std::string StoredHint::*field;
    } texts[] = {{"line1", &StoredHint::line1}, {"line2", &StoredHint::line2}, {"url", &StoredHint::url}};
    for (const auto &text : texts) {
        const std::string *given = arguments.value(text.name);
        if (!given) continue;
        std::string bytes;
        if (std::string reason = value_refusal(text.name, *given, application.code_page, bytes); !reason.empty())
            return reason;
        hint.*text.field = *given;
    }
    if (std::string reason = line1_refusal(hint.line1); !reason.empty()) return reason;
    const struct {
        const char *name;
        DateVariant variant;
        std::string StoredHint::*field;
    } dates[] = {{"start", DateVariant::Start, &StoredHint::start}, {"end", DateVariant::End, &StoredHint::end}};
    for (const auto &date : dates) {
        const std::string *given = arguments.value(date.name);
        if (!given) continue;
        if (arguments.flag("draft")) {
            std::string bytes;
            if (std::string reason = value_refusal(date.name, *given, application.code_page, bytes); !reason.empty())
                return reason;
            hint.*date.field = *given;
        } else if (std::string reason = date_refusal(date.name, *given, date.variant, hint.*date.field);
                   !reason.empty()) {
            return reason;
        }
    }
    return "";
}

struct HintChange {
    std::optional<Application> application;
    bool draft = false;  // --draft: the change goes to the draft, not to the served feed
    StoredOptions options;
    std::vector<StoredHint> hints;
    StoredHint *hint = nullptr;  // the one of --id, when stored
};

// A change to the draft: its whole state saved, and audited as of the draft.
void save_to_draft(VerbContext &c, const HintChange &change, const std::string &what, const std::string &before,
                   const std::string &after) {
    save_draft(c.database, *change.application, {change.options, change.hints}, system_user_name(), c.now);
    audit_change(c, what + " (draft)", change.application->name, before, after);
}

// Whether the feed with the change may be saved: a draft is judged when it
// is published, not before, since it may hold any date text.
int judge(VerbContext &c, const HintChange &change, bool forceable) {
    if (!change.draft) return judge_feed(c, *change.application, change.options, change.hints, forceable);
    return kExitDone;
}

const std::string &id_of(VerbContext &c) { return c.arguments.values.at("id"); }

// The application, its state and the hint of --id (which must be stored
// unless adding); false once refused.
bool load(VerbContext &c, HintChange &change, bool adding = false) {
    change.application = named_application(c);
    if (!change.application) return false;
    change.draft = c.arguments.flag("draft");
    if (change.draft) {
        FeedSnapshot draft = open_draft(c.database, *change.application);
        change.options = std::move(draft.options);
        change.hints = std::move(draft.hints);
    } else {
        change.options = c.database.options(change.application->name);
        change.hints = c.database.hints(change.application->name);
    }
    const std::string &id = c.arguments.values.at("id");
    for (StoredHint &hint : change.hints)
        if (hint.id == id) change.hint = &hint;
    if (adding && change.hint)
        say_error(c.err, kExitRefused, "hint \"" + id + "\" exists already (hint update changes it)");
    if (!adding && !change.hint)
        say_error(c.err, kExitRefused, "no hint \"" + id + "\" in \"" + change.application->name + "\"");
    return adding != (change.hint != nullptr);
}

int add_hint(VerbContext &c) {
    Transaction transaction(c.database);
    HintChange change;
    if (!load(c, change, true)) return kExitRefused;
    StoredHint hint;
    hint.id = id_of(c);
    std::string reason = hint_id_refusal(change.application->name, hint.id, change.application->code_page);
    if (reason.empty()) reason = take_fields(c.arguments, *change.application, hint);
    if (!reason.empty()) return say_error(c.err, kExitRefused, reason);
    change.hints.push_back(hint);
    if (const int status = judge(c, change, true)) return status;
    if (change.draft) {
        save_to_draft(c, change, "hint add", "", hint_audit_text(hint));
    } else {
        c.database.add_hint(change.application->name, hint);
        c.database.note_change(change.application->name, c.now);
        audit_change(c, "hint add", change.application->name, "", hint_audit_text(hint));
    }
    transaction.commit();
    fprintf(c.out, "added hint \"%s\" to %s\"%s\"\n", hint.id.c_str(), change.draft ? "the draft of " : "",
            change.application->name.c_str());
    return kExitDone;
}

int update_hint(VerbContext &c) {
    Transaction transaction(c.database);
    HintChange change;
    if (!load(c, change)) return kExitRefused;
    if (change.hint->ended_at)
        return say_error(c.err, kExitRefused,
                         "hint \"" + id_of(c) + "\" is ended: it is served only to take it off hosts");
    const std::string before = hint_audit_text(*change.hint);
    if (std::string reason = take_fields(c.arguments, *change.application, *change.hint); !reason.empty())
        return say_error(c.err, kExitRefused, reason);
    if (const int status = judge(c, change, true)) return status;
    if (change.draft) {
        save_to_draft(c, change, "hint update", before, hint_audit_text(*change.hint));
    } else {
        c.database.update_hint(change.application->name, *change.hint);
        c.database.note_change(change.application->name, c.now);
        audit_change(c, "hint update", change.application->name, before, hint_audit_text(*change.hint));
    }
    transaction.commit();
    fprintf(c.out, "updated hint \"%s\" of %s\"%s\"\n", id_of(c).c_str(), change.draft ? "the draft of " : "",
            change.application->name.c_str());
    return kExitDone;
}

int end_hint(VerbContext &c) {
    Transaction transaction(c.database);
    HintChange change;
    if (!load(c, change)) return kExitRefused;
    if (change.hint->ended_at)
        return say_error(c.err, kExitRefused,
                         "hint \"" + id_of(c) + "\" was ended at " + utc_time_text(*change.hint->ended_at));
    const std::string before = hint_audit_text(*change.hint);
    change.hint->ended_at = c.now;
    // Taking a hint off hosts is never held back by other warnings.
    if (const int status = judge(c, change, false)) return status;
    if (change.draft) {
        save_to_draft(c, change, "hint end", before, hint_audit_text(*change.hint));
        transaction.commit();
        fprintf(c.out, "ended hint \"%s\" in the draft of \"%s\": publishing serves it as ended\n",
                id_of(c).c_str(), change.application->name.c_str());
        return kExitDone;
    }
    c.database.update_hint(change.application->name, *change.hint);
    c.database.note_change(change.application->name, c.now);
    audit_change(c, "hint end", change.application->name, before, hint_audit_text(*change.hint));
    transaction.commit();
    const int64_t until = c.now + ended_hint_serving_seconds(served_gethints(change.options));
    fprintf(c.out,
            "ended hint \"%s\": until %s the feed serves it with the end date %s, after today in every "
            "time zone, so each host that fetches it replaces its stored copy and drops it the day after; "
            "hint remove takes it out of the database from then on\n",
            id_of(c).c_str(), utc_time_text(until).c_str(), feed_date_text(ended_hint_end_date(c.now)).c_str());
    return kExitDone;
}

int remove_hint(VerbContext &c) {
    Transaction transaction(c.database);
    HintChange change;
    if (!load(c, change)) return kExitRefused;
    if (change.draft) {
        // Publishing serves a hint left out as ended while hosts may hold it.
        const std::string before = hint_audit_text(*change.hint);
        const std::string id = id_of(c);
        std::erase_if(change.hints, [&id](const StoredHint &hint) { return hint.id == id; });
        save_to_draft(c, change, "hint remove", before, "");
        transaction.commit();
        fprintf(c.out, "removed hint \"%s\" from the draft of \"%s\"\n", id.c_str(),
                change.application->name.c_str());
        return kExitDone;
    }
    if (std::string reason = hosts_may_hold(*change.hint, served_gethints(change.options), c.now); !reason.empty())
        return say_error(c.err, kExitRefused, reason);
    c.database.remove_hint(change.application->name, id_of(c));
    c.database.note_change(change.application->name, c.now);
    audit_change(c, "hint remove", change.application->name, hint_audit_text(*change.hint), "");
    transaction.commit();
    fprintf(c.out, "removed hint \"%s\" of \"%s\": no host keeps it any more\n", id_of(c).c_str(),
            change.application->name.c_str());
    return kExitDone;
}

std::string status_of(const StoredHint &hint, uint32_t gethints, int64_t now) {
    if (!hint_served(hint, gethints, now)) return hint.ended_at ? "ended, no longer served" : "past its end date";
    if (hint.ended_at)
        return "ended, served until " + utc_time_text(*hint.ended_at + ended_hint_serving_seconds(gethints));
    return "served";
}

int list_hints(VerbContext &c) {
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    const FeedSnapshot shown = c.arguments.flag("draft") ? open_draft(c.database, *application)
                                                         : served_snapshot(c.database, application->name);
    const uint32_t gethints = served_gethints(shown.options);
    for (const StoredHint &hint : shown.hints)
        fprintf(c.out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", hint.id.c_str(), status_of(hint, gethints, c.now).c_str(),
                hint.start.c_str(), hint.end.c_str(), hint.line1.c_str(), hint.line2.c_str(), hint.url.c_str());
    return kExitDone;
}

const std::vector<std::string> kFieldOptions = {"id", "line1", "line2", "url", "start", "end"};

}  // namespace

const std::vector<Verb> &hint_verbs() {
    static const std::vector<Verb> verbs = {
        {"hint",
         "add",
         "APP --id ID --line1 TEXT [--line2 TEXT] --url URL [--start DATE] [--end DATE] [--force] [--draft]",
         kFieldOptions,
         {"force", "draft"},
         1,
         1,
         add_hint,
         {"id", "line1", "url"}},
        {"hint",
         "update",
         "APP --id ID [--line1 TEXT] [--line2 TEXT] [--url URL] [--start DATE] [--end DATE] [--force] [--draft]",
         kFieldOptions,
         {"force", "draft"},
         1,
         1,
         update_hint,
         {"id"}},
        {"hint", "end", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, end_hint, {"id"}},
        {"hint", "remove", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, remove_hint, {"id"}},
        {"hint", "list", "APP [--draft]", {}, {"draft"}, 1, 1, list_hints},
    };
    return verbs;
}
