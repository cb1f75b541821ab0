// Every piece of library state back to its form at load, between the cases
// of tests and benchmarks. Only while no worker runs, or one that a stop
// ends.
#ifndef VELMORA_LIBRARY_RESET_H
#define VELMORA_LIBRARY_RESET_H

void library_state_reset();

#endif  // VELMORA_LIBRARY_RESET_H
