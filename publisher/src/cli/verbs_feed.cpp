// feed show.
#include "cli/command_line.h"
#include "publishing/feed_publication.h"
#include "publishing/signing_key.h"

namespace {

// The body on out, byte for byte, signed as serve would with the same key;
// the warnings on err.
int show_feed(VerbContext &verb) {
    std::shared_ptr<const SigningKey> key;
    if (const std::string *key_path = verb.arguments.value("signing-key")) {
        Refusable<std::shared_ptr<const SigningKey>> read = read_signing_key(*key_path);
        if (!read) return refused(verb, read.refusal());
        key = *read;
    }
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const Publication publication = served_publication(verb.database, *application, verb.now, key.get());
    if (publication.refusal) return refused(verb, *publication.refusal);
    fwrite(publication.text.data(), 1, publication.text.size(), verb.out);
    fflush(verb.out);
    print_warnings(publication, verb.err);
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &feed_verbs() {
    static const std::vector<Verb> verbs = {
        {"feed", "show", "APP [--signing-key FILE]", {"signing-key"}, {}, 1, 1, show_feed},
    };
    return verbs;
}
