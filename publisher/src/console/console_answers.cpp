#include "console/console_answers.h"

HttpAnswer page_answer(int status, std::string html) {
    return {status,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy",
              "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
              "base-uri 'none'"},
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
