// The scanner's byte tests one byte at a time, for builds that can count on
// neither SSE2 nor little-endian words. The build picks this file
// (scan_bytes.h).
#ifndef VELMORA_SCAN_BYTES_PORTABLE_H
#define VELMORA_SCAN_BYTES_PORTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "feed/feed_patterns.h"
#include "feed/scan_bytes_common.h"

namespace feed_scanner {

// Blanks at the start of the 8 bytes at q, at most 7; all8 when all eight
// are blanks (and more may follow).
inline size_t leading_blanks(const unsigned char *q, bool *all8) {
    size_t count = 0;
    while (count < 7 && is_blank(q[count])) count++;
    *all8 = count == 7 && is_blank(q[7]);
    return count;
}

// Eight flag bytes (0 or 1) as the low eight bits, the first as bit 0.
inline uint64_t pack_flags(const unsigned char *flags) {
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; k++) bits |= static_cast<uint64_t>(flags[k]) << k;
    return bits;
}

// Bit k: the pair at w[k] passes. Reads w[0..kWindow].
inline uint64_t window_candidates(const unsigned char *w, const PairFilter &filter, const PairList &) {
    return window_candidates_by_flags<pack_flags>(w, filter);
}

// The first newline in [q, end), or null.
inline const unsigned char *find_newline(const unsigned char *q, const unsigned char *end) {
    return static_cast<const unsigned char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
}

// Bit k: a newline at w[k]. Reads w[0, kWindow).
inline uint64_t newline_bits(const unsigned char *w) {
    uint64_t bits = 0;
    for (size_t k = 0; k < kWindow; k++) bits |= static_cast<uint64_t>(w[k] == '\n') << k;
    return bits;
}

}  // namespace feed_scanner

#endif  // VELMORA_SCAN_BYTES_PORTABLE_H
