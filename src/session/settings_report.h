// A report to the script that the settings name, for the application that
// init named.
#ifndef VELMORA_SETTINGS_REPORT_H
#define VELMORA_SETTINGS_REPORT_H

#include "core/stop_signal.h"

void report_with_settings(const char *id, const char *action, StopSignal stop);

#endif  // VELMORA_SETTINGS_REPORT_H
