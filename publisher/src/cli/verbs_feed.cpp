// feed show, and the judgement of the feed that every change leads to.
#include "cli/command_line.h"
#include "publishing/feed_publication.h"

int judge_feed(VerbContext &c, const Application &application, const StoredOptions &options,
               const std::vector<StoredHint> &hints, bool forceable) {
    const Publication publication = publish(application, options, hints, c.now);
    if (!publication.refusal.empty()) return say_error(c.err, kExitRefused, publication.refusal);
    print_warnings(publication.warnings, c.err);
    if (publication.warnings.empty() || !forceable || c.arguments.flag("force")) return kExitDone;
    return say_error(c.err, kExitRefused,
                     "refused: the feed check warns of the feed with this change (--force saves it anyway)");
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
