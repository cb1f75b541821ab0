// The console's pages as the writer gives them, from data the test makes and
// a clock it sets: the audit list's pages.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "console/console_pages.h"

namespace {

int64_t utc(int year, int month, int day, int hour) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    return static_cast<int64_t>(timegm(&parts));
}

const int64_t kNow = utc(2027, 1, 2, 12);
const PageFrame kFrame{"Tool", "ada", "token"};

struct Shown {
    const char *what;
    std::string page;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
};

void expect_shown(const std::vector<Shown> &cases) {
    for (const Shown &c : cases) {
        for (const std::string &piece : c.has)
            EXPECT_NE(c.page.find(piece), std::string::npos) << c.what << ": " << piece;
        for (const std::string &piece : c.lacks)
            EXPECT_EQ(c.page.find(piece), std::string::npos) << c.what << ": " << piece;
    }
}

TEST(ConsolePages, TheAuditListIsPagedAndFiltered) {
    const std::vector<AuditEntry> entries = {{7, kNow, "ada", "publish --force (past 1 warning)", "Tool", "", ""}};
    const auto audit = [&](const std::string &application, int64_t page, bool older, bool empty = false) {
        return audit_page(kFrame, {empty ? std::vector<AuditEntry>{} : entries, application, {"Other", "Tool"}, page,
                                   older});
    };
    expect_shown({
        {"the newest page of all, older ones after it",
         audit("", 1, true),
         {"<a href=\"/audit?page=2\">Older changes</a>", "<option value=\"\">All, and the users</option>",
          "<td data-label=\"What\">publish --force (past 1 warning)</td>"},
         {"Newer changes", " selected"}},
        {"a middle page of one application",
         audit("Tool", 2, true),
         {"<a href=\"/audit?name=Tool&amp;page=1\">Newer changes</a>",
          "<a href=\"/audit?name=Tool&amp;page=3\">Older changes</a>", "<option value=\"Tool\" selected>Tool</option>",
          "<option value=\"Other\">Other</option>"},
         {}},
        {"the oldest page", audit("", 4, false), {"<a href=\"/audit?page=3\">Newer changes</a>"}, {"Older changes"}},
        {"an application since removed stays a choice",
         audit("Gone", 1, false),
         {"<option value=\"Gone\" selected>Gone</option>"},
         {"Older changes", "Newer changes"}},
        {"a page past the last", audit("", 9, false, true), {"No changes on this page."}, {"No changes yet."}},
    });
}

}  // namespace
