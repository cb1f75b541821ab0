// Signing in and out: the sign-in page and its form, failed sign-ins slowed
// by name and by address, and the session's cookie.
#include "changes/password_hash.h"
#include "console/console_answers.h"
#include "console/console_pages.h"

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

HttpAnswer Console::sign_in_page(const ConsoleCall &call) { return login_page(call.request, "", 200); }

HttpAnswer Console::sign_in(const ConsoleCall &call) {
    const FormFields &form = call.form;
    if (!form.count("name") || !form.count("password")) return form_refused(call, 400);
    const std::string &name = form.at("name");
    const double clock = steady_seconds();
    int64_t retry_after = 0;
    const std::string name_key = "name:" + name;
    if (!failed_by_name_.has_token(name_key, clock, retry_after) ||
        !failed_by_address_.has_token(call.request.client, clock, retry_after)) {
        HttpAnswer answer = login_page(
            call.request, "Too many failed sign-ins: try again in " + std::to_string(retry_after) + " seconds.", 429);
        answer.headers.emplace_back("Retry-After", std::to_string(retry_after));
        return answer;
    }
    const std::optional<User> user = database_->user(name);
    // A missing user costs a hash too, so that timing tells no names.
    static const std::string kNoOnesHash = hash_password(random_token()).value_or("");
    const bool matches = password_matches(user ? user->password_hash : kNoOnesHash, form.at("password"));
    if (!user || !matches) {
        int64_t ignored = 0;
        failed_by_name_.take(name_key, clock, ignored);
        failed_by_address_.take(call.request.client, clock, ignored);
        return login_page(call.request, "The name or the password is wrong.", 401);
    }
    const std::string token = random_token();
    database_->remove_sessions_idle_since(call.now - settings_.idle_seconds);
    database_->add_session({token_hash(token), user->name, call.now, call.now, random_token()});
    HttpAnswer answer = redirect("/");
    answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, token, "/", settings_.behind_tls));
    answer.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, "", "/login", settings_.behind_tls, true));
    return answer;
}

HttpAnswer Console::sign_out(const ConsoleCall &call) {
    database_->remove_session(call.session.token_hash);
    HttpAnswer answer = redirect("/login");
    answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, "", "/", settings_.behind_tls, true));
    return answer;
}
