#include "console/console_answers.h"

#include <strings.h>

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

StoredHint hint_from_form(const FormFields &form) {
    StoredHint hint;
    const struct {
        const char *name;
        std::string StoredHint::*field;
    } fields[] = {{"id", &StoredHint::id},   {"line1", &StoredHint::line1}, {"line2", &StoredHint::line2},
                  {"url", &StoredHint::url}, {"start", &StoredHint::start}, {"end", &StoredHint::end}};
    for (const auto &field : fields)
        if (const auto given = form.find(field.name); given != form.end() && !given->second.empty())
            hint.*field.field = given->second;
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
            if (pair.compare(0, name.size() + 1, name + "=") == 0) found = pair.substr(name.size() + 1);
            at = end + 1;
        }
    }
    return found;
}

