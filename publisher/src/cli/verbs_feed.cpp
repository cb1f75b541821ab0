// feed show, and the judgement of the feed that every change leads to.
#include "changes/change_judgement.h"
#include "cli/command_line.h"
#include "publishing/feed_publication.h"

int judge_feed(VerbContext &c, const Application &application, const StoredOptions &options,
               const std::vector<StoredHint> &hints, bool forceable) {
    const Changed<std::vector<FeedCheckLine>> judged =
        judge_change(application, options, hints, c.now, forceable, c.arguments.flag("force"));
    if (!judged) return refused(c, judged.refusal());
    print_warnings(*judged, c.err);
    return kExitDone;
}

namespace {

// The body on out, byte for byte; the warnings on err.
int show_feed(VerbContext &c) {
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    const Publication publication =
        publish(*application, c.database.options(application->name), c.database.hints(application->name), c.now);
    if (!publication.refusal.empty()) return say_error(c.err, kExitRefused, publication.refusal);
    fwrite(publication.text.data(), 1, publication.text.size(), c.out);
    fflush(c.out);
    print_warnings(publication.warnings, c.err);
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &feed_verbs() {
    static const std::vector<Verb> verbs = {
        {"feed", "show", "APP", {}, {}, 1, 1, show_feed},
    };
    return verbs;
}
