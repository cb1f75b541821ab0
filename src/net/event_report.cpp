#include "net/event_report.h"

#include "api/library_state.h"
#include "api/settings.h"
#include "net/connection_probe.h"
#include "net/http_client.h"
#include "net/temp_file.h"

namespace {

// Room for the script's address, an encoded id and the application name.
constexpr size_t kReportUrlBytes = 3020;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

bool percent_encode(const char *text, char *buffer, size_t bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) {
        const size_t need = unreserved(*c) ? 1 : 3;
        if (used + need + 1 > bytes) return false;
        if (need == 1) {
            buffer[used++] = static_cast<char>(*c);
        } else {
            buffer[used++] = '%';
            buffer[used++] = kHex[*c >> 4];
            buffer[used++] = kHex[*c & 15];
        }
    }
    buffer[used] = 0;
    return true;
}

void report_event(const char *id, const char *action, StopSignal stop) {
    TempFile answer;
    if (!answer.created()) return;
    // The lookup comes first: a report with no script still costs one.
    if (!probe_lookup(stop)) return;
    TextField cgi;
    TextField application;
    {
        LibraryLock lock;
        text_copy(cgi, g_settings.options.cgi);
        text_copy(application, g_settings.application_name);
    }
    if (cgi[0] == 0) return;
    char encoded_id[3 * kTextFieldBytes];
    char url[kReportUrlBytes];
    TextBuilder report(url, sizeof url);
    report.add(cgi).add("?id=");
    // A report that does not fit is dropped whole: a cut one would name
    // another hint or application.
    if (!percent_encode(id, encoded_id, sizeof encoded_id)) return;
    report.add(encoded_id).add("&app=").add(application).add("&action=").add(action);
    if (report.complete()) http_get_file(url, answer.name(), stop);
}
