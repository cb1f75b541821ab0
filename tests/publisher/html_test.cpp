// The console's one writer: each text escaped for where it lands, and an
// address from outside let into an href only when it is a web address.
#include "console/html.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(Html, LetsOnlyWebAddressesIntoAnHref) {
    const struct {
        std::string url;
        std::string href;
    } cases[] = {
        {"http://shop.example/spring", "http://shop.example/spring"},
        {"HTTPS://shop.example/", "HTTPS://shop.example/"},
        {"hTtP://shop.example/", "hTtP://shop.example/"},
        // What a browser trims, it trims here too, and judges what is left.
        {" \t\r\n\x01http://shop.example/ \x1f", "http://shop.example/"},
        {"ht\ttp://shop.example/", "http://shop.example/"},
        {"http://shop.example/a b\x01" "c\x7f", "http://shop.example/a%20b%01c%7F"},
        {"http://shop.example/?q=\"'<>&", "http://shop.example/?q=\"'<>&"},  // escaped by the writer, below
        {"javascript:alert(1)", kNoWebAddress},
        {" JaVaScRiPt:alert(1)", kNoWebAddress},
        {"java\nscript:alert(1)", kNoWebAddress},
        {"\x01javascript:alert(1)", kNoWebAddress},
        {"vbscript:msgbox(1)", kNoWebAddress},
        {"data:text/html,<script>alert(1)</script>", kNoWebAddress},
        {"file:///etc/passwd", kNoWebAddress},
        {"mailto:ada@shop.example", kNoWebAddress},
        {"httpx://shop.example/", kNoWebAddress},
        {"http\x01://shop.example/", kNoWebAddress},
        {std::string("http\0://shop.example/", 21), kNoWebAddress},
        {"//evil.example/", kNoWebAddress},
        {"/console.css", kNoWebAddress},
        {"shop.example/spring", kNoWebAddress},  // a bare host: the library's to complete, not a browser's
        {"", kNoWebAddress},
    };
    for (const auto &c : cases) EXPECT_EQ(href_url(c.url), c.href) << c.url;
}

TEST(Html, WritesEachTextForWhereItLands) {
    const struct {
        const char *what;
        std::function<void(Html &)> write;
        std::string written;
    } cases[] = {
        {"a query's values percent-encoded, the URL escaped",
         [](Html &page) { page.link("/app", {{"name", "C++ \"<Tool>\""}, {"id", "a&b=c"}}, "<b>C++</b>"); },
         "<a href=\"/app?name=C%2B%2B%20%22%3CTool%3E%22&amp;id=a%26b%3Dc\">&lt;b&gt;C++&lt;/b&gt;</a>"},
        {"a link without a query", [](Html &page) { page.link("/", {}, "Applications"); },
         "<a href=\"/\">Applications</a>"},
        {"a link to a section of a page, its row said to screen readers alone",
         [](Html &page) { page.link("/app", {{"name", "A#B"}, {"edit", "<x>"}}, "Edit", "#change", "<x>"); },
         "<a href=\"/app?name=A%23B&amp;edit=%3Cx%3E#change\">Edit <span class=\"hidden-label\">&lt;x&gt;</span></a>"},
        {"a web address escaped in its attribute",
         [](Html &page) { page.web_link("http://shop.example/?q=\"'<>&", "it's <here>"); },
         "<a href=\"http://shop.example/?q=&quot;&#39;&lt;&gt;&amp;\">it&#39;s &lt;here&gt;</a>"},
        {"a script's address a link to nowhere",
         [](Html &page) { page.web_link(" JaVaScRiPt:alert(1)", "javascript:alert(1)"); },
         "<a href=\"about:invalid\">javascript:alert(1)</a>"},
        {"a hidden field's value", [](Html &page) { page.hidden("name", "\"><script>alert(1)</script>"); },
         "<input type=\"hidden\" name=\"name\" value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
        {"a form opened with its token", [](Html &page) { page.post_form("/logout", {}, "t\"k", "inline"); },
         "<form method=\"post\" action=\"/logout\" class=\"inline\"><input type=\"hidden\" name=\"csrf\" "
         "value=\"t&quot;k\">"},
        {"a button's form, its label for screen readers alone",
         [](Html &page) {
             page.post_button("/draft/remove", {{"name", "A&B"}, {"id", "x\"y"}}, "token", "Remove", "<x\"y>");
         },
         "<form method=\"post\" action=\"/draft/remove?name=A%26B&amp;id=x%22y\"><input type=\"hidden\" "
         "name=\"csrf\" value=\"token\"><button type=\"submit\">Remove <span class=\"hidden-label\">&lt;x&quot;y&gt;"
         "</span></button></form>"},
        {"a button's label escaped",
         [](Html &page) { page.post_button("/restore", {{"version", "1"}}, "token", "Restore <1>"); },
         "<form method=\"post\" action=\"/restore?version=1\"><input type=\"hidden\" name=\"csrf\" value=\"token\">"
         "<button type=\"submit\">Restore &lt;1&gt;</button></form>"},
    };
    for (const auto &c : cases) {
        Html page;
        c.write(page);
        EXPECT_EQ(page.str(), c.written) << c.what;
    }
}

TEST(Html, BuildsAPathWithItsQuery) {
    EXPECT_EQ(path_with_query("/app", {}), "/app");
    EXPECT_EQ(path_with_query("/restore", {{"name", "C++ Tool"}, {"version", "12"}}),
              "/restore?name=C%2B%2B%20Tool&version=12");
    EXPECT_EQ(path_with_query("/app", {{"name", "a&b=c?d#e/\xc3\xa9"}}), "/app?name=a%26b%3Dc%3Fd%23e%2F%C3%A9");
}

}  // namespace
