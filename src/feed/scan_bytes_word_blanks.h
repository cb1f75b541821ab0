// Leading blanks counted in one 64-bit little-endian word, for the variants
// that can count on that byte order (scan_bytes_sse2.h, scan_bytes_words.h).
#ifndef VELMORA_SCAN_BYTES_WORD_BLANKS_H
#define VELMORA_SCAN_BYTES_WORD_BLANKS_H

#include <cstddef>
#include <cstdint>

#include "feed/scan_bytes_common.h"

namespace feed_scanner {

// Blanks at the start of the 8 bytes at q, at most 7; all8 when all eight
// are blanks (and more may follow).
inline size_t leading_blanks(const unsigned char *q, bool *all8) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t word = load8(q);
    const uint64_t others =
        ~(zero_bytes(word ^ 0x2020202020202020ull) | zero_bytes(word ^ 0x0909090909090909ull)) & kHigh;
    *all8 = others == 0;
    return lowest_bit(others | 1ull << 63) / 8;
}

}  // namespace feed_scanner

#endif  // VELMORA_SCAN_BYTES_WORD_BLANKS_H
