// A stop that a database which does not answer cannot hold up: its steps
// run in order on a thread of their own, waited for at most a bound.
#ifndef VELMORA_PUBLISHER_BOUNDED_STOP_H
#define VELMORA_PUBLISHER_BOUNDED_STOP_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct StopStep {
    std::string waits_for;  // what the step waits for, as a message names it
    std::function<void()> run;
};

// Empty once every step has ended within bound; else what the step still
// running waits for. That thread is then left running, so what its steps
// use must outlive it: the caller ends the process.
std::string stop_within(std::chrono::milliseconds bound, std::vector<StopStep> steps);

#endif  // VELMORA_PUBLISHER_BOUNDED_STOP_H
