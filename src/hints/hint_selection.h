// Which hint is current, and handing it to the host.
#ifndef VELMORA_HINT_SELECTION_H
#define VELMORA_HINT_SELECTION_H

// The steps move g_hints.current within the rotation pool. They need a
// non-empty list, and the caller holds the library lock.
void step_in_order();
void step_random();
void select_next_hint();  // random or in order, as the random setting says

// Copies the current hint's lines under the library lock and then calls the
// display callback with them, with no lock held, in the calling thread.
// Does nothing while no hint is current or no callback is set.
void show_current_hint();

#endif  // VELMORA_HINT_SELECTION_H
