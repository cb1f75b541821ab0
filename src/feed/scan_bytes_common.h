// The scanner's tests of bytes in 64-bit words that every build shares;
// scan_bytes.h adds those of the variant the build picked.
#ifndef VELMORA_SCAN_BYTES_COMMON_H
#define VELMORA_SCAN_BYTES_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "feed/feed_patterns.h"

namespace feed_scanner {

inline uint64_t load8(const unsigned char *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

// t has kPatternBytes readable bytes.
inline unsigned letters_at(const unsigned char *t, const LetterPattern &pattern) {
    return static_cast<unsigned>((load8(t) & load8(pattern.mask)) == load8(pattern.bytes)) &
           static_cast<unsigned>((load8(t + 8) & load8(pattern.mask + 8)) == load8(pattern.bytes + 8));
}

// 1 when the first eight bytes at t fit the pattern: enough to pass t on.
inline unsigned letters_start_at(uint64_t here, const LetterPattern &pattern) {
    return static_cast<unsigned>((here & load8(pattern.mask)) == load8(pattern.bytes));
}

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The high bit of every zero byte of v, exactly.
inline uint64_t zero_bytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

constexpr size_t kWindow = 64;  // positions tested in one step, one bit each

inline unsigned lowest_bit(uint64_t bits) {  // bits != 0
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    unsigned index = 0;
    while (!(bits & 1)) {
        bits >>= 1;
        index++;
    }
    return index;
#endif
}

// Bit k: the pair at w[k] passes, tested one pair at a time and packed by
// the variant's Pack (eight flag bytes of 0 or 1 to eight bits, the first as
// bit 0). Reads w[0..kWindow].
template <uint64_t (*Pack)(const unsigned char *flags)>
inline uint64_t window_candidates_by_flags(const unsigned char *w, const PairFilter &filter) {
    uint64_t candidates = 0;
    unsigned char flags[kWindow];
    for (size_t k = 0; k < kWindow; k++) flags[k] = (filter.first[w[k]] & filter.second[w[k + 1]]) != 0;
    for (size_t k = 0; k < kWindow; k += 8) candidates |= Pack(flags + k) << k;
    return candidates;
}

}  // namespace feed_scanner

#endif  // VELMORA_SCAN_BYTES_COMMON_H
