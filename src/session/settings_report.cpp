/*
 * Reports one event with the cgi and application name copied from the settings, releasing the
 * library lock before the report goes out.
 */
#include "session/settings_report.h"

#include "core/library_state.h"
#include "core/settings.h"
#include "net/event_report.h"

void report_with_settings(const char *id, const char *action, StopSignal stop) {
    TextField cgi;
    TextField application;
    {
        LibraryLock lock;
        text_copy(cgi, g_settings.options.cgi);
        text_copy(application, g_settings.application_name);
    }
    report_event(cgi, application, id, action, stop);
}
