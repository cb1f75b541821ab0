#include "console/page_frame.h"

void begin_page(Html &page, const PageFrame &frame) {
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    page.text(frame.title) << " \xe2\x80\x94 velmora-publish</title>"
                              "<link rel=\"stylesheet\" href=\"/console.css\"><script src=\"/console.js\" defer></script>"
                              "</head><body>";
    if (!frame.user.empty()) {
        page << "<header><nav aria-label=\"Main\"><a href=\"/\">Applications</a> <a href=\"/audit\">Audit list</a>"
                "</nav>";
        page.post_form("/logout", {}, frame.csrf_token, "inline") << "<span>Signed in as ";
        page.text(frame.user) << "</span> <button type=\"submit\">Sign out</button></form></header>";
    }
    page << "<main><h1>";
    page.text(frame.title) << "</h1>";
}

std::string end_page(Html &page) {
    page << "</main></body></html>\n";
    // The text is moved out: page is not to be used after this.
    return page.take();
}

void problem_note(Html &page, const std::string &problem) {
    if (problem.empty()) return;
    page << "<p class=\"problem\" role=\"alert\">";
    page.text(problem) << "</p>";
}
