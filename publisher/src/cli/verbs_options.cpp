// options set.
#include "changes/application_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/feed_publication.h"
#include "publishing/publisher_options.h"

namespace {

int options_set(VerbContext &c) {
    Transaction transaction(c.database);
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    OptionChanges given;
    for (size_t i = 1; i < c.arguments.words.size(); i++) {
        const std::string &word = c.arguments.words[i];
        const size_t equals = word.find('=');
        const PublisherOption *option =
            equals == std::string::npos ? nullptr : publisher_option(word.substr(0, equals));
        if (!option)
            return say_error(c.err, kExitUsage,
                             "\"" + word +
                                 "\" is not key=value with a key of: update, "
                                 "gethints, url, backupurl, cgi, attempts, usedefaults, "
                                 "random, referrer");
        given.push_back({option->key, word.substr(equals + 1)});
    }
    const bool draft = c.arguments.flag("draft");
    const Changed<OptionsSet> set = set_options(c.database, *application, system_user_name(), c.now, given, draft,
                                                c.arguments.flag("force"));
    if (!set) return refused(c, set.refusal());
    transaction.commit();
    print_warnings(set->warnings, c.err);
    fprintf(c.out, "options of \"%s\" as %s:\n", application->name.c_str(), draft ? "the draft has them" : "served");
    for (const auto &[key, value] : served_options(set->options))
        fprintf(c.out, "  %s=%s%s\n", key.c_str(), value.c_str(), set->options.count(key) ? "" : "  (default)");
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &option_verbs() {
    static const std::vector<Verb> verbs = {
        {"options", "set", "APP key=value... [--force] [--draft]", {}, {"force", "draft"}, 2, 1000000, options_set},
    };
    return verbs;
}
