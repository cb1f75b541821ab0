// Best-effort reports of clicks and fetches to the configured web script.
#ifndef VELMORA_EVENT_REPORT_H
#define VELMORA_EVENT_REPORT_H

#include "core/stop_signal.h"

// Sends one report of id and action for application to the script at cgi
// (none when empty); the answer goes to a temporary file that is deleted
// unread. Failures drop the report silently; so does the stop signal.
void report_event(const char *cgi, const char *application, const char *id, const char *action, StopSignal stop);

#endif  // VELMORA_EVENT_REPORT_H
