// feed show.
#include "cli/command_line.h"
#include "publishing/feed_publication.h"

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
