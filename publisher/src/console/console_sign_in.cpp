// Signing in and out: the sign-in page and its form, failed sign-ins
// slowed by name and address or by device (sign_in_limits.h), and the
// session's and the device's cookies.
#include "changes/password_hash.h"
#include "console/console_answers.h"
#include "console/console_pages.h"
#include "console/sign_in_limits.h"
#include "http/client_address.h"
#include "publishing/code_page.h"

namespace {

// A wait as a person reads it: seconds up to two minutes, then minutes,
// rounded up.
std::string wait_text(int64_t seconds) {
    if (seconds < 120) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    return std::to_string((seconds + 59) / 60) + " minutes";
}

}  // namespace

// The sign-in form's token: the one the browser holds, so that a second
// login page (another tab, a reload) leaves the first one working.
HttpAnswer Console::login_page(const HttpRequest &request, const std::string &problem, int status) {
    std::string form_token = cookie_value(request, kLoginCookie);
    if (!random_token_shaped(form_token)) form_token = random_token();
    HttpAnswer answer = page_answer(status, ::login_page(form_token, problem));
    answer.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, form_token, "/login", settings_.behind_tls));
    return answer;
}

HttpAnswer Console::sign_in_page(const ConsoleCall &call) { return login_page(call.request, "", 200); }

// A name that exists and one that does not are answered alike, refused
// alike and slowed alike.
HttpAnswer Console::sign_in(const ConsoleCall &call) {
    const FormFields &form = call.form;
    if (!form.count("name") || !form.count("password")) return form_refused(call, 400);
    const std::string &name = form.at("name");
    SignInTry attempt(*database_, settings_.sign_in, name, client_address(call.request, settings_.trusted_proxy),
                      cookie_value(call.request, kDeviceCookie), call.now);
    if (const int64_t wait = attempt.wait()) {
        attempt.refused();
        HttpAnswer answer =
            login_page(call.request, "Too many failed sign-ins: try again in " + wait_text(wait) + ".", 429);
        answer.headers.emplace_back("Retry-After", std::to_string(wait));
        return answer;
    }
    // No user's name is other than UTF-8, which PostgreSQL would refuse to look up.
    const std::optional<User> user = valid_utf8(name) ? database_->user(name) : std::nullopt;
    // A missing user costs a hash too, so that timing tells no names.
    static const std::string kNoOnesHash = hash_password(random_token()).value_or("");
    const bool matches = password_matches(user ? user->password_hash : kNoOnesHash, form.at("password"));
    if (!user || !matches) {
        const int64_t wait = attempt.failed();
        return login_page(call.request,
                          "The name or the password is wrong." +
                              (wait ? " Try again in " + wait_text(wait) + "." : std::string()),
                          401);
    }
    const std::string device = attempt.signed_in();
    const std::string token = random_token();
    database_->remove_sessions_idle_since(call.now - settings_.idle_seconds);
    database_->add_session({token_hash(token), user->name, call.now, call.now, random_token()});
    HttpAnswer answer = redirect("/");
    answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, token, "/", settings_.behind_tls));
    answer.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, "", "/login", settings_.behind_tls, true));
    if (!device.empty())
        answer.headers.emplace_back("Set-Cookie", lasting_cookie(kDeviceCookie, device, "/login", settings_.behind_tls,
                                                                 settings_.sign_in.device_lifetime));
    return answer;
}

HttpAnswer Console::sign_out(const ConsoleCall &call) {
    database_->remove_session(call.session.token_hash);
    HttpAnswer answer = redirect("/login");
    answer.headers.emplace_back("Set-Cookie", cookie(kSessionCookie, "", "/", settings_.behind_tls, true));
    return answer;
}
