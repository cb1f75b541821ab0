// velmora-publish serve answering feeds to the library's own request bytes.
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "database/database.h"
#include "serve_harness.h"
#include "test_databases.h"

namespace {

const std::string kCafe = "Caf\u00e9 Tool";  // UTF-8; "Caf\xe9 Tool" in windows-1252

class Serve : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the runs below would go on with a half-made suite.
        if (HasFatalFailure()) return;
        // Each name has a character that a wrong decoding would change: é is two bytes in UTF-8
        // but the one byte E9 in a request, and '+' would become a blank under form decoding. The
        // hint gives each feed a block to serve.
        for (const std::string &app : {kCafe, std::string("C++ Tool")}) {
            ASSERT_EQ(run({"app", "add", app}), 0);
            ASSERT_EQ(run({"hint", "add", app, "--id", "spring", "--line1", "Spring sale", "--url",
                           "http://shop.example/spring"}),
                      0);
        }
    }

};

INSTANTIATE_TEST_SUITE_P(On, Serve, testing::ValuesIn(databases()), database_name);

// Last-Modified is the time of the last change: the rest is exact.
std::string without_date(std::string answer) {
    const std::string field = "Last-Modified: ";
    const size_t at = answer.find(field);
    // The count is the length of the value alone, from behind the field name up to the line end.
    // An answer without the field comes back unchanged and so fails the exact comparison.
    if (at != std::string::npos) answer.replace(at + field.size(), answer.find("\r\n", at) - at - field.size(), "*");
    return answer;
}

TEST_P(Serve, AnswersTheFeedToEveryFormOfTheLibrarysRequest) {
    std::string cafe_feed, plus_feed;
    // The expected bodies come from the program's own feed show, so the server has to send the
    // same bytes.
    ASSERT_EQ(run({"feed", "show", kCafe}, &cafe_feed), 0);
    ASSERT_EQ(run({"feed", "show", "C++ Tool"}, &plus_feed), 0);
    ASSERT_NE(cafe_feed.find("hint"), std::string::npos);
    start_server();
    const struct {
        const char *target;
        const std::string &feed;
    } cases[] = {
        {"/feed?app=Caf%E9%20Tool", cafe_feed},  // newer builds
        {"/feed?app=Caf\xe9 Tool", cafe_feed},   // older builds: raw bytes and space
        {"/feed?app=C++ Tool", plus_feed},       // '+' is a plus sign
        {"/feed?app=C%2B%2B%20Tool", plus_feed},
        {"/feed?x=1&app=C++%20Tool&", plus_feed},
    };
    for (const auto &c : cases) {
        const std::string answer = exchange(library_request(c.target));
        EXPECT_EQ(without_date(answer),
                  "HTTP/1.0 200 OK\r\nConnection: close\r\nLast-Modified: *\r\nCache-Control: no-cache\r\n"
                  "Content-Length: " + std::to_string(c.feed.size()) + "\r\n\r\n" + c.feed)
            << c.target;
        // The library scans the headers too: none may hold a block word.
        const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        // The search is for substrings, so even a header word like "Vendor" would fail on its
        // "end". An Allow header naming OPTIONS would open an options block in the library's scan.
        for (const char *word : {"options", "OPTIONS", "hint", "HINT", "end", "END"})
            EXPECT_EQ(head.find(word), std::string::npos) << word << " in " << head;
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// A database from before the rule may hold names sent alike: the first in
// the list is served, as it always was, and serve says once which is not.
TEST_P(Serve, OfNamesSentAlikeTheFirstIsServedAndTheOtherSaid) {
    const std::string unserved = "Caf\u0439 Tool";  // "Caf\xe9 Tool" in windows-1251, as kCafe in windows-1252
    {
        std::string error;
        const std::unique_ptr<Database> database = open_database(database_, error);
        ASSERT_TRUE(database) << error;
        database->add_application({unserved, "windows-1251", 0, 0});
    }
    ASSERT_EQ(run({"hint", "add", unserved, "--id", "autumn", "--line1", "Autumn", "--url", "http://shop.example/"}),
              0);
    std::string cafe_feed;
    ASSERT_EQ(run({"feed", "show", kCafe}, &cafe_feed), 0);
    const std::string said = folder_ + "/serve.err";
    start_server({}, said);
    const std::string answer = exchange(library_request("/feed?app=Caf%E9%20Tool"));
    EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), cafe_feed.size())), cafe_feed);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string warning = "application \"" + unserved + "\" (windows-1251) is never served";
    std::ifstream file(said);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = text.find(warning);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos) << text;
}

// The time in a Last-Modified header, or -1.
int64_t last_modified(const std::string &answer) {
    const std::string field = "\r\nLast-Modified: ";
    const size_t at = answer.find(field);
    struct tm parts {};
    // The time is read back with timegm because the header is in GMT; mktime would shift it by the
    // local zone.
    if (at == std::string::npos || !strptime(answer.c_str() + at + field.size(), "%a, %d %b %Y %H:%M:%S GMT", &parts))
        return -1;
    return static_cast<int64_t>(timegm(&parts));
}

TEST_P(Serve, ServesAChangeMadeWhileServingFromItsTime) {
    start_server();
    // The two clock readings enclose the change in whole seconds, the same resolution the header
    // has, so equality at either end is allowed.
    const int64_t before = static_cast<int64_t>(time(nullptr));
    ASSERT_EQ(run({"hint", "add", "C++ Tool", "--id", "summer", "--line1", "Summer sale", "--url",
                   "http://shop.example/summer"}),
              0);
    const int64_t after = static_cast<int64_t>(time(nullptr));
    std::string feed, answer;
    ASSERT_EQ(run({"feed", "show", "C++ Tool"}, &feed), 0);
    ASSERT_NE(feed.find("summer"), std::string::npos);
    // The server sees the change within a poll of the database.
    for (int tries = 0; tries < 50; tries++) {
        answer = exchange(library_request("/feed?app=C++%20Tool"));
        if (answer.find("summer") != std::string::npos) break;
        usleep(100 * 1000);
    }
    // The body is compared as the tail of the answer. Without the min, an answer shorter than the
    // feed would wrap the unsigned difference and substr would throw instead of failing the check.
    EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), feed.size())), feed);
    EXPECT_GE(last_modified(answer), before);
    EXPECT_LE(last_modified(answer), after);
    // An unchanged feed keeps its time.
    sleep(1);
    // After a full second, a time taken afresh for each request would differ from the first one.
    EXPECT_EQ(last_modified(exchange(library_request("/feed?app=C++%20Tool"))), last_modified(answer));
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(Serve, RefusesWhatIsNotAFeedRequest) {
    start_server();
    const std::string long_name(1000, 'x');
    // Unknown names and paths give 404, methods other than GET 405, and malformed requests 400.
    // The padded request names a known application once, so only its length can be the reason for
    // its refusal.
    const struct {
        std::string request;
        const char *status_line;
    } cases[] = {
        {library_request("/feed?app=Nobody"), "HTTP/1.0 404 Not Found\r\n"},
        {library_request("/feed?app=Caf%C3%A9%20Tool"), "HTTP/1.0 404 Not Found\r\n"},  // UTF-8, not the code page
        {library_request("/"), "HTTP/1.0 404 Not Found\r\n"},
        {"POST /feed?app=C++%20Tool HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {"HEAD /feed?app=C++%20Tool HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {library_request("/feed"), "HTTP/1.0 400 Bad Request\r\n"},
        {library_request("/feed?app=C++ Tool&app=C++ Tool"), "HTTP/1.0 400 Bad Request\r\n"},
        {library_request("/feed?app=" + long_name), "HTTP/1.0 400 Bad Request\r\n"},
        {library_request("/feed?app=C++ Tool&pad=" + std::string(4096, 'p')), "HTTP/1.0 400 Bad Request\r\n"},
        {library_request("feed?app=C++ Tool"), "HTTP/1.0 400 Bad Request\r\n"},
    };
    for (const auto &c : cases) {
        const std::string answer = exchange(c.request);
        // The +2 keeps the line end in the comparison. With no line end at all, npos + 2 wraps to
        // 1 and the one remaining character cannot match.
        EXPECT_EQ(answer.substr(0, answer.find("\r\n") + 2), c.status_line) << c.request.substr(0, 60);
        // A 404 has to stop at the blank line after its headers, with no body behind it.
        if (answer.rfind("HTTP/1.0 404", 0) == 0) EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
    }
    EXPECT_EQ(stop_server(SIGINT), 0);
}

TEST_P(Serve, EndsOnEitherStopSignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        start_server();
        EXPECT_EQ(stop_server(signal_number), 0) << strsignal(signal_number);
    }
}

TEST_P(Serve, RefusesAListenItCannotUse) {
    // In turn: no port, a port that is not a number, a port one above the highest, 65535, and a
    // host given by name.
    for (const char *listen : {"127.0.0.1", "127.0.0.1:http", "127.0.0.1:65536", "localhost:8080"})
        EXPECT_NE(run({"serve", "--listen", listen}), 0) << listen;
}

}  // namespace
