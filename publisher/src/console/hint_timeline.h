// The hints of a feed on a time line: each from when its start begins for
// the first hosts (UTC+14) to when the last host stops showing it, its end
// begun at UTC-12 or, for one being taken off hosts, the end of the last
// ended copy served, drawn by the server as SVG beside a mark for now, with
// a legend of what its bars mean. A date too far off is written at the edge
// it lies beyond.
#ifndef VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H
#define VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H

#include <cstdint>
#include <vector>

#include "console/html.h"
#include "database/database.h"
#include "publishing/host_holdings.h"

// id names the drawing on its page; draft draws the hints as a draft's,
// which no host sees yet. Their states as holdings has them at its now.
void hint_timeline(Html &page, Markup id, const std::vector<StoredHint> &hints, const HostHoldings &holdings,
                   bool draft);

#endif  // VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H
