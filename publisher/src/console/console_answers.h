// What the console's answers share: the headers every page carries, the
// redirect after a form, the cookies, and the request as its route's
// checks let it through.
#ifndef VELMORA_PUBLISHER_CONSOLE_ANSWERS_H
#define VELMORA_PUBLISHER_CONSOLE_ANSWERS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "changes/hint_changes.h"
#include "console/console.h"
#include "console/console_pages.h"
#include "console/form_fields.h"
#include "http/http_server.h"

inline constexpr char kSessionCookie[] = "velmora_session";
inline constexpr char kLoginCookie[] = "velmora_login";  // the sign-in form's token, sent back with it
inline constexpr char kDeviceCookie[] = "velmora_device";  // a browser that has signed in, to the sign-in form

// A request that has passed its route's checks.
struct ConsoleCall {
    const HttpRequest &request;
    int64_t now;
    ConsoleSession session;  // the signed-in user's; empty on a route for anyone
    FormFields form;         // a POST's fields, its token checked; empty on a GET

    // A field of the target's query, as query_field reads it.
    std::string query(std::string_view name) const { return query_field(request.target, name); }
    PageFrame frame(const std::string &title) const { return {title, session.user_name, session.csrf_token}; }
};

// Every answer: no framing by other sites, nothing from elsewhere, nothing
// kept by the browser's cache.
HttpAnswer page_answer(int status, std::string html);

// 303 to location, after a form.
HttpAnswer redirect(const std::string &location);

// 404 with message on a page of the signed-in user.
HttpAnswer not_found(const ConsoleCall &call, const std::string &message);

// A Set-Cookie value: only for this site's own requests, never for scripts.
std::string cookie(const std::string &name, const std::string &value, const std::string &path, bool secure,
                   bool ended = false);

// As cookie, kept by the browser for max_age seconds beyond its session.
std::string lasting_cookie(const std::string &name, const std::string &value, const std::string &path, bool secure,
                           int64_t max_age);

// The value of the cookie name in the request's Cookie headers, or empty.
std::string cookie_value(const HttpRequest &request, const std::string &name);

// The texts a hint form gives: each of line1, line2, url, start and end
// that the form has, a date left empty as now or never; one it has not is
// not given, so that a change keeps it.
HintFields hint_fields_from_form(const FormFields &form);

// The hint of a form's id and hint_fields_from_form, the others as a new
// hint has them.
StoredHint hint_from_form(const FormFields &form);

#endif  // VELMORA_PUBLISHER_CONSOLE_ANSWERS_H
