// velmora-publish: keeps each application's feed and writes it as the
// library reads it. Every verb is a row of a table in verbs_*.cpp.
#include <cstdio>

#include "cli/command_line.h"

int main(int argc, char **argv) { return run_publisher(argc, argv, stdout, stderr); }
