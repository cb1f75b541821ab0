// What the console's answers share: the headers every page carries, the
// redirect after a form, and who signed the request in.
#ifndef VELMORA_PUBLISHER_CONSOLE_ANSWERS_H
#define VELMORA_PUBLISHER_CONSOLE_ANSWERS_H

#include <string>

#include "console/console.h"
#include "console/console_pages.h"
#include "http/http_server.h"

// Every answer: no framing by other sites, nothing from elsewhere, nothing
// kept by the browser's cache.
HttpAnswer page_answer(int status, std::string html);

// 303 to location, after a form.
HttpAnswer redirect(const std::string &location);

// The value of the cookie name in the request's Cookie headers, or empty.
std::string cookie_value(const HttpRequest &request, const std::string &name);

// A hint of a form's fields id, line1, line2, url, start and end; a date
// left empty is now or never.
StoredHint hint_from_form(const FormFields &form);

struct Console::Signed {
    ConsoleSession session;
    PageFrame frame(const std::string &title) const { return {title, session.user_name, session.csrf_token}; }
};

#endif  // VELMORA_PUBLISHER_CONSOLE_ANSWERS_H
