// Whether the Internet is reachable, asked before the library goes to the
// network.
#ifndef VELMORA_CONNECTION_PROBE_H
#define VELMORA_CONNECTION_PROBE_H

#include <cstdint>

#include "core/stop_signal.h"

// The host name whose resolution stands for a reachable Internet, set by
// the build (VELMORA_PROBE_HOST).
extern const char kProbeHost[];

// 1 when kProbeHost resolves through "wsock32", else 0 (also when the module,
// one of its entry points or WSAStartup fails, and when stop comes first).
// Any thread.
int32_t probe_lookup(StopSignal stop);

// The worker's test before a download: 1 when a RAS connection is connected,
// or (unless connectionfix, the stored setting, is 1) WinINet reports a
// connection, and then probe_lookup answers 1. Without a RAS module,
// probe_lookup alone decides. Every failure gives 0.
int32_t probe_connection(int32_t connectionfix, StopSignal stop);

#endif  // VELMORA_CONNECTION_PROBE_H
