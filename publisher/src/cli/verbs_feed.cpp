// feed show.
#include "cli/command_line.h"
#include "publishing/feed_publication.h"

namespace {

// The body on out, byte for byte; the warnings on err.
int show_feed(VerbContext &verb) {
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const Publication publication = served_publication(verb.database, *application, verb.now);
    if (publication.refusal) return refused(verb, *publication.refusal);
    fwrite(publication.text.data(), 1, publication.text.size(), verb.out);
    fflush(verb.out);
    print_warnings(publication, verb.err);
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &feed_verbs() {
    static const std::vector<Verb> verbs = {
        {"feed", "show", "APP", {}, {}, 1, 1, show_feed},
    };
    return verbs;
}
