// The feed scanner's fast path for whole lines of the common kinds, in
// whichever state the scan stands.
#ifndef VELMORA_FEED_LINES_H
#define VELMORA_FEED_LINES_H

#include "feed/feed_input.h"

namespace feed_scanner {

// What a feed mostly holds, taken line by line in whichever state: between
// blocks newlines, comments and block words; inside a block keywords with
// their colon and value line, empty lines and the plain end marker. Each
// value is handed over straight from the buffer. Stops at anything else,
// or near the end of the data, for the general paths; every step it takes
// is the longest match at its place, so it may start anywhere. True when
// it took anything.
bool take_lines(Scanner &s);

}  // namespace feed_scanner

#endif  // VELMORA_FEED_LINES_H
