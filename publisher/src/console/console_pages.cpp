#include "console/console_pages.h"

#include "console/hint_status.h"
#include "console/html.h"
#include "console/page_frame.h"
#include "feed_timing.h"
#include "publisher_options.h"

namespace {

void csrf_field(Html &page, const PageFrame &frame) {
    page << "<input type=\"hidden\" name=\"csrf\" value=\"";
    page.text(frame.csrf_token) << "\">";
}

// A date as written, with when it begins for hosts at each end of the
// time zones.
void date_cell(Html &page, const std::string &written, const std::optional<DateSpan> &span) {
    page << "<td>";
    page.text(written);
    if (span) {
        page << "<br><small>begins at UTC+14 ";
        page.text(utc_time_text(span->first)) << ", at UTC\xe2\x88\x92" "12 ";
        page.text(utc_time_text(span->last)) << "</small>";
    }
    page << "</td>";
}

// The fields of a hint, filled with candidate, previewed on /preview.
void hint_form(Html &page, const PageFrame &frame, const Application &application, const StoredHint &candidate) {
    page << "<form method=\"post\" action=\"/preview?name=";
    page.query_value(application.name) << "\">";
    csrf_field(page, frame);
    const struct {
        const char *name;
        const std::string &value;
    } fields[] = {{"id", candidate.id},   {"line1", candidate.line1}, {"line2", candidate.line2},
                  {"url", candidate.url}, {"start", candidate.start}, {"end", candidate.end}};
    for (const auto &field : fields) {
        page << "<p><label for=\"hint-";
        page.text(field.name) << "\">";
        page.text(field.name) << "</label><input id=\"hint-";
        page.text(field.name) << "\" name=\"";
        page.text(field.name) << "\" value=\"";
        page.text(field.value) << "\"></p>";
    }
    page << "<p><small>Dates: now, never or M/D/YYYY, read by each host in its own local time.</small></p>"
            "<p><button type=\"submit\">Preview</button></p></form>";
}

}  // namespace

std::string login_page(const std::string &form_token, const std::string &problem) {
    Html page;
    begin_page(page, {"Sign in", "", ""});
    problem_note(page, problem);
    page << "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"csrf\" value=\"";
    page.text(form_token) << "\"><p><label for=\"name\">Name</label>"
                             "<input id=\"name\" name=\"name\" autocomplete=\"username\" required autofocus></p>"
                             "<p><label for=\"password\">Password</label><input id=\"password\" name=\"password\" "
                             "type=\"password\" autocomplete=\"current-password\" required></p>"
                             "<p><button type=\"submit\">Sign in</button></p></form>";
    return end_page(page);
}

std::string applications_page(const PageFrame &frame, const std::vector<ApplicationRow> &rows,
                              const std::string &problem) {
    Html page;
    begin_page(page, frame);
    problem_note(page, problem);
    page << "<p>Downloads and clicks of the last 7 days, counted by UTC day.</p>"
            "<table><thead><tr><th scope=\"col\">Application</th><th scope=\"col\">Code page</th>"
            "<th scope=\"col\">Live hints</th><th scope=\"col\">Downloads</th><th scope=\"col\">Clicks</th></tr>"
            "</thead><tbody>";
    for (const ApplicationRow &row : rows) {
        page << "<tr><td><a href=\"/app?name=";
        page.query_value(row.application.name) << "\">";
        page.text(row.application.name) << "</a></td><td>";
        page.text(row.application.code_page) << "</td><td>";
        page.number(row.live_hints) << "</td><td>";
        page.number(row.downloads) << "</td><td>";
        page.number(row.clicks) << "</td></tr>";
    }
    if (rows.empty()) page << "<tr><td colspan=\"5\">No application yet: add one below.</td></tr>";
    page << "</tbody></table><h2>Add an application</h2><form method=\"post\" action=\"/apps\">";
    csrf_field(page, frame);
    page << "<p><label for=\"app-name\">Name, as the host gives it to the library</label>"
            "<input id=\"app-name\" name=\"name\" required></p>"
            "<p><label for=\"codepage\">Code page of its feed</label>"
            "<input id=\"codepage\" name=\"codepage\" value=\"windows-1252\" required></p>"
            "<p><button type=\"submit\">Add</button></p></form>";
    return end_page(page);
}

std::string schedule_page(const PageFrame &frame, const Application &application, const StoredOptions &options,
                          const std::vector<StoredHint> &hints, int64_t now) {
    Html page;
    begin_page(page, frame);
    page << "<p>Its feed is served at <code>/feed?app=";
    page.query_value(application.name) << "</code>, written in ";
    page.text(application.code_page) << ". <a href=\"/stats?name=";
    page.query_value(application.name) << "\">Statistics</a></p><p>A hint's start and end are calendar dates that each host reads in its own local time: a date "
            "begins first at UTC+14 and last at UTC\xe2\x88\x92" "12. The state is by the publisher's clock, ";
    page.text(utc_time_text(now)) << ".</p><table><thead><tr><th scope=\"col\">Id</th><th scope=\"col\">Lines</th>"
                                     "<th scope=\"col\">Address</th><th scope=\"col\">Start</th>"
                                     "<th scope=\"col\">End</th><th scope=\"col\">State</th></tr></thead><tbody>";
    const uint32_t gethints = served_gethints(options);
    for (const StoredHint &hint : hints) {
        const HintStatus status = hint_status(hint, gethints, now);
        page << "<tr><td>";
        page.text(hint.id) << "</td><td>";
        page.text(hint.line1) << "<br>";
        page.text(hint.line2) << "</td><td>";
        page.text(hint.url) << "</td>";
        date_cell(page, hint.start, status.start);
        date_cell(page, hint.end, status.end);
        page << "<td class=\"state\">";
        page.text(hint_state_name(status.state));
        if (status.state == HintState::Invalid) {
            page << "<br><small>the library reads the ";
            page.text(status.invalid) << " date as invalid and refuses the hint</small>";
        }
        if (hint.ended_at) {
            page << "<br><small>ended ";
            page.text(utc_time_text(*hint.ended_at)) << "</small>";
        }
        page << "</td></tr>";
    }
    if (hints.empty()) page << "<tr><td colspan=\"6\">No hints.</td></tr>";
    page << "</tbody></table><h2>Try a hint</h2><p>See how a host shows it and what the feed check says of "
            "the feed with it.</p>";
    StoredHint empty;
    hint_form(page, frame, application, empty);
    return end_page(page);
}

std::string preview_page(const PageFrame &frame, const Application &application, const StoredHint &candidate,
                         const HintPreview &preview) {
    Html page;
    begin_page(page, frame);
    page << "<section aria-labelledby=\"shown\"><h2 id=\"shown\">How a host shows it</h2>"
            "<div class=\"hint-preview\" id=\"hint-preview\"><p>";
    page.text(candidate.line1) << "</p><p>";
    page.text(candidate.line2) << "</p></div><p id=\"click-opens\">";
    if (preview.opens) {
        page << "A click opens <code>";
        page.text(*preview.opens) << "</code>.";
    } else {
        page << "A click opens nothing: the library opens only http and https addresses and bare host names.";
    }
    page << "</p></section><section aria-labelledby=\"verdict\"><h2 id=\"verdict\">The feed with it</h2>"
            "<ul id=\"feed-problems\">";
    for (const std::string &refusal : preview.refusals) {
        page << "<li class=\"problem\">";
        page.text(refusal) << "</li>";
    }
    if (!preview.feed_refusal.empty()) {
        page << "<li class=\"problem\">";
        page.text(preview.feed_refusal) << "</li>";
    }
    for (const FeedCheckLine &warning : preview.warnings) {
        page << "<li class=\"problem\">Warning, line ";
        page.number(static_cast<int64_t>(warning.line)) << ": ";
        page.text(warning.text) << "</li>";
    }
    if (preview.refusals.empty() && preview.feed_refusal.empty() && preview.warnings.empty())
        page << "<li>The library reads it as entered, and the feed check has no warning.</li>";
    page << "</ul></section><h2>Change it</h2>";
    hint_form(page, frame, application, candidate);
    page << "<p><a href=\"/app?name=";
    page.query_value(application.name) << "\">Back to the hints of ";
    page.text(application.name) << "</a></p>";
    return end_page(page);
}

std::string audit_page(const PageFrame &frame, const std::vector<AuditEntry> &entries) {
    Html page;
    begin_page(page, frame);
    page << "<p>Every change, newest first; times in UTC.</p><table><thead><tr><th scope=\"col\">When</th>"
            "<th scope=\"col\">Who</th><th scope=\"col\">What</th><th scope=\"col\">Application</th>"
            "<th scope=\"col\">Before</th><th scope=\"col\">After</th></tr></thead><tbody>";
    for (const AuditEntry &entry : entries) {
        page << "<tr><td>";
        page.text(utc_time_text(entry.at)) << "</td><td>";
        page.text(entry.who) << "</td><td>";
        page.text(entry.what) << "</td><td>";
        page.text(entry.application ? *entry.application : "") << "</td><td><pre>";
        page.text(entry.before) << "</pre></td><td><pre>";
        page.text(entry.after) << "</pre></td></tr>";
    }
    if (entries.empty()) page << "<tr><td colspan=\"6\">No changes yet.</td></tr>";
    page << "</tbody></table>";
    return end_page(page);
}

std::string message_page(const PageFrame &frame, const std::string &message) {
    Html page;
    begin_page(page, frame);
    page << "<p role=\"alert\">";
    page.text(message) << "</p>";
    return end_page(page);
}

const char kConsoleStyle[] =
    "body{font-family:system-ui,sans-serif;margin:0;color:#1b1b1b;background:#fafafa;line-height:1.4}"
    "header{display:flex;flex-wrap:wrap;justify-content:space-between;gap:.5rem;padding:.5rem 1rem;"
    "background:#20303f;color:#fff}header a{color:#fff;margin-right:1rem}"
    "main{padding:1rem;max-width:75rem}table{border-collapse:collapse;width:100%;display:block;overflow-x:auto}"
    "th,td{border:1px solid #ccc;padding:.3rem .5rem;text-align:left;vertical-align:top}"
    "pre{margin:0;white-space:pre-wrap;word-break:break-word}label{display:block;font-weight:600}"
    "input{font:inherit;padding:.3rem;width:100%;max-width:30rem;box-sizing:border-box}"
    "button{font:inherit;padding:.3rem .8rem}.inline{display:inline}.problem{color:#a00000;font-weight:600}"
    "select{font:inherit;padding:.3rem}"
    "a:focus,button:focus,input:focus,select:focus{outline:3px solid #f0a000;outline-offset:1px}"
    "small{color:#555}.hint-preview{border:2px solid #20303f;background:#fff;padding:.2rem .8rem;max-width:30rem}"
    "code{word-break:break-all}"
    // The statistics: numbers to the right; the charts' lines told apart by
    // colour, dash and marker, their text larger in the viewBox as the
    // screen narrows, so that it reads alike on a phone.
    "caption{text-align:left;font-weight:600;padding:.3rem 0}.numbers td{text-align:right}"
    ".numbers th{white-space:nowrap}"
    ".chart{display:block;width:100%;max-width:56rem;height:auto;margin:.5rem 0 1rem;background:#fff;"
    "border:1px solid #ccc}.chart text{font-size:14px;fill:#1b1b1b;stroke:none}"
    ".chart .grid{stroke:#e0e0e0}.chart .axis{stroke:#555}"
    ".chart .y-label{text-anchor:end;dominant-baseline:middle}.chart .x-label,.chart .note{text-anchor:middle}"
    ".chart .legend-label{dominant-baseline:middle}.chart .line{fill:none;stroke-width:2.5;stroke-linejoin:round}"
    ".chart .marker{stroke:#fff;stroke-width:1}.dash-1 .line{stroke-dasharray:10 5}"
    ".dash-2 .line{stroke-dasharray:1 5;stroke-linecap:round}"
    ".colour-0{stroke:#0072b2;fill:#0072b2}.colour-1{stroke:#d55e00;fill:#d55e00}"
    ".colour-2{stroke:#009e73;fill:#009e73}.colour-3{stroke:#cc79a7;fill:#cc79a7}"
    ".colour-4{stroke:#56b4e9;fill:#56b4e9}.colour-5{stroke:#e69f00;fill:#e69f00}"
    ".colour-6{stroke:#000;fill:#000}.colour-7{stroke:#8c564b;fill:#8c564b}.colour-other{stroke:#888;fill:#888}"
    "@media (max-width:56rem){.chart text{font-size:17px}}@media (max-width:40rem){.chart text{font-size:22px}}"
    "@media (max-width:30rem){.chart text{font-size:28px}.chart .line{stroke-width:4}}";
