// hint add, update, end, remove, list.
#include "changes/audit_change.h"
#include "changes/feed_draft.h"
#include "changes/hint_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "feed/feed_values.h"
#include "publishing/feed_publication.h"
#include "publishing/feed_timing.h"
#include "publishing/publisher_options.h"
#include "publishing/text_rules.h"

namespace {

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

HintFields fields_of(const Arguments &arguments) {
    HintFields fields;
    for (const auto &[name, field] : {std::pair{"line1", &HintFields::line1}, {"line2", &HintFields::line2},
                                      {"url", &HintFields::url}, {"start", &HintFields::start},
                                      {"end", &HintFields::end}})
        if (const std::string *given = arguments.value(name)) fields.*field = *given;
    return fields;
}

// hint add and hint update: the change, then what it did.
int change_hint(VerbContext &c, decltype(&add_hint) change, const char *done, const char *to) {
    Transaction transaction(c.database);
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    const bool draft = c.arguments.flag("draft");
    const Changed<HintChanged> changed = change(c.database, *application, system_user_name(), c.now, id_of(c),
                                                fields_of(c.arguments), draft, c.arguments.flag("force"));
    if (!changed) return refused(c, changed.refusal());
    transaction.commit();
    print_warnings(changed->warnings, c.err);
    fprintf(c.out, "%s hint \"%s\" %s %s\"%s\"\n", done, id_of(c).c_str(), to,
            draft ? "the draft of " : "", application->name.c_str());
    return kExitDone;
}

int hint_add(VerbContext &c) { return change_hint(c, &add_hint, "added", "to"); }
int hint_update(VerbContext &c) { return change_hint(c, &update_hint, "updated", "of"); }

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
         hint_add,
         {"id", "line1", "url"}},
        {"hint",
         "update",
         "APP --id ID [--line1 TEXT] [--line2 TEXT] [--url URL] [--start DATE] [--end DATE] [--force] [--draft]",
         kFieldOptions,
         {"force", "draft"},
         1,
         1,
         hint_update,
         {"id"}},
        {"hint", "end", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, end_hint, {"id"}},
        {"hint", "remove", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, remove_hint, {"id"}},
        {"hint", "list", "APP [--draft]", {}, {"draft"}, 1, 1, list_hints},
    };
    return verbs;
}
