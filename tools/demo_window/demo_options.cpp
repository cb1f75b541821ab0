/*
 * Turns the command line into DemoOptions by reading it as name and value pairs, with numbers
 * checked against a range. Parsing stops at the first problem and puts its message in error;
 * values read from earlier pairs stay in options.
 */
#include "demo_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char kDemoUsage[] = "velmora_window_demo [--feed-host HOST] [--seconds N] [--update N]";

namespace {

// A whole decimal number in [low, high].
bool read_number(const char *text, int low, int high, int &value) {
    char *end = nullptr;
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    // Refuses overflow (errno), text without digits such as "" and trailing characters such as
    // "12x". The range test comes before the cast, so the int holds the number unchanged.
    if (errno || end == text || *end || read < low || read > high) return false;
    value = static_cast<int>(read);
    return true;
}

}  // namespace

bool parse_demo_options(int argc, char **argv, DemoOptions &options, std::string &error) {
    // The library's period field is a 32-bit count of seconds; a day is plenty for a demo.
    constexpr int kMostSeconds = 24 * 60 * 60;
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            error = std::string("missing value after ") + name;
            return false;
        }
        // Steps over the value, whatever it looks like: "--seconds --update" fails as a bad value
        // for --seconds.
        i++;
        bool ok = true;
        if (!std::strcmp(name, "--feed-host"))
            options.feed_host = value, ok = *value != 0;
        else if (!std::strcmp(name, "--seconds"))
            ok = read_number(value, 0, kMostSeconds, options.seconds);
        else if (!std::strcmp(name, "--update"))
            ok = read_number(value, 1, kMostSeconds, options.update);
        else {
            error = std::string("unknown option ") + name;
            return false;
        }
        if (!ok) {
            error = std::string("bad value for ") + name + ": \"" + value + "\"";
            return false;
        }
    }
    return true;
}
