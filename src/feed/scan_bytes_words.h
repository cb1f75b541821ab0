// The scanner's byte tests in 64-bit little-endian words, for builds
// without SSE2 (the i686 DLL: none in its baseline). The build picks this
// file (scan_bytes.h).
#ifndef VELMORA_SCAN_BYTES_WORDS_H
#define VELMORA_SCAN_BYTES_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "feed/feed_patterns.h"
#include "feed/scan_bytes_common.h"
#include "feed/scan_bytes_word_blanks.h"

namespace feed_scanner {

// Eight flag bytes (0 or 1) as the low eight bits, the first as bit 0.
inline uint64_t pack_flags(const unsigned char *flags) { return (load8(flags) * 0x0102040810204080ull) >> 56; }

// Bit k: the pair at w[k] passes. Reads w[0..kWindow].
inline uint64_t window_candidates(const unsigned char *w, const PairFilter &filter, const PairList &) {
    return window_candidates_by_flags<pack_flags>(w, filter);
}

// The first newline in [q, end), or null. Value lines are short: an inline
// loop beats the call and set-up of memchr.
inline const unsigned char *find_newline(const unsigned char *q, const unsigned char *end) {
    for (; end - q >= 8; q += 8) {
        const uint64_t bits = zero_bytes(load8(q) ^ 0x0A0A0A0A0A0A0A0Aull);
        if (bits) return q + lowest_bit(bits) / 8;
    }
    return static_cast<const unsigned char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
}

// Bit k: a newline at w[k]. Reads w[0, kWindow).
inline uint64_t newline_bits(const unsigned char *w) {
    uint64_t bits = 0;
    for (size_t k = 0; k < kWindow; k += 8) {
        const uint64_t flags = zero_bytes(load8(w + k) ^ 0x0A0A0A0A0A0A0A0Aull) >> 7;  // 0 or 1 per byte
        bits |= (flags * 0x0102040810204080ull) >> 56 << k;
    }
    return bits;
}

}  // namespace feed_scanner

#endif  // VELMORA_SCAN_BYTES_WORDS_H
