// velmora-publish: keeps each application's feed and writes it as the
// library reads it. Every verb is a row of a table in verbs_*.cpp.
#include <cstdio>
#include <ctime>

#include "serve/publisher.h"

int main(int argc, char **argv) {
    return run_publisher(argc, argv, stdout, stderr, static_cast<int64_t>(time(nullptr)));
}
