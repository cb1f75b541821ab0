#include "console/console_answers.h"

#include <strings.h>

// Content-Type must stay first: the CSV answer in console.cpp overwrites headers[0].
HttpAnswer page_answer(int status, std::string html) {
    return {status,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy",
              "default-src 'none'; style-src 'self'; script-src 'self'; connect-src 'self'; img-src 'self'; "
              "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
             {"X-Content-Type-Options", "nosniff"},
             {"Cache-Control", "no-store"},
             {"Referrer-Policy", "no-referrer"}},
            std::move(html)};
}

HttpAnswer redirect(const std::string &location) {
    HttpAnswer answer = page_answer(303, "");
    answer.headers.emplace_back("Location", location);
    return answer;
}

HttpAnswer not_found(const ConsoleCall &call, const std::string &message) {
    return page_answer(404, message_page(call.frame("Not found"), message));
}

std::string cookie(const std::string &name, const std::string &value, const std::string &path, bool secure,
                   bool ended) {
    return name + "=" + value + "; Path=" + path + "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") +
           (ended ? "; Max-Age=0" : "");
}

std::string lasting_cookie(const std::string &name, const std::string &value, const std::string &path, bool secure,
                           int64_t max_age) {
    return cookie(name, value, path, secure) + "; Max-Age=" + std::to_string(max_age);
}

HintFields hint_fields_from_form(const FormFields &form) {
    static const HintTexts kNew;
    const struct {
        const char *name;
        std::optional<std::string> HintFields::*field;
        const std::string &empty;
    } fields[] = {{"line1", &HintFields::line1, kNew.line1}, {"line2", &HintFields::line2, kNew.line2},
                  {"url", &HintFields::url, kNew.url},       {"start", &HintFields::start, kNew.start},
                  {"end", &HintFields::end, kNew.end}};
    HintFields given;
    for (const auto &field : fields)
        if (const auto value = form.find(field.name); value != form.end())
            given.*field.field = value->second.empty() ? field.empty : value->second;
    return given;
}

StoredHint hint_from_form(const FormFields &form) {
    StoredHint hint;
    if (const auto id = form.find("id"); id != form.end()) hint.id = id->second;
    const HintFields given = hint_fields_from_form(form);
    const struct {
        const std::optional<std::string> &given;
        std::string StoredHint::*field;
    } fields[] = {{given.line1, &StoredHint::line1}, {given.line2, &StoredHint::line2}, {given.url, &StoredHint::url},
                  {given.start, &StoredHint::start}, {given.end, &StoredHint::end}};
    for (const auto &field : fields)
        if (field.given) hint.*field.field = *field.given;
    return hint;
}

std::string cookie_value(const HttpRequest &request, const std::string &name) {
    std::string found;
    for (const auto &[header, value] : request.headers) {
        if (strcasecmp(header.c_str(), "Cookie") != 0) continue;
        size_t at = 0;
        while (at < value.size()) {
            size_t end = value.find(';', at);
            if (end == std::string::npos) end = value.size();
            std::string pair = value.substr(at, end - at);
            const size_t first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? "" : pair.substr(first);
            // The name must match up to the '=', so "velmora_session2=x" is not taken for
            // velmora_session. A later match replaces an earlier one.
            if (pair.compare(0, name.size() + 1, name + "=") == 0) found = pair.substr(name.size() + 1);
            // Steps over the ';'. After the last pair this lies beyond value.size() and ends the
            // loop.
            at = end + 1;
        }
    }
    return found;
}

