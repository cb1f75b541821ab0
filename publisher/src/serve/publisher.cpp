#include "serve/publisher.h"

#include "cli/command_line.h"
#include "serve/verbs_serve.h"

int run_publisher(int argc, char **argv, FILE *out, FILE *err, int64_t now) {
    static const std::vector<const Verb *> verbs = command_line_verbs(serve_verbs());
    return run_verbs(verbs, argc, argv, out, err, now);
}
