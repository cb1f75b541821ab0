#include "console/console.h"

#include <arpa/inet.h>
#include <sodium.h>

#include "changes/password_hash.h"
#include "console/console_answers.h"
#include "console/console_pages.h"
#include "console/console_routes.h"
#include "console/form_fields.h"
#include "database/backoff.h"

namespace {

// Tokens compared in constant time.
bool same_token(const std::string &a, const std::string &b) {
    // Empty never matches: a request with no cookie and an empty field would otherwise compare
    // equal. sodium_memcmp reads a.size() bytes of both, so the sizes must be equal before it is
    // called.
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Without a '?' find gives npos and substr keeps the whole target; "/app?name=x" gives "/app".
std::string path_of(const std::string &target) { return target.substr(0, target.find('?')); }

}  // namespace

bool loopback_address(const std::string &address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

Console::Console(std::unique_ptr<Database> database, const ConsoleSettings &settings)
    : database_(std::move(database)), settings_(settings) {}

HttpReply Console::answer(const HttpRequest &request, int64_t now) {
    std::lock_guard<std::mutex> lock(database_mutex_);
    try {
        return {dispatch(request, now), {}};
    } catch (const DatabaseUnavailable &) {
        // Said once by the connection that found it, not on each page.
        HttpAnswer answer = page_answer(503, message_page({"Database unavailable", "", ""},
                                                          "The database is unavailable at the moment. Try again in a "
                                                          "few seconds."));
        answer.headers.emplace_back("Retry-After", retry_after_seconds());
        return {answer, {}};
    } catch (const DatabaseError &failure) {
        return {page_answer(500, message_page({"Database failure", "", ""}, failure.what())), {}};
    }
}

HttpAnswer Console::dispatch(const HttpRequest &request, int64_t now) {
    // A path the table does not have, asked for as a page or a form, is a
    // page for signed-in users that is not there: an old or mistyped link
    // sends a stranger to sign in, as any page does.
    static const ConsoleRoute kUnknownPath = {"", "", ConsoleAccess::SignedIn, &Console::no_such_page};
    const std::string path = path_of(request.target);
    const ConsoleRoute *route = nullptr;
    std::string allowed;
    for (const ConsoleRoute &row : routes()) {
        if (row.path != path) continue;
        if (row.method == request.method) route = &row;
        allowed += (allowed.empty() ? "" : ", ") + std::string(row.method);
    }
    if (!route && !allowed.empty()) return {405, {{"Allow", allowed}}, ""};
    if (!route && request.method != "GET" && request.method != "POST") return page_answer(404, "");
    if (!route) route = &kUnknownPath;

    ConsoleCall call{request, now, {}, {}};
    if (route->access == ConsoleAccess::SignedIn) {
        std::optional<ConsoleSession> session = live_session(request, now);
        if (!session) {
            if (request.method == "GET") return redirect("/login");
            return page_answer(403, message_page({"Signed out", "", ""}, "Your session has ended: sign in again."));
        }
        call.session = std::move(*session);
    }
    if (request.method == "POST") {
        std::optional<FormFields> form = parse_form(request.body);
        if (!form) return form_refused(call, 400);
        // Signed in, the session's token; signing in, the one its page set.
        const std::string expected =
            route->access == ConsoleAccess::SignedIn ? call.session.csrf_token : cookie_value(request, kLoginCookie);
        const auto token = form->find("csrf");
        if (token == form->end() || !same_token(token->second, expected)) return form_refused(call, 403);
        call.form = std::move(*form);
    }
    return (this->*route->handler)(call);
}

// The session of the request's cookie, seen now, unless it has been idle
// too long.
std::optional<ConsoleSession> Console::live_session(const HttpRequest &request, int64_t now) {
    const std::string token = cookie_value(request, kSessionCookie);
    if (token.empty()) return std::nullopt;
    std::optional<ConsoleSession> session = database_->session(token_hash(token));
    if (session && session->last_seen + settings_.idle_seconds < now) {
        database_->remove_session(session->token_hash);
        return std::nullopt;
    }
    if (session) database_->touch_session(session->token_hash, now);
    return session;
}

// A form that could not be read (400) or whose token is not its page's
// (403).
HttpAnswer Console::form_refused(const ConsoleCall &call, int status) {
    if (call.session.user_name.empty())
        return login_page(call.request,
                          status == 400 ? "The form was not complete: fill in the name and the password."
                                        : "The sign-in form had expired: sign in again.",
                          status);
    if (status == 400) return page_answer(400, message_page(call.frame("Not a form"), "The form could not be read."));
    return page_answer(403, message_page(call.frame("Refused"),
                                         "The form did not come from this console's page: reload the page and send "
                                         "it again."));
}

std::optional<Application> Console::named_application(const ConsoleCall &call) {
    return database_->application(call.query("name"));
}
