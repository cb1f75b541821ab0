// options set.
#include "changes/application_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/feed_publication.h"
#include "publishing/application_options.h"

namespace {

int options_set(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    OptionChanges given;
    for (size_t i = 1; i < verb.arguments.words.size(); i++) {
        const std::string &word = verb.arguments.words[i];
        const size_t equals = word.find('=');
        const ApplicationOption *option =
            equals == std::string::npos ? nullptr : application_option(word.substr(0, equals));
        if (!option)
            return say_error(verb.err, kExitUsage,
                             "\"" + word +
                                 "\" is not key=value with a key of: update, "
                                 "gethints, url, backupurl, cgi, attempts, usedefaults, "
                                 "random, referrer");
        given.push_back({option->key, word.substr(equals + 1)});
    }
    const bool draft = verb.arguments.flag("draft");
    const Refusable<OptionsSet> set = set_options(verb.database, *application, system_user_name(), verb.now, given,
                                                  draft, verb.arguments.flag("force"));
    if (!set) return refused(verb, set.refusal());
    transaction.commit();
    print_warnings(set->warnings, verb.err);
    fprintf(verb.out, "options of \"%s\" as %s:\n", application->name.c_str(), draft ? "the draft has them" : "served");
    for (const auto &[key, value] : served_options(set->options))
        fprintf(verb.out, "  %s=%s%s\n", key.c_str(), value.c_str(), set->options.count(key) ? "" : "  (default)");
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &option_verbs() {
    static const std::vector<Verb> verbs = {
        {"options", "set", "APP key=value... [--force] [--draft]", {}, {"force", "draft"}, 2, 1000000, options_set},
    };
    return verbs;
}
