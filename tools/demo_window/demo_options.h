// The window demo's command line.
#ifndef VELMORA_DEMO_OPTIONS_H
#define VELMORA_DEMO_OPTIONS_H

#include <string>

struct DemoOptions {
    std::string feed_host = "127.0.0.1";  // the feed and the report script live here, on port 80
    int seconds = 0;                      // close by itself after this many seconds; 0: never
    int update = 3;                       // rotation period in seconds
};

// Reads --feed-host HOST, --seconds N and --update N. Returns false with a
// message in error for anything else.
bool parse_demo_options(int argc, char **argv, DemoOptions &options, std::string &error);

extern const char kDemoUsage[];

#endif  // VELMORA_DEMO_OPTIONS_H
