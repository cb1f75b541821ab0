#include "console/console.h"

#include <arpa/inet.h>
#include <sodium.h>
#include <strings.h>

#include <ctime>

#include "changes/audit_change.h"
#include "changes/password_hash.h"
#include "console/console_answers.h"
#include "console/console_assets.h"
#include "console/console_pages.h"
#include "console/form_fields.h"
#include "console/hint_preview.h"
#include "console/html.h"
#include "console/stats_page.h"
#include "publishing/code_page.h"
#include "publishing/feed_timing.h"
#include "publishing/publisher_options.h"
#include "publishing/text_rules.h"

namespace {

constexpr char kSessionCookie[] = "velmora_session";
constexpr char kLoginCookie[] = "velmora_login";  // the login form's token, sent back with it
constexpr int64_t kWeek = 7 * 24 * 60 * 60;

std::string cookie(const std::string &name, const std::string &value, const std::string &path, bool secure,
                   bool ended = false) {
    return name + "=" + value + "; Path=" + path + "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") +
           (ended ? "; Max-Age=0" : "");
}

// Tokens compared in constant time.
bool same_token(const std::string &a, const std::string &b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string path_of(const std::string &target) { return target.substr(0, target.find('?')); }

}  // namespace


bool loopback_address(const std::string &address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

Console::Console(std::unique_ptr<Database> database, const ConsoleSettings &settings)
    : database_(std::move(database)),
      settings_(settings),
      failed_by_name_(settings.failed_logins_rate, settings.failed_logins_burst),
      failed_by_address_(settings.failed_logins_rate, settings.failed_logins_burst) {}

HttpReply Console::answer(const HttpRequest &request) {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    std::lock_guard<std::mutex> lock(database_mutex_);
    try {
        return {route(request, now), {}};
    } catch (const DatabaseError &failure) {
        return {page_answer(500, message_page({"Database failure", "", ""}, failure.what())), {}};
    }
}

HttpAnswer Console::route(const HttpRequest &request, int64_t now) {
    const std::string path = path_of(request.target);
    const bool get = request.method == "GET", post = request.method == "POST";
    if (!get && !post) return {405, {{"Allow", "GET, POST"}}, ""};
    if ((path == "/console.css" || path == "/console.js") && get)
        return {200,
                {{"Content-Type", path == "/console.css" ? "text/css" : "text/javascript"},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"}},
                std::string(path == "/console.css" ? kConsoleStyle : kConsoleScript)};
    // A browser asks for its icon unbidden: sent to the login page, it
    // would be given a new sign-in token behind the form's back.
    if (path == "/favicon.ico") return page_answer(404, "");
    if (path == "/login") return get ? login_page(request, "", 200) : log_in(request, now);

    // Every other page needs a session that has not been idle too long.
    const std::string token = cookie_value(request, kSessionCookie);
    std::optional<ConsoleSession> session;
    if (!token.empty()) session = database_->session(token_hash(token));
    if (session && session->last_seen + settings_.idle_seconds < now) {
        database_->remove_session(session->token_hash);
        session.reset();
    }
    if (!session) {
        if (get) return redirect("/login");
        return page_answer(403, message_page({"Signed out", "", ""}, "Your session has ended: sign in again."));
    }
    database_->touch_session(session->token_hash, now);
    return signed_in({*session}, request, now);
}

// The sign-in form's token: the one the browser holds, so that a second
// login page (another tab, a reload) leaves the first one working.
HttpAnswer Console::login_page(const HttpRequest &request, const std::string &problem, int status) {
    std::string form_token = cookie_value(request, kLoginCookie);
    if (form_token.size() != 64 || form_token.find_first_not_of("0123456789abcdef") != std::string::npos)
        form_token = random_token();
    HttpAnswer answer = page_answer(status, ::login_page(form_token, problem));
    answer.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, form_token, "/login", settings_.behind_tls));
    return answer;
}

HttpAnswer Console::log_in(const HttpRequest &request, int64_t now) {
    const std::optional<FormFields> form = parse_form(request.body);
    if (!form || !form->count("name") || !form->count("password") || !form->count("csrf"))
        return login_page(request, "The form was not complete: fill in the name and the password.", 400);
    if (!same_token(form->at("csrf"), cookie_value(request, kLoginCookie)))
        return login_page(request, "The sign-in form had expired: sign in again.", 403);
    const std::string &name = form->at("name");
    const double clock = steady_seconds();
    int64_t retry_after = 0;
    const std::string name_key = "name:" + name;
    if (!failed_by_name_.has_token(name_key, clock, retry_after) ||
        !failed_by_address_.has_token(request.client, clock, retry_after)) {
        HttpAnswer answer = login_page(
            request, "Too many failed sign-ins: try again in " + std::to_string(retry_after) + " seconds.", 429);
        answer.headers.emplace_back("Retry-After", std::to_string(retry_after));
        return answer;
    }
    const std::optional<User> user = database_->user(name);
    // A missing user costs a hash too, so that timing tells no names.
    static const std::string kNoOnesHash = hash_password(random_token()).value_or("");
    const bool matches = password_matches(user ? user->password_hash : kNoOnesHash, form->at("password"));
    if (!user || !matches) {
        int64_t ignored = 0;
        failed_by_name_.take(name_key, clock, ignored);
        failed_by_address_.take(request.client, clock, ignored);
        return login_page(request, "The name or the password is wrong.", 401);
    }
    const std::string token = random_token();
    database_->remove_sessions_idle_since(now - settings_.idle_seconds);
    database_->add_session({token_hash(token), user->name, now, now, random_token()});
    HttpAnswer answer = redirect("/");
    answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, token, "/", settings_.behind_tls));
    answer.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, "", "/login", settings_.behind_tls, true));
    return answer;
}

HttpAnswer Console::signed_in(const Signed &who, const HttpRequest &request, int64_t now) {
    const std::string path = path_of(request.target);
    std::optional<FormFields> form;
    if (request.method == "POST") {
        form = parse_form(request.body);
        if (!form) return page_answer(400, message_page(who.frame("Not a form"), "The form could not be read."));
        const auto csrf = form->find("csrf");
        if (csrf == form->end() || !same_token(csrf->second, who.session.csrf_token))
            return page_answer(403, message_page(who.frame("Refused"),
                                                 "The form did not come from this console's page: reload the "
                                                 "page and send it again."));
    }

    if (path == "/logout" && form) {
        database_->remove_session(who.session.token_hash);
        HttpAnswer answer = redirect("/login");
        answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, "", "/", settings_.behind_tls, true));
        return answer;
    }
    if (path == "/" && !form) {
        std::vector<ApplicationRow> rows;
        for (const Application &application : database_->applications()) {
            ApplicationRow row{application};
            const StoredOptions options = database_->options(application.name);
            for (const StoredHint &hint : database_->hints(application.name))
                row.live_hints += hint_served(hint, served_gethints(options), now) && !hint.ended_at;
            for (const EventCount &count : database_->event_counts(application.name, now - kWeek))
                (count.action == "hint" ? row.clicks : row.downloads) += count.count;
            rows.push_back(row);
        }
        return page_answer(200, applications_page(who.frame("Applications"), rows, ""));
    }
    if (path == "/apps" && form) {
        const std::string name = form->count("name") ? form->at("name") : "";
        const std::string code_page = form->count("codepage") ? form->at("codepage") : kDefaultCodePage;
        std::string problem = code_page_refusal(code_page);
        if (problem.empty()) problem = application_name_refusal(name, code_page);
        if (problem.empty()) {
            Transaction transaction(*database_);
            if (database_->application(name)) {
                problem = "application \"" + name + "\" exists already";
            } else {
                database_->add_application({name, code_page, 0, now});
                audit_change(*database_, who.session.user_name, now, "app add", name, "",
                             audit_text({{"name", name}, {"codepage", code_page}}));
                transaction.commit();
                return redirect("/app?name=" + percent_encoded(name));
            }
        }
        return page_answer(400, message_page(who.frame("Not added"), problem));
    }
    if (form)
        if (std::optional<HttpAnswer> answer = draft_change(who, path, request, *form, now)) return *answer;
    if (path == "/app" && !form) {
        const std::optional<Application> application = database_->application(query_field(request.target, "name"));
        if (!application) return page_answer(404, message_page(who.frame("Not found"), "No such application."));
        ScheduleView view{served_snapshot(*database_, application->name), std::nullopt,
                          database_->feed_versions(application->name, 10)};
        if (std::optional<StoredDraft> stored = database_->draft(application->name)) {
            FeedSnapshot snapshot = open_draft(*database_, *application);
            std::vector<std::string> differences = draft_differences(view.served, snapshot);
            view.draft = DraftView{*stored, std::move(snapshot), std::move(differences),
                                   judge_draft(*database_, *application, now)};
        }
        return page_answer(200, schedule_page(who.frame(application->name), *application, view, now));
    }
    if (path == "/preview" && form) {
        const std::optional<Application> application = database_->application(query_field(request.target, "name"));
        if (!application) return page_answer(404, message_page(who.frame("Not found"), "No such application."));
        const StoredHint candidate = hint_from_form(*form);
        const HintPreview preview = preview_hint(*application, database_->options(application->name),
                                                 database_->hints(application->name), candidate, now);
        if (query_field(request.target, "fragment") == "1")
            return page_answer(200, preview_fragment(candidate, preview));
        return page_answer(200, preview_page(who.frame("Preview of a hint for " + application->name), *application,
                                             candidate, preview));
    }
    if ((path == "/stats" || path == "/stats.csv") && !form) {
        const std::optional<Application> application = database_->application(query_field(request.target, "name"));
        if (!application) return page_answer(404, message_page(who.frame("Not found"), "No such application."));
        const int days = stats_days(query_field(request.target, "days"));
        const std::vector<EventCount> counts =
            database_->event_counts(application->name, stats_range(days, now).since());
        if (path == "/stats")
            return page_answer(200, stats_page(who.frame("Statistics of " + application->name), *application, counts,
                                               days, now));
        HttpAnswer csv = page_answer(200, stats_csv(counts, days, now));
        csv.headers[0] = {"Content-Type", "text/csv; charset=utf-8"};
        csv.headers.emplace_back("Content-Disposition", "attachment; filename=\"stats.csv\"");
        return csv;
    }
    if (path == "/audit" && !form)
        return page_answer(200, audit_page(who.frame("Audit list"), database_->audit_entries(200, std::nullopt)));
    return page_answer(404, message_page(who.frame("Not found"), "There is no such page."));
}
