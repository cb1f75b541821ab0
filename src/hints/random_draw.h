// The library's one pseudo-random generator, shared by both threads under
// the library lock.
#ifndef VELMORA_RANDOM_DRAW_H
#define VELMORA_RANDOM_DRAW_H

#include <cstdint>

// Seeds the generator; start seeds it with the current time in seconds.
void random_seed(uint64_t seed);

// A non-negative integer below 2^31, evenly spread.
int32_t random_draw();

#endif  // VELMORA_RANDOM_DRAW_H
