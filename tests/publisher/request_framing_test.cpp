// Requests whose framing does not read, sent to serve over raw sockets on
// both listeners: each gets one clean answer of its own, one status line,
// and nothing of it is stored.
#include <algorithm>

#include "serve_harness.h"
#include "test_databases.h"

namespace {

const std::string kBadRequest = "HTTP/1.0 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kOnlyGet =
    "HTTP/1.0 405 Method Not Allowed\r\nConnection: close\r\nAllow: GET\r\nContent-Length: 0\r\n\r\n";
const std::string kTooLarge = "HTTP/1.0 413 Content Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kReport = "/report?id=spring&app=Tool&action=hint";

class RequestFraming : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "Tool"}), 0);
        start_server({"--console", "127.0.0.1:0"});
    }

    // What the listener answers to bytes; with ends_after, the client says
    // it sends no more once they are sent.
    std::string answer_to(const std::string &bytes, bool to_console, bool ends_after) const {
        const int s = connect_to_server("127.0.0.1", to_console);
        if (s < 0) return "(no connection)";
        std::string answer;
        if (send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
            if (ends_after) shutdown(s, SHUT_WR);
            char buffer[4096];
            ssize_t got;
            while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
        }
        close(s);
        return answer;
    }
};

INSTANTIATE_TEST_SUITE_P(On, RequestFraming, testing::ValuesIn(databases()), database_name);

size_t status_lines(const std::string &answer) {
    size_t count = 0;
    for (size_t at = answer.find("HTTP/1."); at != std::string::npos; at = answer.find("HTTP/1.", at + 1)) count++;
    return count;
}

TEST_P(RequestFraming, EachFaultGetsOneCleanAnswerAndStoresNothing) {
    const std::string get = "GET " + kReport + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    const std::string post = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\n";
    const struct {
        const char *fault;
        std::string bytes;
        bool to_console;
        bool ends_after;
        const std::string &answer;
    } cases[] = {
        {"two lengths", get + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", false, false, kBadRequest},
        {"two lengths that differ", get + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nabcde", false, false,
         kBadRequest},
        {"a length of letters", get + "Content-Length: abc\r\n\r\n", false, false, kBadRequest},
        {"a negative length", get + "Content-Length: -1\r\n\r\n", false, false, kBadRequest},
        {"a signed length", get + "Content-Length: +0\r\n\r\n", false, false, kBadRequest},
        {"a list of lengths", get + "Content-Length: 1, 1\r\n\r\nx", false, false, kBadRequest},
        {"a length past any number", get + "Content-Length: 99999999999999999999999\r\n\r\n", false, false,
         kBadRequest},
        {"a body on a GET", get + "Content-Length: 5\r\n\r\nabcde", false, false, kBadRequest},
        {"a chunked body on a GET",
         "GET " + kReport + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", false,
         false, kBadRequest},
        {"a length beside chunks",
         "GET " + kReport + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         false, false, kBadRequest},
        {"an empty request", "", false, true, kBadRequest},
        {"blank lines alone", "\r\n\r\n", false, false, kBadRequest},
        {"a request cut short", get, false, true, kBadRequest},
        {"a request line that does not read", "hello\r\n\r\n", false, false, kBadRequest},
        {"a header without a colon", get + "Referer zorvu\r\n\r\n", false, false, kBadRequest},
        {"a folded header", get + "Referer: zorvu\r\n more\r\n\r\n", false, false, kBadRequest},
        {"a bare CR", get + "Referer: zo\rrvu\r\n\r\n", false, false, kBadRequest},
        {"a POST with a body", "POST " + kReport + " HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde", false, false,
         kOnlyGet},
        {"a POST without one", "POST " + kReport + " HTTP/1.0\r\n\r\n", false, false, kOnlyGet},
        {"a PUT", "PUT " + kReport + " HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", false, false, kOnlyGet},
        // The console takes forms, within its own limit.
        {"two lengths on a form", post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\na=b", true, false,
         kBadRequest},
        {"a form's length of letters", post + "Content-Length: three\r\n\r\na=b", true, false, kBadRequest},
        {"a form past its limit", post + "Content-Length: 70000\r\n\r\na=b", true, false, kTooLarge},
        {"a body on a console GET", "GET /login HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\na=b", true, false,
         kBadRequest},
        {"an empty request to the console", "", true, true, kBadRequest},
        {"a console request line that does not read", "GET\r\n\r\n", true, false, kBadRequest},
    };
    for (const auto &c : cases) {
        const std::string answer = answer_to(c.bytes, c.to_console, c.ends_after);
        EXPECT_EQ(answer, c.answer) << c.fault;
        EXPECT_EQ(status_lines(answer), 1u) << c.fault;
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
    std::string csv;
    ASSERT_EQ(run({"stats", "Tool", "--format", "csv"}, &csv), 0);
    EXPECT_EQ(csv, "day,action,id,count\n");
}

// What the library sends, and forms as a browser sends them, still pass.
TEST_P(RequestFraming, SoundRequestsPassTheGate) {
    const std::string form = "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const struct {
        std::string bytes;
        bool to_console;
        const char *status_line;
    } cases[] = {
        {library_request(kReport), false, "HTTP/1.0 200 OK"},
        {"GET " + kReport + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", false, "HTTP/1.0 200 OK"},
        {form + "Content-Length: 3\r\n\r\na=b", true, "HTTP/1.0 403 Forbidden"},  // no form token
        {form + "Transfer-Encoding: chunked\r\n\r\n3\r\na=b\r\n0\r\n\r\n", true, "HTTP/1.0 403 Forbidden"},
    };
    for (const auto &c : cases) {
        const std::string answer = answer_to(c.bytes, c.to_console, false);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.bytes.substr(0, 40);
        EXPECT_EQ(status_lines(answer), 1u) << c.bytes.substr(0, 40);
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
    std::string csv;
    ASSERT_EQ(run({"stats", "Tool", "--format", "csv"}, &csv), 0);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;  // the header and two reports of one row
}

}  // namespace
