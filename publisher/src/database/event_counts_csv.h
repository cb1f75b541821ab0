// The event counts as CSV: one form for stats --format csv and for the
// console's download, so that both give the same bytes.
#ifndef VELMORA_PUBLISHER_EVENT_COUNTS_CSV_H
#define VELMORA_PUBLISHER_EVENT_COUNTS_CSV_H

#include <string>
#include <vector>

#include "database/database.h"

// "day,action,id,count", then a line each, in their order, an id quoted
// when CSV needs it.
std::string event_counts_csv(const std::vector<EventCount> &counts);

#endif  // VELMORA_PUBLISHER_EVENT_COUNTS_CSV_H
