// Where a fetched feed's blocks go in the library: an options block replaces
// the settings and is saved; a hint is stored and listed as the admission
// rule says.
#ifndef VELMORA_FEED_INTAKE_H
#define VELMORA_FEED_INTAKE_H

#include "feed/feed_values.h"

// The sink for a scan under the key of application, which must stay valid
// while the scan runs.
FeedSink library_feed_sink(const char *application);

#endif  // VELMORA_FEED_INTAKE_H
