// The console over raw HTTP on its own listener: sessions, form tokens,
// failed sign-ins slowed by the client behind its proxy, idle sessions
// ended, hostile text shown as text, and the headers every page carries.
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "changes/password_hash.h"
#include "console/console_routes.h"
#include "database/database.h"
#include "serve_harness.h"
#include "test_databases.h"

namespace {

// The space makes quoting matter in the shell command of SetUp. In a form's body the same password
// is written correct+horse.
const std::string kPassword = "correct horse";

// Without a line end in the answer, find gives npos and the whole answer is returned, which then
// shows in the failed check.
std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

// The value of the header name in answer; empty when absent.
std::string header(const std::string &answer, const std::string &name) {
    // Only the head is searched, so a line in the body that looks like a header is not taken for
    // one.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    // The line break before the name keeps it from matching the end of a longer header's name. The
    // search minds upper and lower case.
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Four characters besides the name: the line break before it and the ": " after it.
    const size_t begin = at + name.size() + 4;
    // The last header has no line break left in head. The length then wraps to a huge number, and
    // substr takes the rest.
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

// The cookie name's value as the answer sets it.
std::string set_cookie(const std::string &answer, const std::string &name) {
    // The loop's body returns at the first match, so it works as an if: of two cookies with the
    // same name, the first counts.
    for (size_t at = answer.find("\r\nSet-Cookie: " + name + "="); at != std::string::npos;) {
        // 14 is the length of the line break and "Set-Cookie: " (2 + 12), and the 1 is for the "="
        // after the name. The value ends at the ";" before its attributes.
        const size_t begin = at + 14 + name.size() + 1;
        return answer.substr(begin, answer.find(';', begin) - begin);
    }
    return "";
}

std::string body_of(const std::string &answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// The fixture of the console's tests. SetUp leaves a database with the application Tool, its hint
// x and the user ada. Each test then starts the server with the options it needs and talks to it
// through get, post and sign_in, which write the requests out by hand so that cookies, tokens and
// client addresses can be wrong on purpose.
class Console : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        // A failed ASSERT in the base's SetUp returns only from that function. Without this check
        // the commands below would run on a setup that is not there.
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "Tool"}), 0);
        // The hint's line and address hold characters that are special in HTML.
        // ShowsHostileTextAsText looks for them in escaped form.
        ASSERT_EQ(run({"hint", "add", "Tool", "--id", "x", "--line1", "<script>alert(1)</script>", "--url",
                       "http://shop.example/?a=1&b=\"2\""}),
                  0);
        // The password goes to the program through a pipe, not as an argument. shell_word quotes
        // it and the paths, and the program's output is dropped.
        const std::string command = "printf '%s\\n' " + shell_word(kPassword) + " | " +
                                    shell_word(VELMORA_PUBLISH_PROGRAM) + " user add ada --db " +
                                    shell_word(database_) + " >/dev/null 2>&1";
        // The status of a pipeline is that of its last command, so 0 means that user add
        // succeeded.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The last argument picks the console's listener. Calls of exchange without it go to the
    // public one. from is the address the client connects from, which the limits on sign-ins count
    // by.
    std::string console(const std::string &request, const char *from = "127.0.0.1") const {
        return exchange(request, from, true);
    }
    // An empty session sends no Cookie header at all, which is how the tests ask as somebody not
    // signed in.
    std::string get(const std::string &path, const std::string &session = "") const {
        return console("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       (session.empty() ? "" : "Cookie: velmora_session=" + session + "\r\n") + "\r\n");
    }
    // body must already be encoded as a form. Content-Length is counted from it, so it may hold
    // any bytes.
    std::string post(const std::string &path, const std::string &body, const std::string &cookies,
                     const char *from = "127.0.0.1") const {
        return console("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nCookie: " + cookies + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body,
                       from);
    }
    // The sign-in's answer for name and password, through the login form.
    std::string sign_in(const std::string &name, const std::string &password, const char *from = "127.0.0.1") const {
        // The form is fetched from the default address whatever from says. Only the sign-in itself
        // comes from the address under test.
        const std::string form = get("/login");
        const std::string token = set_cookie(form, "velmora_login");
        // The login form carries the same token as its cookie. There is no session yet that could
        // hold one, so the server can compare the two when they come back.
        EXPECT_NE(body_of(form).find("value=\"" + token + "\""), std::string::npos);
        // name and password are put in as they are, so callers pass them already encoded, a space
        // as "+".
        return post("/login", "csrf=" + token + "&name=" + name + "&password=" + password,
                    "velmora_login=" + token, from);
    }
    // Empty when the sign-in was refused, as the answer then sets no such cookie.
    std::string session_of(const std::string &signed_in) const { return set_cookie(signed_in, "velmora_session"); }
    // The form token on a page of the session.
    std::string csrf_of(const std::string &session) const {
        const std::string page = body_of(get("/", session));
        // The 19 characters skipped are the length of the text searched for, and the 64 after them
        // are the token. A page without a form gives an empty token, which the callers' requests
        // then carry.
        const size_t at = page.find("name=\"csrf\" value=\"");
        return at == std::string::npos ? "" : page.substr(at + 19, 64);
    }

};

INSTANTIATE_TEST_SUITE_P(On, Console, testing::ValuesIn(databases()), database_name);

TEST_P(Console, PagesNeedASession) {
    // Port 0 lets the system choose a free port, so test runs beside each other do not collide.
    start_server({"--console", "127.0.0.1:0"});
    // The path that does not exist gets the same answer as the real pages, so somebody without a
    // session cannot tell them apart.
    for (const char *path : {"/", "/audit", "/app?name=Tool", "/nowhere"}) {
        const std::string answer = get(path);
        EXPECT_EQ(status_line(answer), "HTTP/1.0 303 See Other") << path;
        EXPECT_EQ(header(answer, "Location"), "/login") << path;
        // A session cookie the server never gave out counts as none. The first 12 characters are
        // the protocol and the status code.
        EXPECT_EQ(get(path, "0123").substr(0, 12), "HTTP/1.0 303") << path;
    }
    // A form sent without a session is refused outright, not led to the login page as a page
    // request is.
    EXPECT_EQ(status_line(post("/apps", "name=New", "")), "HTTP/1.0 403 Forbidden");
    // The icon a browser asks for by itself is no page: it must not lead to
    // a login page that would hand out another sign-in token.
    EXPECT_EQ(status_line(get("/favicon.ico")), "HTTP/1.0 404 Not Found");
    const std::string login = get("/login");
    EXPECT_EQ(status_line(login), "HTTP/1.0 200 OK");
    EXPECT_NE(header(login, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(header(login, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(login, "Cache-Control"), "no-store");
    // The public listener knows nothing of the console.
    EXPECT_EQ(status_line(exchange(library_request("/login"))), "HTTP/1.0 404 Not Found");
    // Each test stops its server this way. The 0 shows that it ended in good order and did not
    // crash on the requests before.
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// The style sheet and the script as they stand in the source tree, to
// anyone: the login page needs them too.
TEST_P(Console, ServesItsStyleSheetAndScript) {
    start_server({"--console", "127.0.0.1:0"});
    const struct {
        const char *path, *file, *type;
    } assets[] = {{"/console.css", "console.css", "text/css"}, {"/console.js", "console.js", "text/javascript"}};
    for (const auto &asset : assets) {
        std::ifstream file(std::string(VELMORA_CONSOLE_ASSETS) + "/" + asset.file, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        ASSERT_FALSE(bytes.str().empty()) << asset.file;
        const std::string answer = get(asset.path);
        EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << asset.path;
        EXPECT_EQ(header(answer, "Content-Type"), asset.type);
        EXPECT_EQ(header(answer, "Cache-Control"), "no-store");
        EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(body_of(answer), bytes.str()) << asset.path;
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// Each route's checks come from the table: a page for signed-in users
// sends a stranger to sign in, every form needs its page's token, and a
// known path asked with another method says which methods it takes.
TEST_P(Console, ChecksEveryRouteOfTheTable) {
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session;
    const auto request = [&](const std::string &method, const std::string &path, const std::string &with) {
        return console(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n" +
                       (with.empty() ? "" : "Cookie: " + with + "\r\n") + "\r\n");
    };
    // All that a stranger may ask for; the table must not open more.
    const std::set<std::string> open = {"GET /console.css", "GET /console.js", "GET /favicon.ico", "GET /login",
                                        "POST /login"};
    for (const ConsoleRoute &route : ::Console::routes()) {
        const std::string method(route.method), path = std::string(route.path) + "?name=Tool";
        const bool for_anyone = open.count(method + " " + std::string(route.path)) != 0;
        EXPECT_EQ(route.access == ConsoleAccess::Anyone, for_anyone) << path;
        const std::string other = method == "GET" ? "POST" : "GET";
        bool other_taken = false;
        for (const ConsoleRoute &same : ::Console::routes())
            other_taken |= same.path == route.path && same.method == other;
        for (const std::string &refused : other_taken ? std::vector<std::string>{"PUT"}
                                                      : std::vector<std::string>{"PUT", other}) {
            const std::string answer = request(refused, path, cookies);
            EXPECT_EQ(status_line(answer), "HTTP/1.0 405 Method Not Allowed") << refused << " " << path;
            EXPECT_NE(header(answer, "Allow").find(method), std::string::npos) << path;
        }
        if (!for_anyone) {
            const std::string stranger = request(method, path, "");
            EXPECT_EQ(status_line(stranger),
                      method == "GET" ? "HTTP/1.0 303 See Other" : "HTTP/1.0 403 Forbidden")
                << path;
            if (method == "GET") EXPECT_EQ(header(stranger, "Location"), "/login") << path;
        }
        if (method == "POST") {
            const std::string with = for_anyone ? "" : cookies;
            EXPECT_EQ(status_line(post(path, "name=x&id=y", with)), "HTTP/1.0 403 Forbidden") << path;
            EXPECT_EQ(status_line(post(path, "csrf=" + std::string(64, 'a'), with)), "HTTP/1.0 403 Forbidden")
                << path;
        }
    }
    const struct {
        std::string method, path, status_line, allow;
        bool signed_in;
    } cases[] = {
        {"PUT", "/login", "HTTP/1.0 405 Method Not Allowed", "GET, POST", false},
        {"GET", "/apps", "HTTP/1.0 405 Method Not Allowed", "POST", true},
        {"POST", "/console.css", "HTTP/1.0 405 Method Not Allowed", "GET", false},
        {"HEAD", "/", "HTTP/1.0 405 Method Not Allowed", "GET", true},
        {"GET", "/nowhere", "HTTP/1.0 404 Not Found", "", true},
        {"GET", "/app/Tool", "HTTP/1.0 404 Not Found", "", true},
        {"DELETE", "/nowhere", "HTTP/1.0 404 Not Found", "", false},
        {"POST", "/nowhere", "HTTP/1.0 403 Forbidden", "", false},
    };
    for (const auto &c : cases) {
        const std::string answer = request(c.method, c.path, c.signed_in ? cookies : "");
        EXPECT_EQ(status_line(answer), c.status_line) << c.method << " " << c.path;
        EXPECT_EQ(header(answer, "Allow"), c.allow) << c.method << " " << c.path;
    }
    EXPECT_NE(body_of(get("/nowhere", session)).find("There is no such page."), std::string::npos);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, SignsInAndOut) {
    start_server({"--console", "127.0.0.1:0"});
    // A wrong password and an unknown name get the same status and the same word, so the answer
    // does not tell which names exist.
    const struct {
        std::string name, password, status_line, says;
    } refused[] = {
        {"ada", "wrong+horse", "HTTP/1.0 401 Unauthorized", "wrong"},
        {"nobody", "correct+horse", "HTTP/1.0 401 Unauthorized", "wrong"},
    };
    for (const auto &c : refused) {
        const std::string answer = sign_in(c.name, c.password);
        EXPECT_EQ(status_line(answer), c.status_line) << c.name;
        EXPECT_NE(body_of(answer).find(c.says), std::string::npos) << c.name;
        EXPECT_EQ(session_of(answer), "") << c.name;
    }
    // The login form's token must come back with it.
    EXPECT_EQ(status_line(post("/login", "csrf=abc&name=ada&password=correct+horse", "velmora_login=abd")),
              "HTTP/1.0 403 Forbidden");

    // A second login page (another tab, a reload) keeps the first one's token.
    const std::string token = set_cookie(get("/login"), "velmora_login");
    // Sent with the first page's cookie. If the server made a new token each time, the form left
    // open in the first tab would no longer match the cookie.
    const std::string again = console("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: velmora_login=" + token +
                                      "\r\n\r\n");
    EXPECT_NE(body_of(again).find("value=\"" + token + "\""), std::string::npos);
    EXPECT_EQ(set_cookie(again, "velmora_login"), token);

    const std::string signed_in = sign_in("ada", "correct+horse");
    EXPECT_EQ(status_line(signed_in), "HTTP/1.0 303 See Other");
    const std::string session = session_of(signed_in);
    ASSERT_EQ(session.size(), 64u);
    // The line break right after SameSite=Strict is part of the check: without --behind-tls the
    // cookie must not say Secure, or browsers would not send it back over plain HTTP.
    EXPECT_NE(signed_in.find("velmora_session=" + session + "; Path=/; HttpOnly; SameSite=Strict\r\n"),
              std::string::npos);
    const std::string page = get("/", session);
    EXPECT_EQ(status_line(page), "HTTP/1.0 200 OK");
    EXPECT_NE(body_of(page).find(">Tool</a>"), std::string::npos);
    EXPECT_NE(body_of(page).find("Signed in as ada"), std::string::npos);

    // Kept only as its hash.
    std::string error;
    // Opened beside the running server, to look at what it has stored and not only at what it
    // answers.
    std::unique_ptr<Database> database = open_database(database_, error);
    ASSERT_TRUE(database) << error;
    // Looked up by the cookie's own value there is no session, and by its hash there is one.
    // Somebody who reads the database cannot sign in with what it holds.
    EXPECT_FALSE(database->session(session));
    EXPECT_TRUE(database->session(token_hash(session)));

    // Signing out is a form as well and needs the session's token. csrf_of fetches it from the
    // start page first, while the session still lives.
    EXPECT_EQ(status_line(post("/logout", "csrf=" + csrf_of(session), "velmora_session=" + session)),
              "HTTP/1.0 303 See Other");
    EXPECT_EQ(status_line(get("/", session)), "HTTP/1.0 303 See Other");
    // The session is gone from the database, so a copy of the cookie is of no use after signing
    // out.
    EXPECT_FALSE(database->session(token_hash(session)));
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, FormsNeedTheSessionsToken) {
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string csrf = csrf_of(session);
    ASSERT_EQ(csrf.size(), 64u);
    const std::string cookies = "velmora_session=" + session;
    // No token, one of the right length but wrong, and the right one without its last character: a
    // comparison that stops at the shorter text would let the last pass.
    for (const std::string &body : {std::string("name=New"), "name=New&csrf=" + std::string(64, '0'),
                                    "name=New&csrf=" + csrf.substr(0, 63)})
        EXPECT_EQ(status_line(post("/apps", body, cookies)), "HTTP/1.0 403 Forbidden") << body;
    EXPECT_EQ(status_line(post("/apps", "name=New+App&codepage=windows-1252&csrf=" + csrf, cookies)),
              "HTTP/1.0 303 See Other");
    std::string list;
    EXPECT_EQ(run({"app", "list"}, &list), 0);
    // The tab ends the name's column, so a longer name that starts the same would not match.
    EXPECT_NE(list.find("New App\t"), std::string::npos);
    // Audited as the console's user.
    const std::string audit = body_of(get("/audit", session));
    // The application was added through the console, so the entry names ada, who was signed in,
    // with the same action name as the verb, app add.
    EXPECT_NE(audit.find("\"Who\">ada</td><td data-label=\"What\">app add</td><td data-label=\"Application\">New App<"),
              std::string::npos)
        << audit;
    // A refused name says why, and adds nothing.
    const std::string refused = post("/apps", "name=Bad%0AName&csrf=" + csrf, cookies);
    EXPECT_EQ(status_line(refused), "HTTP/1.0 400 Bad Request");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// The add form says why a name is refused, as app add does, and adds nothing.
TEST_P(Console, TheAddFormSaysWhyANameIsRefused) {
    ASSERT_EQ(run({"app", "add", "Caf\u00e9 Tool"}), 0);
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session, csrf = "&csrf=" + csrf_of(session);
    const struct {
        const char *form;    // name and code page, encoded
        const char *reason;  // a piece of the alert, as the page writes it
    } cases[] = {
        {"name=Tom%26Jerry", "holds an &#39;&amp;&#39;"},
        {"name=Tool+%232", "holds a &#39;#&#39;"},
        {"name=100%25+Tool", "holds a &#39;%&#39;"},
        {"name=Tool+", "ends with a blank"},
        {"name=+Tool", "begins with a blank"},
        {"name=Caf%D0%B9+Tool&codepage=windows-1251",
         "sent as the same bytes in code page windows-1251 as &quot;Caf\u00e9 Tool&quot; in windows-1252"},
    };
    for (const auto &c : cases) {
        const std::string answer = post("/apps", std::string(c.form) + csrf, cookies);
        EXPECT_EQ(status_line(answer), "HTTP/1.0 400 Bad Request") << c.form;
        EXPECT_NE(body_of(answer).find(c.reason), std::string::npos) << c.form << "\n" << body_of(answer);
    }
    const std::string long_name(197, 'a');
    const std::string long_answer = post("/apps", "name=" + long_name + csrf, cookies);
    EXPECT_NE(body_of(long_answer).find("registry key path under it leaves room for ids of at most 35 bytes"),
              std::string::npos)
        << body_of(long_answer);
    std::string list;
    EXPECT_EQ(run({"app", "list"}, &list), 0);
    EXPECT_EQ(list, "Caf\u00e9 Tool\twindows-1252\t0 hints\nTool\twindows-1252\t1 hints\n");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, ShowsHostileTextAsText) {
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    // A feed author's address is a link only where a host's click goes.
    ASSERT_EQ(run({"hint", "add", "Tool", "--id", "js", "--line1", "y", "--url", " JaVaScRiPt:alert(1)", "--force"}),
              0);
    const std::string page = body_of(get("/app?name=Tool", session));
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"http://shop.example/?a=1&amp;b=&quot;2&quot;\">http://shop.example/?a=1&amp;b="
                        "&quot;2&quot;</a>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("\"Address\"> JaVaScRiPt:alert(1)</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("href=\" JaVaScRiPt"), std::string::npos);
    // The console's own script is the page's only one.
    const std::string own = "<script src=\"/console.js\" defer></script>";
    ASSERT_NE(page.find(own), std::string::npos);
    EXPECT_EQ(page.find("<script", page.find(own) + own.size()), std::string::npos);
    EXPECT_EQ(page.find("<script"), page.find(own));
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// The preview is the library's own reading: the click's address by its
// rule, the dates and texts it refuses, and the feed check's warnings.
TEST_P(Console, PreviewsAHintAsTheLibraryReadsIt) {
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session, csrf = "&csrf=" + csrf_of(session);
    const struct {
        std::string fields;
        std::string shows;
    } cases[] = {
        {"id=new&line1=Spring+sale&url=shop.example%2Fspring", "A click opens <code>http://shop.example/spring</code>"},
        {"id=new&line1=Spring+sale&url=HTTPS%3A%2F%2Fshop.example%2F", "A click opens <code>HTTPS://shop.example/</code>"},
        {"id=new&line1=Spring+sale&url=file%3A%2F%2F%2Fetc%2Fpasswd", "A click opens nothing"},
        {"id=new&line1=Spring+sale&url=file%3A%2F%2F%2Fetc%2Fpasswd", "Warning, line 10: url &quot;file:///etc/passwd&quot; is not a web address"},
        {"id=new&line1=Spring+sale&url=shop.example&end=13%2F45%2F2020", "<li class=\"problem\">end"},
        {"id=new&line1=%3Cb%3Ebold%3C%2Fb%3E&url=shop.example", "<p>&lt;b&gt;bold&lt;/b&gt;</p>"},
        {"id=new&line1=Spring+sale&url=shop.example", "the feed check has no warning"},
        {"id=new&line1=&url=shop.example", "line1 is empty"},
        {"id=new&line1=Leap&url=shop.example&end=2%2F30%2F2031",
         "Warning: end 2/30/2031 is no real date: the library reads it as 3/2/2031"},
        // Hint x is served without an end: an earlier one must reach every host in time.
        {"id=x&line1=Sale&url=shop.example&end=1%2F1%2F2001", "comes before every host hears of it"},
    };
    for (const auto &c : cases) {
        const std::string answer = post("/preview?name=Tool", c.fields + csrf, cookies);
        EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << c.fields;
        EXPECT_NE(body_of(answer).find(c.shows), std::string::npos) << c.fields << "\n" << body_of(answer);
    }
    EXPECT_EQ(status_line(post("/preview?name=Tool", cases[0].fields, cookies)), "HTTP/1.0 403 Forbidden");
    // The fragment the page's script asks for as the form is typed in.
    const std::string fragment = body_of(post("/preview?name=Tool&fragment=1", cases[0].fields + csrf, cookies));
    EXPECT_EQ(fragment.rfind("<section aria-labelledby=\"shown\">", 0), 0u) << fragment;
    EXPECT_NE(fragment.find(cases[0].shows), std::string::npos);
    EXPECT_EQ(status_line(get("/console.js")), "HTTP/1.0 200 OK");
    // Nothing of a preview is kept.
    std::string list;
    EXPECT_EQ(run({"hint", "list", "Tool"}, &list), 0);
    EXPECT_EQ(list.find("new\t"), std::string::npos);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, DrawsTheReportsAndGivesThemAsCsv) {
    start_server({"--console", "127.0.0.1:0"});
    for (const char *report : {"id=0&app=Tool&action=primary", "id=0&app=Tool&action=backup",
                               "id=x&app=Tool&action=hint", "id=x&app=Tool&action=hint", "id=x&app=Tool&action=hint"})
        ASSERT_EQ(status_line(exchange(library_request(std::string("/report?") + report))), "HTTP/1.0 200 OK");
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string page = get("/stats?name=Tool&days=7", session);
    EXPECT_EQ(status_line(page), "HTTP/1.0 200 OK");
    EXPECT_NE(body_of(page).find("<svg"), std::string::npos);
    EXPECT_NE(body_of(page).find("id=\"downloads-total\">2<"), std::string::npos) << body_of(page);
    EXPECT_NE(body_of(page).find("id=\"clicks-total\">3<"), std::string::npos);
    // Both read the machine's clock: a midnight between them moves the
    // window, and midnight comes only once in a second try.
    const auto utc_day = [] { return time(nullptr) / 86400; };
    std::string csv, verb;
    for (int tries = 0; tries < 2; tries++) {
        const time_t day = utc_day();
        csv = get("/stats.csv?name=Tool&days=7", session);
        verb.clear();
        EXPECT_EQ(run({"stats", "Tool", "--days", "7", "--format", "csv"}, &verb), 0);
        if (utc_day() == day) break;
    }
    EXPECT_EQ(header(csv, "Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(body_of(csv), verb);
    EXPECT_EQ(header(get("/stats?name=Tool"), "Location"), "/login");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// A change in the console is a draft until it is published; publishing
// refuses what the library would misread and keeps each version.
TEST_P(Console, EditsADraftAndPublishesIt) {
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session, csrf = "&csrf=" + csrf_of(session);
    const auto page = [&] { return body_of(get("/app?name=Tool", session)); };
    EXPECT_NE(page().find("No draft"), std::string::npos);
    const struct {
        std::string path, fields, status_line;
    } steps[] = {
        {"/draft/hint?name=Tool", "id=new&line1=New+sale&url=shop.example%2Fnew&end=13%2F45%2F2030",
         "HTTP/1.0 303 See Other"},
        {"/publish?name=Tool", "", "HTTP/1.0 400 Bad Request"},
        {"/draft/hint?name=Tool", "id=new&line1=New+sale&url=shop.example%2Fnew&end=6%2F30%2F2099",
         "HTTP/1.0 303 See Other"},
        {"/draft/hint?name=Tool", "id=bad%0Aid&line1=x&url=shop.example", "HTTP/1.0 400 Bad Request"},
        {"/draft/hint?name=Tool", "id=gone&line1=Gone&url=shop.example%2Fgone&end=6%2F30%2F2099",
         "HTTP/1.0 303 See Other"},
        {"/draft/remove?name=Tool&id=gone", "", "HTTP/1.0 303 See Other"},
        {"/draft/remove?name=Tool&id=gone", "", "HTTP/1.0 400 Bad Request"},
        {"/draft/options?name=Tool", "url=shop.example%2Ffeed&cgi=shop.example%2Freport&gethints=2",
         "HTTP/1.0 303 See Other"},
        {"/draft/options?name=Tool", "gethints=soon", "HTTP/1.0 400 Bad Request"},
        {"/draft/hint?name=Tool", "id=leap&line1=Leap&url=shop.example%2Fleap&end=2%2F30%2F2031",
         "HTTP/1.0 303 See Other"},
    };
    for (const auto &step : steps) {
        const std::string answer = post(step.path, step.fields + csrf, cookies);
        EXPECT_EQ(status_line(answer), step.status_line) << step.fields;
        // A refusal leads back to the draft.
        if (step.status_line == "HTTP/1.0 400 Bad Request")
            EXPECT_NE(body_of(answer).find("<a href=\"/app?name=Tool#draft\">Back to the draft</a>"), std::string::npos)
                << step.path << " " << step.fields;
        // The draft's timeline draws what the library would read.
        if (&step == &steps[0]) {
            const std::string first = page();
            EXPECT_NE(first.find("id=\"draft-timeline\""), std::string::npos);
            EXPECT_NE(first.find("invalid date: the library refuses this hint"), std::string::npos);
        }
    }
    const std::string draft = page();
    EXPECT_NE(draft.find("<rect class=\"bar state-live\""), std::string::npos);
    EXPECT_NE(draft.find("hint new: added"), std::string::npos) << draft;
    EXPECT_EQ(draft.find("hint gone"), std::string::npos) << draft;
    EXPECT_NE(draft.find("option gethints: (default) -&gt; &quot;2&quot;"), std::string::npos);
    EXPECT_NE(draft.find("the date 2/30/2031 is no real date: the library reads it as 3/2/2031"), std::string::npos);
    // Hosts see nothing of it yet.
    EXPECT_EQ(body_of(exchange(library_request("/feed?app=Tool"))).find("id:new"), std::string::npos);
    // Past any warning of the feed check.
    EXPECT_EQ(status_line(post("/publish?name=Tool", "force=1" + csrf, cookies)), "HTTP/1.0 303 See Other");
    std::string feed;
    for (int tries = 0; tries < 50 && feed.find("id:new") == std::string::npos; tries++) {
        usleep(100 * 1000);
        feed = body_of(exchange(library_request("/feed?app=Tool")));
    }
    EXPECT_NE(feed.find("id:new"), std::string::npos) << feed;
    EXPECT_NE(feed.find("gethints:2"), std::string::npos) << feed;
    // Version 1 is the hint added without a draft, version 2 the publication.
    EXPECT_NE(page().find("Restore version 2 into the draft"), std::string::npos);
    EXPECT_NE(body_of(get("/audit", session))
                  .find("\"Who\">ada</td><td data-label=\"What\">publish</td><td data-label=\"Application\">Tool<"),
              std::string::npos);
    EXPECT_NE(body_of(get("/audit", session)).find("\"Who\">ada</td><td data-label=\"What\">hint remove (draft)</td>"),
              std::string::npos);
    EXPECT_EQ(status_line(post("/restore?name=Tool&version=2", csrf.substr(1), cookies)), "HTTP/1.0 303 See Other");
    EXPECT_NE(page().find("Nothing: the draft is the served feed."), std::string::npos);
    EXPECT_EQ(status_line(post("/draft/discard?name=Tool", "", cookies)), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(status_line(post("/draft/discard?name=Tool", csrf.substr(1), cookies)), "HTTP/1.0 303 See Other");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// Edit opens the form holding the hint as it is; saved, a field left as it
// was or left out of the form keeps its value, the dates above all.
TEST_P(Console, ChangesAHintFromWhatItIs) {
    ASSERT_EQ(run({"hint", "add", "Tool", "--id", "sale", "--line1", "Sale", "--line2", "Half price", "--url",
                   "shop.example/sale", "--start", "1/1/2020", "--end", "6/30/2099"}),
              0);
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session, csrf = "&csrf=" + csrf_of(session);
    EXPECT_NE(body_of(get("/app?name=Tool", session)).find("href=\"/app?name=Tool&amp;edit=sale#change\""),
              std::string::npos);
    const std::string form = body_of(get("/app?name=Tool&edit=sale", session));
    for (const char *field : {"name=\"id\" value=\"sale\" readonly", "name=\"line1\" value=\"Sale\"",
                              "name=\"line2\" value=\"Half price\"", "name=\"url\" value=\"shop.example/sale\"",
                              "name=\"start\" value=\"1/1/2020\"", "name=\"end\" value=\"6/30/2099\""})
        EXPECT_NE(form.find(field), std::string::npos) << field << "\n" << form;
    const struct {
        std::string fields;
        std::string listed;  // the hint's line of hint list --draft after it
    } cases[] = {
        // The filled form as a browser sends it, one field changed.
        {"id=sale&line1=Sale&line2=Two+for+one&url=shop.example%2Fsale&start=1%2F1%2F2020&end=6%2F30%2F2099",
         "sale\tserved\t1/1/2020\t6/30/2099\tSale\tTwo for one\tshop.example/sale\n"},
        // Only the field that changed.
        {"id=sale&line1=Spring+sale",
         "sale\tserved\t1/1/2020\t6/30/2099\tSpring sale\tTwo for one\tshop.example/sale\n"},
        {"id=sale&start=2%2F1%2F2020",
         "sale\tserved\t2/1/2020\t6/30/2099\tSpring sale\tTwo for one\tshop.example/sale\n"},
        // A date emptied is now or never, as a new hint's; line2 emptied is empty.
        {"id=sale&end=&line2=", "sale\tserved\t2/1/2020\tnever\tSpring sale\t\tshop.example/sale\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(status_line(post("/draft/hint?name=Tool", c.fields + csrf, cookies)), "HTTP/1.0 303 See Other")
            << c.fields;
        std::string listed;
        EXPECT_EQ(run({"hint", "list", "Tool", "--draft"}, &listed), 0);
        EXPECT_NE(listed.find(c.listed), std::string::npos) << c.fields << "\n" << listed;
    }
    // The form of the draft's hint holds what the draft has.
    EXPECT_NE(body_of(get("/app?name=Tool&edit=sale", session)).find("name=\"start\" value=\"2/1/2020\""),
              std::string::npos);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// End now asks first, then ends the served hint as hint end does, audited
// as the console's user; it does it once.
TEST_P(Console, EndsAServedHintNowOnceAsked) {
    ASSERT_EQ(run({"app", "add", "Other"}), 0);
    ASSERT_EQ(run({"hint", "add", "Tool", "--id", "sale", "--line1", "Sale", "--url", "shop.example/sale"}), 0);
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    const std::string cookies = "velmora_session=" + session, csrf = "csrf=" + csrf_of(session);
    const auto ended = [&] {
        std::string listed;
        EXPECT_EQ(run({"hint", "list", "Tool"}, &listed), 0);
        return listed.find("\nsale\tended, ") != std::string::npos;
    };
    const struct {
        std::string target, fields, status_line, says;
        bool ended;
    } steps[] = {
        {"/hint/end?name=Tool&id=sale", csrf, "HTTP/1.0 200 OK", "Ending a hint cannot be undone.", false},
        {"/hint/end?name=Tool&id=none", csrf, "HTTP/1.0 400 Bad Request", "no hint &quot;none&quot;", false},
        {"/hint/end?name=Other&id=sale", csrf + "&confirm=1", "HTTP/1.0 400 Bad Request", "Back to the served hints",
         false},
        {"/hint/end?name=Nobody&id=sale", csrf + "&confirm=1", "HTTP/1.0 404 Not Found", "No such application.", false},
        {"/hint/end?name=Tool&id=sale", "confirm=1", "HTTP/1.0 403 Forbidden", "", false},
        {"/hint/end?name=Tool&id=sale", csrf + "&confirm=1", "HTTP/1.0 303 See Other", "", true},
        {"/hint/end?name=Tool&id=sale", csrf, "HTTP/1.0 400 Bad Request", "was ended at", true},
    };
    for (const auto &step : steps) {
        const std::string answer = post(step.target, step.fields, cookies);
        EXPECT_EQ(status_line(answer), step.status_line) << step.target << " " << step.fields;
        EXPECT_NE(body_of(answer).find(step.says), std::string::npos) << step.target << "\n" << body_of(answer);
        if (step.status_line == "HTTP/1.0 303 See Other")
            EXPECT_EQ(header(answer, "Location"), "/app?name=Tool#served");
        EXPECT_EQ(ended(), step.ended) << step.target << " " << step.fields;
    }
    const std::string audit = body_of(get("/audit?name=Tool", session));
    EXPECT_NE(audit.find("\"Who\">ada</td><td data-label=\"What\">hint end</td>"), std::string::npos) << audit;
    // Ended, it offers neither End now nor Edit.
    const std::string page = body_of(get("/app?name=Tool", session));
    EXPECT_EQ(page.find("/hint/end?name=Tool&amp;id=sale"), std::string::npos);
    EXPECT_EQ(page.find("edit=sale"), std::string::npos);
    EXPECT_NE(page.find("/hint/end?name=Tool&amp;id=x"), std::string::npos);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// The audit list a page of 50 at a time, newest first, of all or of one
// application; a page asked for as nonsense is the first.
TEST_P(Console, PagesTheAuditListAndFiltersItByApplication) {
    {
        std::string error;
        std::unique_ptr<Database> database = open_database(database_, error);
        ASSERT_TRUE(database) << error;
        Transaction transaction(*database);
        for (int i = 1; i <= 110; i++)
            database->add_audit_entry({0, 1000 + i, "ada", "change " + std::to_string(i),
                                       i % 2 ? std::optional<std::string>("Tool") : std::nullopt, "", ""});
        transaction.commit();
    }
    start_server({"--console", "127.0.0.1:0"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    // The fixture's own changes come before these: app add and hint add of
    // Tool, and user add.
    const struct {
        std::string target;
        std::string first, last;  // what of the page's first and last rows
        size_t rows;
        bool newer, older;
    } cases[] = {
        {"/audit", "change 110", "change 61", 50, false, true},
        {"/audit?page=2", "change 60", "change 11", 50, true, true},
        {"/audit?page=3", "change 10", "app add", 13, true, false},
        {"/audit?page=x", "change 110", "change 61", 50, false, true},
        {"/audit?name=Tool", "change 109", "change 11", 50, false, true},
        {"/audit?name=Tool&page=2", "change 9", "app add", 7, true, false},
        {"/audit?name=Nobody", "", "", 0, false, false},
    };
    for (const auto &c : cases) {
        const std::string page = body_of(get(c.target, session));
        std::vector<std::string> whats;
        const std::string cell = "<td data-label=\"What\">";
        for (size_t at = page.find(cell); at != std::string::npos; at = page.find(cell, at + 1))
            whats.push_back(page.substr(at + cell.size(), page.find('<', at + cell.size()) - at - cell.size()));
        EXPECT_EQ(whats.size(), c.rows) << c.target;
        if (!whats.empty()) {
            EXPECT_EQ(whats.front(), c.first) << c.target;
            EXPECT_EQ(whats.back(), c.last) << c.target;
        }
        EXPECT_EQ(page.find(">Newer changes</a>") != std::string::npos, c.newer) << c.target;
        EXPECT_EQ(page.find(">Older changes</a>") != std::string::npos, c.older) << c.target;
    }
    EXPECT_NE(body_of(get("/audit?name=Tool", session)).find("<a href=\"/audit?name=Tool&amp;page=2\">Older changes"),
              std::string::npos);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// Through the program: failures from one address leave the right
// password from another, and behind --trusted-proxy the client is the one
// the proxy names, as the audit list's entries of who tried show. The
// waits themselves are on a clock the test sets (console_sign_in_test).
TEST_P(Console, SlowsFailedSignInsByTheClientBehindItsProxy) {
    for (const char *proxy : {"proxy.example", "::1", "127.0.0.1:80"})
        EXPECT_EQ(run({"serve", "--listen", "127.0.0.1:0", "--console", "127.0.0.1:0", "--trusted-proxy", proxy}), 2)
            << proxy;
    start_server({"--console", "127.0.0.1:0", "--trusted-proxy", "127.0.0.9"});
    for (int i = 0; i < 5; i++) EXPECT_EQ(sign_in("ada", "wrong", "127.0.0.11").substr(0, 12), "HTTP/1.0 401");
    EXPECT_EQ(status_line(sign_in("ada", "correct+horse", "127.0.0.12")), "HTTP/1.0 303 See Other");
    const struct {
        const char *peer, *forwarded, *client;
    } tries[] = {
        {"127.0.0.9", "198.51.100.7, 203.0.113.1", "203.0.113.1"},
        {"127.0.0.10", "203.0.113.2", "127.0.0.10"},
    };
    for (const auto &t : tries) {
        const std::string form = get("/login");
        const std::string token = set_cookie(form, "velmora_login");
        const std::string body = "csrf=" + token + "&name=ada&password=wrong";
        const std::string answer =
            console("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Cookie: velmora_login=" + token + "\r\nX-Forwarded-For: " + t.forwarded +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                    t.peer);
        EXPECT_EQ(status_line(answer), "HTTP/1.0 401 Unauthorized") << t.peer;
        std::string audit;
        EXPECT_EQ(run({"audit", "--limit", "1"}, &audit), 0);
        EXPECT_NE(audit.find("  " + std::string(t.client) + "  sign-in failed\n"), std::string::npos) << audit;
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, EndsASessionLeftIdle) {
    // The idle time is given in minutes: 30 here, against the 31 * 60 seconds used below.
    start_server({"--console", "127.0.0.1:0", "--console-idle", "30"});
    const std::string session = session_of(sign_in("ada", "correct+horse"));
    EXPECT_EQ(status_line(get("/", session)), "HTTP/1.0 200 OK");
    {
        std::string error;
        std::unique_ptr<Database> database = open_database(database_, error);
        ASSERT_TRUE(database) << error;
        Transaction transaction(*database);
        // Sets the session's last use 1860 seconds back, a minute past the limit, so the test need
        // not wait for it.
        database->touch_session(token_hash(session), static_cast<int64_t>(time(nullptr)) - 31 * 60);
        // Must be committed before the next request, or the server would still read the old time
        // and let the session in.
        transaction.commit();
    }
    EXPECT_EQ(header(get("/", session), "Location"), "/login");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Console, ListensInTheOpenOnlyBehindTls) {
    EXPECT_EQ(run({"serve", "--listen", "127.0.0.1:0", "--console", "0.0.0.0:0"}), 1);
    EXPECT_EQ(run({"serve", "--listen", "127.0.0.1:0", "--console", "127.0.0.1"}), 2);
    start_server({"--console", "127.0.0.1:0", "--behind-tls"});
    const std::string signed_in = sign_in("ada", "correct+horse");
    EXPECT_NE(signed_in.find("; HttpOnly; SameSite=Strict; Secure\r\n"), std::string::npos);
    EXPECT_NE(signed_in.find("\r\nSet-Cookie: velmora_device=" + set_cookie(signed_in, "velmora_device") +
                             "; Path=/login; HttpOnly; SameSite=Strict; Secure; Max-Age="),
              std::string::npos)
        << signed_in;
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

}  // namespace
