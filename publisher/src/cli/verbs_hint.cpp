// hint add, update, end, remove, list.
#include "changes/feed_draft.h"
#include "changes/hint_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "feed/feed_values.h"
#include "publishing/feed_publication.h"
#include "publishing/feed_timing.h"
#include "publishing/application_options.h"

namespace {

const std::string &id_of(VerbContext &verb) { return verb.arguments.values.at("id"); }

HintFields fields_of(const Arguments &arguments) {
    HintFields fields;
    for (const auto &[name, field] : {std::pair{"line1", &HintFields::line1}, {"line2", &HintFields::line2},
                                      {"url", &HintFields::url}, {"start", &HintFields::start},
                                      {"end", &HintFields::end}})
        if (const std::string *given = arguments.value(name)) fields.*field = *given;
    return fields;
}

// hint add and hint update: the change, then what it did.
int change_hint(VerbContext &verb, decltype(&add_hint) change, const char *done, const char *to) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const bool draft = verb.arguments.flag("draft");
    const Refusable<HintChanged> changed =
        change(verb.database, *application, system_user_name(), verb.now, id_of(verb), fields_of(verb.arguments), draft,
               verb.arguments.flag("force"));
    if (!changed) return refused(verb, changed.refusal());
    transaction.commit();
    print_warnings(changed->warnings, verb.err);
    fprintf(verb.out, "%s hint \"%s\" %s %s\"%s\"\n", done, id_of(verb).c_str(), to,
            draft ? "the draft of " : "", application->name.c_str());
    return kExitDone;
}

int hint_add(VerbContext &verb) { return change_hint(verb, &add_hint, "added", "to"); }
int hint_update(VerbContext &verb) { return change_hint(verb, &update_hint, "updated", "of"); }

int hint_end(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const bool draft = verb.arguments.flag("draft");
    const Refusable<HintChanged> ended =
        end_hint(verb.database, *application, system_user_name(), verb.now, id_of(verb), draft);
    if (!ended) return refused(verb, ended.refusal());
    transaction.commit();
    print_warnings(ended->warnings, verb.err);
    if (draft) {
        fprintf(verb.out, "ended hint \"%s\" in the draft of \"%s\": publishing serves it as ended\n",
                id_of(verb).c_str(), application->name.c_str());
        return kExitDone;
    }
    const int64_t until = verb.now + ended_hint_serving_seconds(served_gethints(ended->options));
    fprintf(verb.out,
            "ended hint \"%s\": until %s the feed serves it with the end date %s, after today in every "
            "time zone, so each host that fetches it replaces its stored copy and drops it the day after; "
            "hint remove takes it out of the database from then on\n",
            id_of(verb).c_str(), utc_time_text(until).c_str(), feed_date_text(ended_hint_end_date(verb.now)).c_str());
    return kExitDone;
}

int hint_remove(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const bool draft = verb.arguments.flag("draft");
    const Refusable<> removed =
        remove_hint(verb.database, *application, system_user_name(), verb.now, id_of(verb), draft);
    if (!removed) return refused(verb, removed.refusal());
    transaction.commit();
    if (draft)
        fprintf(verb.out, "removed hint \"%s\" from the draft of \"%s\"\n", id_of(verb).c_str(),
                application->name.c_str());
    else
        fprintf(verb.out, "removed hint \"%s\" of \"%s\": no host keeps it any more\n", id_of(verb).c_str(),
                application->name.c_str());
    return kExitDone;
}

std::string status_of(const StoredHint &hint, uint32_t gethints, int64_t now) {
    if (!hint_served(hint, gethints, now)) return hint.ended_at ? "ended, no longer served" : "past its end date";
    if (hint.ended_at)
        return "ended, served until " + utc_time_text(*hint.ended_at + ended_hint_serving_seconds(gethints));
    return "served";
}

int list_hints(VerbContext &verb) {
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const FeedSnapshot shown = verb.arguments.flag("draft") ? open_draft(verb.database, *application)
                                                         : served_snapshot(verb.database, application->name);
    const uint32_t gethints = served_gethints(shown.options);
    for (const StoredHint &hint : shown.hints)
        fprintf(verb.out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", hint.id.c_str(), status_of(hint, gethints, verb.now).c_str(),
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
        {"hint", "end", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, hint_end, {"id"}},
        {"hint", "remove", "APP --id ID [--draft]", {"id"}, {"draft"}, 1, 1, hint_remove, {"id"}},
        {"hint", "list", "APP [--draft]", {}, {"draft"}, 1, 1, list_hints},
    };
    return verbs;
}
