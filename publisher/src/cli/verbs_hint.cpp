// hint add, update, end, remove, list.
#include "changes/feed_draft.h"
#include "changes/hint_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "feed/feed_values.h"
#include "publishing/feed_publication.h"
#include "publishing/host_holdings.h"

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
    for (const std::string &warning : changed->date_warnings) fprintf(verb.err, "warning: %s\n", warning.c_str());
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
    const HostHoldings holdings = holdings_of(verb.database, application->name, verb.now);
    const std::optional<FeedEntry> served = holdings.entry(id_of(verb));
    if (!served) {
        fprintf(verb.out, "ended hint \"%s\": no host holds it; hint remove takes it out of the database\n",
                id_of(verb).c_str());
        return kExitDone;
    }
    fprintf(verb.out,
            "ended hint \"%s\": the feed serves it as ended, with the end date %s, so that each host that "
            "fetches it replaces its stored copy and drops it by then; %s, and hint remove takes it out of "
            "the database from then on\n",
            id_of(verb).c_str(), served->hint.end.c_str(), holds_until_text(holdings, id_of(verb)).c_str());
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

// How the feed carries the hint at now, by what hosts may hold.
std::string status_of(const StoredHint &hint, const HostHoldings &holdings) {
    const std::optional<FeedEntry> served = holdings.entry(hint.id);
    if (!served) return hint.ended ? "ended, no longer served" : "past its end date";
    if (!served->ended_copy) return "served";
    return std::string(hint.ended ? "ended, served until " : "ending, served as ended until ") +
           utc_time_text(ended_copy_served_until(*holdings.find(hint.id)));
}

// The draft's, as publishing would serve it from now on.
int list_hints(VerbContext &verb) {
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const bool draft = verb.arguments.flag("draft") && verb.database.draft(application->name);
    const FeedSnapshot shown =
        draft ? open_draft(verb.database, *application) : served_snapshot(verb.database, application->name);
    const HostHoldings holdings = draft ? judge_draft(verb.database, *application, verb.now).holdings
                                        : holdings_of(verb.database, application->name, verb.now);
    for (const StoredHint &hint : shown.hints)
        fprintf(verb.out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", hint.id.c_str(), status_of(hint, holdings).c_str(),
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
