#include "net/event_report.h"

#include "core/text_field.h"
#include "net/connection_probe.h"
#include "net/http_client.h"
#include "net/temp_file.h"

namespace {

// Room for the script's address, an encoded id and the application name.
constexpr size_t kReportUrlBytes = 3020;

}  // namespace

void report_event(const char *cgi, const char *application, const char *id, const char *action, StopSignal stop) {
    TempFile answer;
    if (!answer.created()) return;
    // The lookup comes first: a report with no script still costs one.
    if (!probe_lookup(stop)) return;
    if (cgi[0] == 0) return;
    char encoded_id[3 * kTextFieldBytes];
    char encoded_application[3 * kTextFieldBytes];
    // A report that does not fit is dropped whole: a cut one would name
    // another hint or application.
    if (!percent_encode(id, UrlText::Id, encoded_id, sizeof encoded_id) ||
        !percent_encode(application, UrlText::QueryValue, encoded_application, sizeof encoded_application))
        return;
    char url[kReportUrlBytes];
    TextBuilder report(url, sizeof url);
    report.add(cgi).add("?id=").add(encoded_id).add("&app=").add(encoded_application).add("&action=").add(action);
    if (report.complete()) http_get_file(url, answer.name(), stop);
}
