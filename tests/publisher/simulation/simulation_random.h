// The simulation's one source of chance: the same numbers from a seed on
// every machine and standard library (the standard distributions are not).
#ifndef VELMORA_TESTS_SIMULATION_SIMULATION_RANDOM_H
#define VELMORA_TESTS_SIMULATION_SIMULATION_RANDOM_H

#include <cstdint>

class SimulationRandom {
public:
    explicit SimulationRandom(uint64_t seed) : state_(seed) {}

    uint64_t next() {  // splitmix64
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0..n-1; n above 0.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // True in percent of the calls.
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

#endif  // VELMORA_TESTS_SIMULATION_SIMULATION_RANDOM_H
