// The scanner's byte tests: those every build shares, and those of the one
// variant the build picked for its compiler (VELMORA_FEED_BYTES in
// CMakeLists.txt). Each variant has the same functions: leading_blanks,
// window_candidates, find_newline and newline_bits.
#ifndef VELMORA_SCAN_BYTES_H
#define VELMORA_SCAN_BYTES_H

#include "feed/scan_bytes_common.h"

#if defined(VELMORA_FEED_BYTES_SSE2)
#include "feed/scan_bytes_sse2.h"
#elif defined(VELMORA_FEED_BYTES_WORDS)
#include "feed/scan_bytes_words.h"
#elif defined(VELMORA_FEED_BYTES_PORTABLE)
#include "feed/scan_bytes_portable.h"
#else
#error "the build picks the scanner's byte tests: VELMORA_FEED_BYTES_SSE2, _WORDS or _PORTABLE"
#endif

#endif  // VELMORA_SCAN_BYTES_H
