// Best-effort reports of clicks and fetches to the configured web script.
#ifndef VELMORA_EVENT_REPORT_H
#define VELMORA_EVENT_REPORT_H

#include "core/stop_signal.h"

// Sends one report of id and action to the cgi setting; the answer goes to a
// temporary file that is deleted unread. Failures drop the report silently;
// so does the stop signal.
void report_event(const char *id, const char *action, StopSignal stop = StopSignal());

#endif  // VELMORA_EVENT_REPORT_H
