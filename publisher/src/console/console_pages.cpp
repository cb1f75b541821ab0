#include "console/console_pages.h"

#include <algorithm>

#include "console/hint_status.h"
#include "console/hint_timeline.h"
#include "console/html.h"
#include "console/page_frame.h"
#include "publishing/application_options.h"
#include "publishing/feed_timing.h"
#include "publishing/text_rules.h"

namespace {

// A date as written, with when it begins for hosts at each end of the
// time zones.
void date_cell(Html &page, const std::string &written, DateVariant variant, const std::optional<DateSpan> &span) {
    page.text(written);
    if (const std::optional<std::string> warning = unreal_date_warning("the date", written, variant)) {
        page << "<br><small class=\"problem\">";
        page.text(*warning) << "</small>";
    }
    if (span) {
        page << "<br><small>begins at UTC+14 ";
        page.text(utc_time_text(span->first)) << ", at UTC\xe2\x88\x92" "12 ";
        page.text(utc_time_text(span->last)) << "</small>";
    }
}

// The fields of a hint, filled with candidate, previewed on /preview; its
// id fixed when the form changes that hint.
void hint_form(Html &page, const PageFrame &frame, const Application &application, const StoredHint &candidate,
               bool fixed_id) {
    page.post_form("/preview", {{"name", application.name}}, frame.csrf_token, "hint-form");
    const struct {
        const char *name;
        const std::string &value;
        const char *note;  // said under the field, when not empty
    } fields[] = {{"id", candidate.id, ""},     {"line1", candidate.line1, ""}, {"line2", candidate.line2, ""},
                  {"url", candidate.url, ""},   {"start", candidate.start, ""},
                  {"end", candidate.end, kEndDateMeaning}};
    for (const auto &field : fields) {
        const std::string id = std::string("hint-") + field.name;
        page << "<p><label for=\"";
        page.text(id) << "\">";
        page.text(field.name) << "</label><input id=\"";
        page.text(id) << "\" name=\"";
        page.text(field.name) << "\" value=\"";
        page.text(field.value) << "\"";
        if (fixed_id && std::string_view(field.name) == "id") page << " readonly";
        if (*field.note) {
            page << " aria-describedby=\"";
            page.text(id) << "-note\"><small class=\"field-note\" id=\"";
            page.text(id) << "-note\">";
            page.text(field.note) << "</small></p>";
        } else {
            page << "></p>";
        }
    }
    page << "<p><small>Dates: now, never or M/D/YYYY, read by each host in its own local time.</small></p>"
            "<p><button type=\"submit\">Preview</button> <button type=\"submit\" formaction=\"";
    page.text(path_with_query("/draft/hint", {{"name", application.name}}))
        << "\">Save to the draft</button></p></form>";
}

}  // namespace

std::string login_page(const std::string &form_token, const std::string &problem) {
    Html page;
    begin_page(page, {"Sign in", "", ""});
    problem_note(page, problem);
    page.post_form("/login", {}, form_token)
        << "<p><label for=\"name\">Name</label>"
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
            "<table class=\"stack\"><thead><tr><th scope=\"col\">Application</th><th scope=\"col\">Code page</th>"
            "<th scope=\"col\">Live hints</th><th scope=\"col\">Downloads</th><th scope=\"col\">Clicks</th></tr>"
            "</thead><tbody>";
    for (const ApplicationRow &row : rows) {
        page << "<tr><td data-label=\"Application\">";
        page.link("/app", {{"name", row.application.name}}, row.application.name)
            << "</td><td data-label=\"Code page\">";
        page.text(row.application.code_page) << "</td><td data-label=\"Live hints\">";
        page.number(row.live_hints) << "</td><td data-label=\"Downloads\">";
        page.number(row.downloads) << "</td><td data-label=\"Clicks\">";
        page.number(row.clicks) << "</td></tr>";
    }
    if (rows.empty()) page << "<tr><td colspan=\"5\">No application yet: add one below.</td></tr>";
    page << "</tbody></table><h2>Add an application</h2>";
    page.post_form("/apps", {}, frame.csrf_token);
    page << "<p><label for=\"app-name\">Name, as the host gives it to the library</label>"
            "<input id=\"app-name\" name=\"name\" required></p>"
            "<p><label for=\"codepage\">Code page of its feed</label>"
            "<input id=\"codepage\" name=\"codepage\" value=\"windows-1252\" required></p>"
            "<p><button type=\"submit\">Add</button></p></form>";
    return end_page(page);
}

namespace {

// What the rows of a table of hints offer for each hint that takes it.
struct RowChanges {
    bool edit = false;     // a link to the hint's form
    bool end_now = false;  // ending it on the served feed
    bool remove = false;   // taking it out of the draft
};

// A table of hints with their state, and the changes each row offers; a
// draft's as it would be once published.
void hint_table(Html &page, const PageFrame &frame, const Application &application, const FeedSnapshot &feed,
                const HostHoldings &holdings, const RowChanges &changes, bool draft) {
    const bool changeable = changes.edit || changes.end_now || changes.remove;
    page << "<table class=\"stack\"><thead><tr><th scope=\"col\">Id</th><th scope=\"col\">Lines</th>"
            "<th scope=\"col\">Address</th><th scope=\"col\">Start</th><th scope=\"col\">End</th>"
            "<th scope=\"col\">State</th>";
    if (changeable) page << "<th scope=\"col\">Change</th>";
    page << "</tr></thead><tbody>";
    for (const StoredHint &hint : feed.hints) {
        const HintStatus status = hint_status(hint, holdings);
        page << "<tr><td data-label=\"Id\">";
        page.text(hint.id) << "</td><td data-label=\"Lines\">";
        page.text(hint.line1) << "<br>";
        page.text(hint.line2) << "</td><td data-label=\"Address\">";
        // A link to where a host's click goes; none where it goes nowhere.
        if (const std::optional<std::string> opens = click_address(hint.url, application.code_page))
            page.web_link(*opens, hint.url);
        else
            page.text(hint.url);
        page << "</td><td data-label=\"Start\">";
        date_cell(page, hint.start, DateVariant::Start, status.start);
        page << "</td><td data-label=\"End\">";
        date_cell(page, hint.end, DateVariant::End, status.end);
        if (status.end) {
            page << "<br><small>";
            page.text(kEndDateMeaning) << "</small>";
        }
        page << "</td><td class=\"state\" data-label=\"State\">";
        page.text(hint_state_name(status.state));
        if (status.state == HintState::Invalid) {
            page << "<br><small>the library reads the ";
            page.text(status.invalid) << " date as invalid and refuses the hint</small>";
        }
        // When the version that ended it began to be served.
        if (const HintHolding *held = holdings.find(hint.id); hint.ended && held && held->taken_off_since) {
            page << "<br><small>ended ";
            page.text(utc_time_text(*held->taken_off_since)) << "</small>";
        }
        if (draft)
            page << "<br><small>once published, ";
        else
            page << "<br><small>";
        page.text(holds_until_text(holdings, hint.id)) << "</small>";
        page << "</td>";
        if (changeable) {
            // An ended hint takes no change: it is served only to take it off hosts.
            page << "<td class=\"changes\" data-label=\"Change\">";
            if (changes.edit && !hint.ended)
                page.link("/app", {{"name", application.name}, {"edit", hint.id}}, "Edit", "#change", hint.id);
            if (changes.end_now && !hint.ended && status.state != HintState::Ended)
                page.post_button("/hint/end", {{"name", application.name}, {"id", hint.id}}, frame.csrf_token,
                                 "End now", hint.id);
            if (changes.remove)
                page.post_button("/draft/remove", {{"name", application.name}, {"id", hint.id}}, frame.csrf_token,
                                 "Remove", hint.id);
            page << "</td>";
        }
        page << "</tr>";
    }
    if (feed.hints.empty()) page << "<tr><td colspan=\"7\">No hints.</td></tr>";
    page << "</tbody></table>";
}

void draft_section(Html &page, const PageFrame &frame, const Application &application, const ScheduleView &view) {
    page << "<h2 id=\"draft\">Draft</h2>";
    if (!view.draft) {
        page << "<p>No draft: saving a hint or the options below begins one from the served feed. Hosts see "
                "nothing of it until it is published.</p>";
        return;
    }
    const DraftView &draft = *view.draft;
    page << "<p>Last changed ";
    page.text(utc_time_text(draft.stored.changed_at)) << " by ";
    page.text(draft.stored.changed_by) << ". Hosts see nothing of it until it is published.</p>";
    hint_timeline(page, "draft-timeline", draft.snapshot.hints, draft.verdict.holdings, true);
    hint_table(page, frame, application, draft.snapshot, draft.verdict.holdings, {.edit = true, .remove = true},
               true);
    page << "<h3>What publishing changes</h3><ul id=\"draft-differences\">";
    for (const std::string &line : draft.differences) {
        page << "<li>";
        page.text(line) << "</li>";
    }
    if (draft.differences.empty()) page << "<li>Nothing: the draft is the served feed.</li>";
    page << "</ul><h3>The library's verdict</h3><ul id=\"draft-verdict\">";
    if (draft.verdict.refusal) {
        page << "<li class=\"problem\">";
        page.text(draft.verdict.refusal->text) << "</li>";
    }
    for (const FeedCheckLine &warning : draft.verdict.warnings) {
        page << "<li class=\"problem\">Warning, line ";
        page.number(static_cast<int64_t>(warning.line)) << ": ";
        page.text(warning.text) << "</li>";
    }
    for (const FeedCheckLine &note : draft.verdict.ended_copy_warnings) {
        page << "<li>Of an ended copy, line ";
        page.number(static_cast<int64_t>(note.line)) << ": ";
        page.text(note.text) << " (served only to take the hint off hosts; it holds nothing back)</li>";
    }
    for (const std::string &id : draft.verdict.ended) {
        page << "<li>Hint ";
        page.text(id) << " is left out: it is served as ended while hosts may hold it.</li>";
    }
    if (!draft.verdict.refusal && draft.verdict.warnings.empty())
        page << "<li>The library reads it as meant, and the feed check has no warning.</li>";
    page << "</ul>";
    page.post_form("/publish", {{"name", application.name}}, frame.csrf_token);
    if (!draft.verdict.warnings.empty())
        page << "<p><input type=\"checkbox\" id=\"force\" name=\"force\" value=\"1\" class=\"check\">"
                "<label for=\"force\" class=\"inline\">Publish despite the warnings</label></p>";
    page << "<p><button type=\"submit\">Publish</button></p></form>";
    page.post_form("/draft/discard", {{"name", application.name}}, frame.csrf_token)
        << "<p><button type=\"submit\">Discard the draft</button></p></form>";
}

// The hint of id as a change finds it: in the draft, or in the served feed
// that a draft would begin from; none when it is not there or is ended.
const StoredHint *editable_hint(const ScheduleView &view, const std::string &id) {
    for (const StoredHint &hint : view.draft ? view.draft->snapshot.hints : view.served.hints)
        if (!id.empty() && hint.id == id && !hint.ended) return &hint;
    return nullptr;
}

// The form of a new hint, or of the hint asked to be changed.
void change_section(Html &page, const PageFrame &frame, const Application &application, const ScheduleView &view) {
    if (const StoredHint *editing = editable_hint(view, view.edit)) {
        page << "<h2 id=\"change\">Change hint ";
        page.text(editing->id) << "</h2><p>The form holds the hint as ";
        page.text(view.draft ? "the draft has it" : "it is served")
            << ": a field left as it is keeps its value. Saving changes the draft; Publish serves it.</p>";
        hint_form(page, frame, application, *editing, true);
        page << "<p>";
        page.link("/app", {{"name", application.name}}, "Add a new hint instead", "#change") << "</p>";
        return;
    }
    page << "<h2 id=\"change\">Add or change a hint</h2>";
    if (!view.edit.empty())
        problem_note(page, "There is no hint \"" + view.edit + "\" to change: it has been removed or ended.");
    page << "<p>A hint of an id the draft has is changed, another is added; Edit beside a hint fills the form "
            "with it. Preview shows how a host shows it and what the feed check says, before it is saved.</p>";
    hint_form(page, frame, application, StoredHint{}, false);
}

void options_form(Html &page, const PageFrame &frame, const Application &application, const StoredOptions &options) {
    page << "<h2>Options of the feed</h2><p>An empty field is served as its default. Saved to the draft; the "
            "verdict above judges them with the hints.</p>";
    page.post_form("/draft/options", {{"name", application.name}}, frame.csrf_token);
    for (size_t i = 0; i < kApplicationOptionCount; i++) {
        const ApplicationOption &option = kApplicationOptions[i];
        const auto value = options.find(option.key);
        page << "<p><label for=\"option-";
        page.text(option.key) << "\">";
        page.text(option.key) << " <small>(default: ";
        page.text(*option.default_value ? option.default_value : "empty") << ")</small></label><input id=\"option-";
        page.text(option.key) << "\" name=\"";
        page.text(option.key) << "\" value=\"";
        page.text(value == options.end() ? "" : value->second) << "\"></p>";
    }
    page << "<p><button type=\"submit\">Save the options to the draft</button></p></form>";
}

void versions_section(Html &page, const PageFrame &frame, const Application &application,
                      const std::vector<FeedVersion> &versions) {
    page << "<h2>Versions</h2>";
    if (versions.empty()) {
        page << "<p>None yet: each change to what is served, a publication or a verb's, is kept here, to restore "
                "into the draft.</p>";
        return;
    }
    page << "<table class=\"stack\"><thead><tr><th scope=\"col\">Version</th><th scope=\"col\">Published (UTC)</th>"
            "<th scope=\"col\">By</th><th scope=\"col\">Restore</th></tr></thead><tbody>";
    for (const FeedVersion &version : versions) {
        page << "<tr><td data-label=\"Version\">";
        page.number(version.version) << "</td><td data-label=\"Published\">";
        page.text(utc_time_text(version.published_at)) << "</td><td data-label=\"By\">";
        page.text(version.published_by) << "</td><td data-label=\"Restore\">";
        const std::string number = std::to_string(version.version);
        page.post_button("/restore", {{"name", application.name}, {"version", number}}, frame.csrf_token,
                         "Restore version " + number + " into the draft")
            << "</td></tr>";
    }
    page << "</tbody></table>";
}

}  // namespace

std::string schedule_page(const PageFrame &frame, const Application &application, const ScheduleView &view,
                          int64_t now) {
    Html page;
    begin_page(page, frame);
    page << "<p>Its feed is served at <code>";
    page.text(path_with_query("/feed", {{"app", application.name}})) << "</code>, written in ";
    page.text(application.code_page) << ". ";
    page.link("/stats", {{"name", application.name}}, "Statistics") << " ";
    page.link("/audit", {{"name", application.name}}, "Its changes in the audit list")
        << "</p><p>A hint's start and end are calendar dates that each host reads in its own local time: a date "
           "begins first at UTC+14 and last at UTC\xe2\x88\x92" "12. The state is by the publisher's clock, ";
    page.text(utc_time_text(now)) << ".</p><h2 id=\"served\">Served now</h2>";
    if (view.draft && !view.draft->differences.empty())
        page << "<p class=\"notice\" id=\"not-published\">Not published: the draft differs from what is served. "
                "<a href=\"#draft\">See the draft</a></p>";
    hint_timeline(page, "served-timeline", view.served.hints, view.holdings, false);
    // The draft is what a change goes to: its rows are edited once there is one.
    hint_table(page, frame, application, view.served, view.holdings, {.edit = !view.draft, .end_now = true},
               false);
    draft_section(page, frame, application, view);
    change_section(page, frame, application, view);
    // Filled by the page's script as the form is typed in.
    page << "<div id=\"live-preview\" aria-live=\"polite\"></div>";
    options_form(page, frame, application, view.draft ? view.draft->snapshot.options : view.served.options);
    versions_section(page, frame, application, view.versions);
    return end_page(page);
}

namespace {

// The preview itself: on its page, and as the fragment the page's script
// puts beside the form as it is typed in.
void preview_section(Html &page, const StoredHint &candidate, const HintPreview &preview) {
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
    for (const Refusal &refusal : preview.refusals) {
        page << "<li class=\"problem\">";
        page.text(refusal.text) << "</li>";
    }
    for (const std::string &warning : preview.date_warnings) {
        page << "<li class=\"problem\">Warning: ";
        page.text(warning) << "</li>";
    }
    if (preview.feed_refusal) {
        page << "<li class=\"problem\">";
        page.text(preview.feed_refusal->text) << "</li>";
    }
    for (const FeedCheckLine &warning : preview.warnings) {
        page << "<li class=\"problem\">Warning, line ";
        page.number(static_cast<int64_t>(warning.line)) << ": ";
        page.text(warning.text) << "</li>";
    }
    if (preview.refusals.empty() && preview.date_warnings.empty() && !preview.feed_refusal && preview.warnings.empty())
        page << "<li>The library reads it as entered, and the feed check has no warning.</li>";
    page << "</ul></section>";
}

}  // namespace

std::string preview_page(const PageFrame &frame, const Application &application, const StoredHint &candidate,
                         const HintPreview &preview) {
    Html page;
    begin_page(page, frame);
    preview_section(page, candidate, preview);
    page << "<h2>Change it</h2>";
    hint_form(page, frame, application, candidate, false);
    page << "<p>";
    page.link("/app", {{"name", application.name}}, "Back to the hints of " + application.name) << "</p>";
    return end_page(page);
}

// Answers the page's script, which waits 300 ms after the last keystroke and puts the result into
// the live-preview element. take gives the markup without a frame, as it goes into a page that has
// one. The script numbers its requests and shows only the answer to the newest: if 3 has been
// asked when the answer to 2 arrives, that answer is dropped.
std::string preview_fragment(const StoredHint &candidate, const HintPreview &preview) {
    Html page;
    preview_section(page, candidate, preview);
    return page.take();
}

std::string audit_page(const PageFrame &frame, const AuditView &view) {
    Html page;
    begin_page(page, frame);
    page << "<form method=\"get\" action=\"/audit\" class=\"filter\"><p><label for=\"audit-application\">"
            "Application</label><select id=\"audit-application\" name=\"name\"><option value=\"\">All, and the "
            "users</option>";
    // One since removed keeps its entries: it stays a choice while it is shown.
    std::vector<std::string> choices = view.applications;
    if (!view.application.empty() &&
        std::find(choices.begin(), choices.end(), view.application) == choices.end())
        choices.push_back(view.application);
    for (const std::string &name : choices) {
        page << "<option value=\"";
        page.text(name) << "\"";
        if (name == view.application) page << " selected";
        page << ">";
        page.text(name) << "</option>";
    }
    page << "</select> <button type=\"submit\">Show</button></p></form>"
            "<p>Every change, and every failed or refused sign-in, newest first; times in UTC. Page ";
    page.number(view.page) << ".</p><table class=\"stack\"><thead><tr><th scope=\"col\">When</th>"
                              "<th scope=\"col\">Who</th><th scope=\"col\">What</th><th scope=\"col\">Application</th>"
                              "<th scope=\"col\">Before</th><th scope=\"col\">After</th></tr></thead><tbody>";
    for (const AuditEntry &entry : view.entries) {
        page << "<tr><td data-label=\"When\">";
        page.text(utc_time_text(entry.at)) << "</td><td data-label=\"Who\">";
        page.text(entry.who) << "</td><td data-label=\"What\">";
        page.text(entry.what) << "</td><td data-label=\"Application\">";
        page.text(entry.application ? *entry.application : "") << "</td><td data-label=\"Before\"><pre>";
        page.text(entry.before) << "</pre></td><td data-label=\"After\"><pre>";
        page.text(entry.after) << "</pre></td></tr>";
    }
    if (view.entries.empty())
        page << "<tr><td colspan=\"6\">" << (view.page > 1 ? Markup("No changes on this page.")
                                                            : Markup("No changes yet.")) << "</td></tr>";
    page << "</tbody></table><nav class=\"pages\" aria-label=\"Pages of the audit list\">";
    const auto page_link = [&](int64_t number, const char *text, Markup side) {
        const std::string shown = std::to_string(number);
        page << "<span class=\"" << side << "\">";
        if (view.application.empty())
            page.link("/audit", {{"page", shown}}, text);
        else
            page.link("/audit", {{"name", view.application}, {"page", shown}}, text);
        page << "</span> ";
    };
    if (view.page > 1) page_link(view.page - 1, "Newer changes", "newer");
    if (view.older) page_link(view.page + 1, "Older changes", "older");
    page << "</nav>";
    return end_page(page);
}

// Used for refusals and errors. The status is chosen by the caller, and so is the frame, which is
// given without user and token when there is no session. The alert role makes a screen reader read
// the message out.
std::string message_page(const PageFrame &frame, const std::string &message) {
    Html page;
    begin_page(page, frame);
    page << "<p role=\"alert\">";
    page.text(message) << "</p>";
    return end_page(page);
}

std::string message_page(const PageFrame &frame, const std::string &message, const Application &application,
                         Markup section, const std::string &back) {
    Html page;
    begin_page(page, frame);
    page << "<p role=\"alert\">";
    page.text(message) << "</p><p>";
    page.link("/app", {{"name", application.name}}, back, section) << "</p>";
    return end_page(page);
}

std::string end_hint_page(const PageFrame &frame, const Application &application, const StoredHint &hint,
                          const HostHoldings &ended, bool has_draft) {
    Html page;
    begin_page(page, frame);
    page << "<div class=\"hint-preview\"><p>";
    page.text(hint.line1) << "</p><p>";
    page.text(hint.line2) << "</p></div><p><strong>Ending a hint cannot be undone.</strong> It changes the served "
                             "feed at once, not the draft. ";
    const HintHolding *held = ended.find(hint.id);
    const std::optional<FeedEntry> copy = ended.entry(hint.id);
    if (held && held->taken_off_since && copy) {
        page << "Until ";
        page.text(utc_time_text(ended_copy_served_until(*held))) << " the feed serves it as ended, with the end date ";
        page.text(copy->hint.end) << ", so that each host that fetches it replaces its stored copy and drops it by "
                                     "then; ";
        page.text(holds_until_text(ended, hint.id)) << ".";
    } else {
        page << "No host holds it any longer.";
    }
    page << " An ended hint can no longer be changed.</p>";
    if (has_draft)
        page << "<p class=\"problem\">The draft was begun from the feed served now: once the hint is ended, "
                "Publish refuses that draft. Discard it, or restore a version into a new one.</p>";
    page.post_form("/hint/end", {{"name", application.name}, {"id", hint.id}}, frame.csrf_token);
    page.hidden("confirm", "1") << "<p><button type=\"submit\">";
    page.text("End " + hint.id + " now") << "</button> ";
    page.link("/app", {{"name", application.name}}, "Keep it served", "#served") << "</p></form>";
    return end_page(page);
}
