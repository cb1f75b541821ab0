// The serve verb: the hosts' feeds and reports over HTTP, and the console.
#ifndef VELMORA_PUBLISHER_VERBS_SERVE_H
#define VELMORA_PUBLISHER_VERBS_SERVE_H

#include <vector>

#include "cli/command_line.h"

const std::vector<Verb> &serve_verbs();  // a verb of one word: its verb is ""

#endif  // VELMORA_PUBLISHER_VERBS_SERVE_H
