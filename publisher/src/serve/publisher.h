// velmora-publish as a whole: the command line's verbs and serve, which
// composes the floors below it.
#ifndef VELMORA_PUBLISHER_PUBLISHER_H
#define VELMORA_PUBLISHER_PUBLISHER_H

#include <cstdint>
#include <cstdio>

// Runs velmora-publish with its arguments (argv[0] the program's name), its
// verbs seeing the clock at now (seconds since 1970, UTC).
int run_publisher(int argc, char **argv, FILE *out, FILE *err, int64_t now);

#endif  // VELMORA_PUBLISHER_PUBLISHER_H
