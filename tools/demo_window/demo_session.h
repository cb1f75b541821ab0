// The demo's cycle with the library: settings, default hints, start, close.
#ifndef VELMORA_DEMO_SESSION_H
#define VELMORA_DEMO_SESSION_H

#include <cstdint>

#include "demo_options.h"

// The application name, and so the registry key under
// HKCU\Software\Carrowind\Velmora that holds the demo's state.
extern const char kDemoApplication[];

// Forgets what an earlier run stored, hands over the settings, callbacks and
// default hints, and starts the library: the first hint reaches the display
// callback before this returns. Returns _velmora_start's result, or the first
// failing call's.
int32_t start_demo_session(const DemoOptions &options);

// Closes the library (no callback arrives after it) and forgets the state it
// stored, so that the next run starts like a first one.
void close_demo_session();

#endif  // VELMORA_DEMO_SESSION_H
