#include "hints/random_draw.h"

namespace {

// PCG32 (XSH RR): small, fast, and every output bit is well mixed, so the
// low bits that a modulo keeps are as good as the high ones.
constexpr uint64_t kMultiplier = 6364136223846793005u;
constexpr uint64_t kIncrement = 1442695040888963407u;

uint64_t state = 0;

uint32_t next32() {
    const uint64_t old = state;
    state = old * kMultiplier + kIncrement;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const uint32_t rotation = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rotation) | (xorshifted << ((32 - rotation) & 31));
}

}  // namespace

void random_seed(uint64_t seed) {
    state = 0;
    next32();
    state += seed;
    next32();
}

int32_t random_draw() { return static_cast<int32_t>(next32() >> 1); }
