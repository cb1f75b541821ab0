// velmora-publish run on a test's database, and serve on a loopback port
// sent the library's own request bytes over a raw socket; and the suite
// that gives each test its own database.
#ifndef VELMORA_TESTS_PUBLISHER_SERVE_HARNESS_H
#define VELMORA_TESTS_PUBLISHER_SERVE_HARNESS_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_databases.h"

inline std::string shell_word(const std::string &word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The library's request: its Host line ends in a bare LF.
inline std::string library_request(const std::string &target) {
    return "GET " + target + " HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n";
}

// A fresh folder under /tmp for one test; empty when none could be made.
inline std::string temporary_folder(const std::string &name) {
    std::string pattern = "/tmp/velmora-" + name + "-test-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

class ServeHarness {
public:
    ~ServeHarness() {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
    }

    // The program on the test's database; its stdout into out when given.
    int run(const std::vector<std::string> &words, std::string *out = nullptr) const {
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

    // serve on a free port with the options given; its port from the line
    // it says it on. Its stderr into the file err_path names, when given.
    void start_server(const std::vector<std::string> &options = {}, const std::string &err_path = "") {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        std::vector<std::string> words = {VELMORA_PUBLISH_PROGRAM, "serve", "--listen", "127.0.0.1:0", "--db",
                                          database_};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int err_descriptor =
            err_path.empty() ? -1 : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            if (err_descriptor >= 0) dup2(err_descriptor, 2);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(VELMORA_PUBLISH_PROGRAM, argv.data());
            _exit(127);
        }
        close(out[1]);
        if (err_descriptor >= 0) close(err_descriptor);
        FILE *said = fdopen(out[0], "r");
        char line[200] = "";
        unsigned port = 0, console = 0;
        // "console on ..." comes first when there is a console.
        while (fgets(line, sizeof line, said)) {
            if (sscanf(line, "serving on 127.0.0.1:%u", &port) == 1) break;
            if (sscanf(line, "console on 127.0.0.1:%u", &console) == 1) console_port_ = static_cast<uint16_t>(console);
        }
        fclose(said);
        ASSERT_NE(port, 0u) << line;
        port_ = static_cast<uint16_t>(port);
    }

    uint16_t console_port() const { return console_port_; }

    // A connection to the server from the loopback address from, or -1;
    // a receive waits at most 10 s, so that a stuck server fails the test.
    int connect_to_server(const char *from = "127.0.0.1", bool to_console = false) const {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        const timeval patience = {10, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, from, &where.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
            close(s);
            return -1;
        }
        where.sin_port = htons(to_console ? console_port_ : port_);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    // Everything the server sends until it closes the connection; safe
    // from several threads at once.
    std::string exchange(const std::string &request, const char *from = "127.0.0.1", bool to_console = false) const {
        const int s = connect_to_server(from, to_console);
        if (s < 0) return "";
        std::string answer;
        if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got;
            while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
        }
        close(s);
        return answer;
    }

    // The exit status, or -1 when a signal ended it.
    int stop_server(int signal_number) {
        kill(server_, signal_number);
        int status = 0;
        waitpid(server_, &status, 0);
        server_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

protected:
    std::string database_;

private:
    pid_t server_ = 0;
    uint16_t port_ = 0, console_port_ = 0;
};

// A suite run on each database: for each test a fresh folder, and the
// SQLite file in it or the emptied PostgreSQL database, removed after.
class ServeSuite : public testing::TestWithParam<std::string>, public ServeHarness {
protected:
    void SetUp() override {
        folder_ = temporary_folder("publisher");
        ASSERT_FALSE(folder_.empty());
        choose_database(GetParam(), folder_, database_);
    }
    void TearDown() override { std::system(("rm -rf " + shell_word(folder_)).c_str()); }

    std::string folder_;
};

#endif  // VELMORA_TESTS_PUBLISHER_SERVE_HARNESS_H
