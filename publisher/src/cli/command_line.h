// The verbs of velmora-publish, their arguments and what each answers.
#ifndef VELMORA_PUBLISHER_COMMAND_LINE_H
#define VELMORA_PUBLISHER_COMMAND_LINE_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/database_availability.h"
#include "publishing/refusal.h"

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

inline constexpr char kDefaultDatabase[] = "velmora-publish.db";

struct Arguments {
    std::vector<std::string> words;             // after the verb's own words
    std::map<std::string, std::string> values;  // --name value
    std::set<std::string> flags;                // --name
    std::string database = kDefaultDatabase;

    const std::string *value(const std::string &name) const {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
    bool flag(const std::string &name) const { return flags.count(name) != 0; }
};

struct VerbContext {
    Database &database;
    const Arguments &arguments;
    int64_t now;  // seconds since 1970, UTC
    FILE *out;
    FILE *err;
    // The run's one view of whether the database is there, which says so
    // on err: a verb that opens more connections gives it to each.
    DatabaseAvailability &availability;
};

struct Verb {
    const char *noun;
    const char *verb;
    const char *usage;                     // the arguments after the two words
    std::vector<std::string> value_names;  // options that take a value
    std::vector<std::string> flag_names;
    size_t least_words, most_words;  // positional arguments
    int (*run)(VerbContext &context);  // null for a verb that runs without a database
    std::vector<std::string> required_names = {};  // of value_names
    // Instead of run: a verb that no database concerns, such as one of a key
    // file, opens none, so that it creates no database file either.
    int (*run_alone)(const Arguments &arguments, FILE *out, FILE *err) = nullptr;
};

// The verbs of each file.
const std::vector<Verb> &application_verbs();
const std::vector<Verb> &option_verbs();
const std::vector<Verb> &hint_verbs();
const std::vector<Verb> &feed_verbs();
const std::vector<Verb> &stats_verbs();
const std::vector<Verb> &user_verbs();
const std::vector<Verb> &audit_verbs();  // a verb of one word
const std::vector<Verb> &draft_verbs();
const std::vector<Verb> &key_verbs();

// "velmora-publish: " and the message, on err; answers status.
int say_error(FILE *err, int status, const std::string &message);

// The refusal's warnings and then its text on err; answers kExitRefused.
int refused(VerbContext &context, const Refusal &refusal);

// The application of the first word, or a refusal said on err.
std::optional<Application> named_application(VerbContext &context);

// Every verb of the command line's files in the order usage lists them,
// with the verbs of the floor above (serve's) after feed's.
std::vector<const Verb *> command_line_verbs(const std::vector<Verb> &composing_verbs);

// Runs one of verbs with the program's arguments (argv[0] its name), seeing
// the clock at now (seconds since 1970, UTC).
int run_verbs(const std::vector<const Verb *> &verbs, int argc, char **argv, FILE *out, FILE *err, int64_t now);

#endif  // VELMORA_PUBLISHER_COMMAND_LINE_H
