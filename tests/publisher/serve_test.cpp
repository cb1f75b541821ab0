// velmora-publish serve on a loopback port, sent the library's own request
// bytes over a raw socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string shell_word(const std::string &word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The library's request: its Host line ends in a bare LF.
std::string library_request(const std::string &target) {
    return "GET " + target + " HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n";
}

const std::string kCafe = "Caf\u00e9 Tool";  // UTF-8; "Caf\xe9 Tool" in windows-1252

class Serve : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-serve-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        database_ = folder_ + "/publish.db";
        for (const std::string &app : {kCafe, std::string("C++ Tool")}) {
            ASSERT_EQ(run({"app", "add", app}), 0);
            ASSERT_EQ(run({"hint", "add", app, "--id", "spring", "--line1", "Spring sale", "--url",
                           "http://shop.example/spring"}),
                      0);
        }
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        std::system(("rm -rf " + shell_word(folder_)).c_str());
    }

    // The program on the test's database; its stdout into out when given.
    int run(const std::vector<std::string> &words, std::string *out = nullptr) {
        std::string command = shell_word(VELMORA_PUBLISH_PROGRAM);
        for (const std::string &word : words) command += " " + shell_word(word);
        command += " --db " + shell_word(database_) + " 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            if (out) out->append(buffer, got);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // serve on a free port; its port from the line it says it on.
    void start_server() {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(VELMORA_PUBLISH_PROGRAM, VELMORA_PUBLISH_PROGRAM, "serve", "--listen", "127.0.0.1:0", "--db",
                  database_.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE *said = fdopen(out[0], "r");
        char line[200] = "";
        ASSERT_NE(fgets(line, sizeof line, said), nullptr);
        fclose(said);
        unsigned port = 0;
        ASSERT_EQ(sscanf(line, "serving on 127.0.0.1:%u", &port), 1) << line;
        port_ = static_cast<uint16_t>(port);
    }

    // Everything the server sends until it closes the connection.
    std::string exchange(const std::string &request) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port_);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (connect(s, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 &&
            send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got;
            while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
        }
        close(s);
        return answer;
    }

    int stop_server(int signal_number) {
        kill(server_, signal_number);
        int status = 0;
        waitpid(server_, &status, 0);
        server_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder_, database_;
    pid_t server_ = 0;
    uint16_t port_ = 0;
};

// Last-Modified is the time of the request: the rest is exact.
std::string without_date(std::string answer) {
    const std::string field = "Last-Modified: ";
    const size_t at = answer.find(field);
    if (at != std::string::npos) answer.replace(at + field.size(), answer.find("\r\n", at) - at - field.size(), "*");
    return answer;
}

TEST_F(Serve, AnswersTheFeedToEveryFormOfTheLibrarysRequest) {
    std::string cafe_feed, plus_feed;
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
        for (const char *word : {"options", "OPTIONS", "hint", "HINT", "end", "END"})
            EXPECT_EQ(head.find(word), std::string::npos) << word << " in " << head;
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_F(Serve, RefusesWhatIsNotAFeedRequest) {
    start_server();
    const std::string long_name(1000, 'x');
    const struct {
        std::string request;
        const char *status_line;
    } cases[] = {
        {library_request("/feed?app=Nobody"), "HTTP/1.0 404 Not Found\r\n"},
        {library_request("/feed?app=Caf%C3%A9%20Tool"), "HTTP/1.0 404 Not Found\r\n"},  // UTF-8, not the code page
        {library_request("/report?id=spring&app=C++ Tool&action=primary"), "HTTP/1.0 404 Not Found\r\n"},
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
        EXPECT_EQ(answer.substr(0, answer.find("\r\n") + 2), c.status_line) << c.request.substr(0, 60);
        if (answer.rfind("HTTP/1.0 404", 0) == 0) EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
    }
    EXPECT_EQ(stop_server(SIGINT), 0);
}

TEST_F(Serve, EndsOnEitherStopSignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        start_server();
        EXPECT_EQ(stop_server(signal_number), 0) << strsignal(signal_number);
    }
}

TEST_F(Serve, RefusesAListenItCannotUse) {
    for (const char *listen : {"127.0.0.1", "127.0.0.1:http", "127.0.0.1:65536", "localhost:8080"})
        EXPECT_NE(run({"serve", "--listen", listen}), 0) << listen;
}

}  // namespace
