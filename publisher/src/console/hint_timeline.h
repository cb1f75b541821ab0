// The hints of a feed on a time line: each from when its start begins for
// the first hosts (UTC+14) to when its end has begun for the last
// (UTC-12), drawn by the server as SVG beside a mark for now.
#ifndef VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H
#define VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H

#include <cstdint>
#include <vector>

#include "console/html.h"
#include "database/database.h"
#include "publishing/host_holdings.h"

// id names the drawing on its page.
// Their states as holdings has them at its now.
void hint_timeline(Html &page, Markup id, const std::vector<StoredHint> &hints, const HostHoldings &holdings);

#endif  // VELMORA_PUBLISHER_CONSOLE_HINT_TIMELINE_H
