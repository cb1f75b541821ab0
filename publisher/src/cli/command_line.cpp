#include "cli/command_line.h"

#include <algorithm>
#include <cstring>

#include "publishing/feed_publication.h"

namespace {

int usage(const std::vector<const Verb *> &verbs, FILE *err, const std::string &problem) {
    if (!problem.empty()) fprintf(err, "velmora-publish: %s\n", problem.c_str());
    fputs("usage: velmora-publish VERB ... [--db DB]\n", err);
    for (const Verb *verb : verbs)
        fprintf(err, "  velmora-publish %s%s%s %s\n", verb->noun, *verb->verb ? " " : "", verb->verb, verb->usage);
    fprintf(err, "DB: an SQLite file, %s by default, created on first use\n", kDefaultDatabase);
    return kExitUsage;
}

bool listed(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The arguments after the verb's two words; an empty answer when they fit.
std::string parse(const Verb &verb, int argc, char **argv, int first, Arguments &arguments) {
    for (int i = first; i < argc; i++) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            arguments.words.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        if (name == "db" || listed(verb.value_names, name)) {
            if (i + 1 == argc) return word + " needs a value";
            (name == "db" ? arguments.database : arguments.values[name]) = argv[++i];
        } else if (listed(verb.flag_names, name)) {
            arguments.flags.insert(name);
        } else {
            return std::string(verb.noun) + " " + verb.verb + " takes no " + word;
        }
    }
    for (const std::string &name : verb.required_names)
        if (!arguments.value(name)) return std::string(verb.noun) + " " + verb.verb + " needs --" + name;
    if (arguments.words.size() < verb.least_words || arguments.words.size() > verb.most_words)
        return std::string(verb.noun) + " " + verb.verb + " takes " + verb.usage;
    return "";
}

}  // namespace

int say_error(FILE *err, int status, const std::string &message) {
    fprintf(err, "velmora-publish: %s\n", message.c_str());
    return status;
}

int refused(VerbContext &context, const Refusal &refusal) {
    print_warnings(refusal.warnings, context.err);
    return say_error(context.err, kExitRefused, refusal.text);
}

std::optional<Application> named_application(VerbContext &context) {
    const std::string &name = context.arguments.words.at(0);
    std::optional<Application> application = context.database.application(name);
    if (!application) say_error(context.err, kExitRefused, "no application \"" + name + "\" (see app list)");
    return application;
}

std::vector<const Verb *> command_line_verbs(const std::vector<Verb> &composing_verbs) {
    std::vector<const Verb *> verbs;
    for (const auto *group : {&application_verbs(), &option_verbs(), &hint_verbs(), &feed_verbs(), &composing_verbs,
                              &stats_verbs(), &user_verbs(), &audit_verbs(), &draft_verbs(), &key_verbs()})
        for (const Verb &verb : *group) verbs.push_back(&verb);
    return verbs;
}

int run_verbs(const std::vector<const Verb *> &verbs, int argc, char **argv, FILE *out, FILE *err, int64_t now) {
    if (argc < 2) return usage(verbs, err, "");
    const Verb *chosen = nullptr;
    for (const Verb *verb : verbs)
        if (strcmp(argv[1], verb->noun) == 0 && (*verb->verb ? argc > 2 && strcmp(argv[2], verb->verb) == 0 : true))
            chosen = verb;
    if (!chosen && argc < 3) return usage(verbs, err, "");
    if (!chosen) return usage(verbs, err, std::string("no verb \"") + argv[1] + " " + argv[2] + "\"");
    Arguments arguments;
    if (const std::string problem = parse(*chosen, argc, argv, *chosen->verb ? 3 : 2, arguments); !problem.empty())
        return usage(verbs, err, problem);
    if (!chosen->run) return chosen->run_alone(arguments, out, err);

    // A verb that finds the database away says so, and tries again a few times.
    DatabaseAvailability availability([err](const std::string &message) { say_error(err, 0, message); });
    std::string error;
    std::unique_ptr<Database> database = open_database(arguments.database, error, &availability);
    if (!database) return say_error(err, kExitRefused, error);
    VerbContext context = {*database, arguments, now, out, err, availability};
    try {
        return chosen->run(context);
    } catch (const DatabaseError &failure) {
        return say_error(err, kExitRefused, failure.what());
    }
}
