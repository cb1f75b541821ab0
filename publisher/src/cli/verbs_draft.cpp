// publish, diff, restore, draft discard: the draft of an application's
// feed, made by the verbs' --draft and the console.
#include "changes/draft_changes.h"
#include "changes/feed_draft.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/feed_publication.h"
#include "publishing/feed_timing.h"

namespace {

int publish(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const Refusable<Published> published =
        publish_draft(verb.database, *application, system_user_name(), verb.now, verb.arguments.flag("force"));
    if (!published) return refused(verb, published.refusal());
    transaction.commit();
    print_warnings(published->warnings, verb.err);
    fprintf(verb.out, "published the draft of \"%s\" as version %lld\n", application->name.c_str(),
            static_cast<long long>(published->version));
    for (const std::string &id : published->ended)
        fprintf(verb.out, "hint \"%s\" was left out: it is served as ended while hosts may hold it\n", id.c_str());
    return kExitDone;
}

int diff(VerbContext &verb) {
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    if (!verb.database.draft(application->name)) {
        fprintf(verb.out, "\"%s\" has no draft: nothing would change\n", application->name.c_str());
        return kExitDone;
    }
    const std::vector<std::string> lines =
        draft_differences(served_snapshot(verb.database, application->name), open_draft(verb.database, *application));
    if (lines.empty()) fprintf(verb.out, "the draft is the same as the served feed\n");
    for (const std::string &line : lines) fprintf(verb.out, "%s\n", line.c_str());
    return kExitDone;
}

// Without --version, the versions there are; with it, that version
// becomes the draft, to publish.
int restore(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const std::vector<FeedVersion> versions = verb.database.feed_versions(application->name, 1000000);
    const std::string *wanted = verb.arguments.value("version");
    if (!wanted) {
        if (versions.empty())
            fprintf(verb.out, "\"%s\" has no version yet: every change to what it serves keeps one\n",
                    application->name.c_str());
        for (const FeedVersion &version : versions)
            fprintf(verb.out, "%lld\t%s\t%s\n", static_cast<long long>(version.version),
                    utc_time_text(version.published_at).c_str(), version.published_by.c_str());
        return kExitDone;
    }
    const Refusable<Restored> restored =
        restore_version(verb.database, *application, system_user_name(), verb.now, *wanted);
    if (!restored) return refused(verb, restored.refusal());
    transaction.commit();
    fprintf(verb.out, "the draft of \"%s\" is now version %s; publish serves it\n", application->name.c_str(),
            wanted->c_str());
    for (const std::string &id : restored->kept_ended)
        fprintf(verb.out, "hint \"%s\" stays ended: a restore brings back no hint taken off hosts\n", id.c_str());
    for (const std::string &id : restored->left_out)
        fprintf(verb.out, "hint \"%s\" stays out: it was taken off hosts and removed since; hint add adds it anew\n",
                id.c_str());
    return kExitDone;
}

int discard(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const Refusable<> discarded = discard_draft(verb.database, *application, system_user_name(), verb.now);
    if (!discarded) return refused(verb, discarded.refusal());
    transaction.commit();
    fprintf(verb.out, "discarded the draft of \"%s\"\n", application->name.c_str());
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &draft_verbs() {
    static const std::vector<Verb> verbs = {
        {"publish", "", "APP [--force]", {}, {"force"}, 1, 1, publish},
        {"diff", "", "APP", {}, {}, 1, 1, diff},
        {"restore", "", "APP [--version N]", {"version"}, {}, 1, 1, restore},
        {"draft", "discard", "APP", {}, {}, 1, 1, discard},
    };
    return verbs;
}
