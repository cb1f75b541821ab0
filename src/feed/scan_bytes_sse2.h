// The scanner's byte tests for builds with SSE2 (every x86-64 build):
// sixteen positions in one step. The build picks this file (scan_bytes.h).
#ifndef VELMORA_SCAN_BYTES_SSE2_H
#define VELMORA_SCAN_BYTES_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "feed/feed_patterns.h"
#include "feed/scan_bytes_common.h"
#include "feed/scan_bytes_word_blanks.h"

namespace feed_scanner {

// Bit k: the pair at w[k] passes. Reads w[0..kWindow].
inline uint64_t window_candidates(const unsigned char *w, const PairFilter &filter, const PairList &pairs) {
    uint64_t candidates = 0;
    (void)filter;
    for (size_t chunk = 0; chunk < kWindow; chunk += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk + 1));
        __m128i found = pairs.has_alone ? _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(pairs.alone)))
                                        : _mm_setzero_si128();
        for (size_t i = 0; i < pairs.count; i++) {
            const __m128i first = _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(pairs.first[i])));
            const __m128i second = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(pairs.second[i])));
            found = _mm_or_si128(found, _mm_and_si128(first, second));
        }
        candidates |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << chunk;
    }
    return candidates;
}

// The first newline in [q, end), or null. Value lines are short: an inline
// loop beats the call and set-up of memchr.
inline const unsigned char *find_newline(const unsigned char *q, const unsigned char *end) {
    const __m128i newline = _mm_set1_epi8('\n');
    for (; end - q >= 16; q += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        if (bits) return q + lowest_bit(bits);
    }
    return static_cast<const unsigned char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
}

// Bit k: a newline at w[k]. Reads w[0, kWindow).
inline uint64_t newline_bits(const unsigned char *w) {
    uint64_t bits = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    for (size_t chunk = 0; chunk < kWindow; chunk += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk));
        bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
                << chunk;
    }
    return bits;
}

}  // namespace feed_scanner

#endif  // VELMORA_SCAN_BYTES_SSE2_H
