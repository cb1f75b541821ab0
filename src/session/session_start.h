// The start and the end of a host's cycle: the stored state loaded behind
// the default hints, the first hint shown and the worker started; and the
// worker stopped and the hints released again.
#ifndef VELMORA_SESSION_START_H
#define VELMORA_SESSION_START_H

#include <cstdint>

// A velmora.h result: VELMORA_OK once the first hint was shown and the
// worker runs (or a close came from inside that display), VELMORA_REFUSED
// without hints or a display callback or when started already,
// VELMORA_NO_RESOURCE when no worker could be started.
int32_t start_session();

// Stops the worker and releases the hints; on the worker's own thread, from
// inside a callback, the worker releases them as it ends.
void close_session();

#endif  // VELMORA_SESSION_START_H
