// The HTTP server itself, in process: bodies within their bound, headers
// by name, and answers given later arriving as ones given at once.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

std::string exchange(uint16_t port, const std::string &request) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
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

std::string body_of(const std::string &answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Echoes what it was given; /later answers from another thread.
HttpReply echo(const HttpRequest &request) {
    const std::string *cookie = request.header("cookie");
    HttpAnswer answer{200, {}, request.method + " " + request.target + " [" + request.body + "] " +
                                   (cookie ? *cookie : "(no single cookie)")};
    if (request.target != "/later") return {answer, {}};
    HttpReply reply;
    reply.later = [answer](HttpFinish finish) { std::thread([answer, finish] { finish(answer); }).detach(); };
    return reply;
}

TEST(HttpServer, ReadsBodiesWithinTheirBoundAndHeadersByName) {
    std::string error;
    HttpLimits limits;
    limits.body_bytes = 16;
    limits.threads = 2;
    std::unique_ptr<HttpServer> server = HttpServer::start("127.0.0.1", 0, limits, echo, error);
    ASSERT_TRUE(server) << error;
    const struct {
        std::string request;
        std::string status_line;
        std::string body;
    } cases[] = {
        {"GET /a HTTP/1.0\r\nCookie: s=1\r\n\r\n", "HTTP/1.0 200 OK", "GET /a [] s=1"},
        {"POST /f HTTP/1.1\r\nHost: x\r\nCOOKIE: s=2\r\nContent-Length: 7\r\n\r\nname=ab", "HTTP/1.0 200 OK",
         "POST /f [name=ab] s=2"},
        {"POST /f HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n0123456789abcdef", "HTTP/1.0 200 OK",
         "POST /f [0123456789abcdef] (no single cookie)"},
        {"POST /f HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n0123456789abcdefg", "HTTP/1.0 413", ""},
        {"POST /f HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nname\r\n0\r\n\r\n",
         "HTTP/1.0 200 OK", "POST /f [name] (no single cookie)"},
        {"GET /a HTTP/1.0\r\nCookie: s=1\r\nCookie: s=2\r\n\r\n", "HTTP/1.0 200 OK", "GET /a [] (no single cookie)"},
        {"POST /later HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.0 200 OK",
         "POST /later [abc] (no single cookie)"},
    };
    for (const auto &c : cases) {
        const std::string answer = exchange(server->port(), c.request);
        EXPECT_EQ(answer.substr(0, c.status_line.size()), c.status_line) << c.request;
        if (c.status_line.size() > 13) EXPECT_EQ(body_of(answer), c.body) << c.request;
    }
}

// Stopping waits for the answers still to come, then ends: the server is
// stopped while every request waits for its answer.
TEST(HttpServer, StopsOnceEveryLaterAnswerIsGiven) {
    std::atomic<int> waiting{0};
    const auto slow = [&waiting](const HttpRequest &request) {
        HttpReply reply;
        reply.later = [&waiting, target = request.target](HttpFinish finish) {
            waiting++;
            std::thread([target, finish] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                finish({200, {}, "answered " + target});
            }).detach();
        };
        return reply;
    };
    std::string error;
    HttpLimits limits;
    limits.threads = 2;
    std::unique_ptr<HttpServer> server = HttpServer::start("127.0.0.1", 0, limits, slow, error);
    ASSERT_TRUE(server) << error;
    const uint16_t port = server->port();
    std::vector<std::thread> clients;
    std::vector<std::string> answers(8);
    for (size_t i = 0; i < answers.size(); i++)
        clients.emplace_back([&, i] { answers[i] = exchange(port, "GET /later HTTP/1.0\r\n\r\n"); });
    while (waiting < static_cast<int>(answers.size())) std::this_thread::yield();
    server.reset();
    for (std::thread &client : clients) client.join();
    for (const std::string &answer : answers) EXPECT_EQ(body_of(answer), "answered /later");
}

// Whatever a handler throws, at once or in its later work, its request is
// answered 500 and every thread of the server goes on serving.
TEST(HttpServer, AThrowingHandlerIsAnswered500AndTheServerGoesOn) {
    const auto throwing = [](const HttpRequest &request) -> HttpReply {
        HttpReply reply;
        if (request.target == "/bad_alloc") throw std::bad_alloc();
        if (request.target == "/length_error") throw std::length_error("too long");
        if (request.target == "/not_an_exception") throw 7;
        if (request.target == "/later") reply.later = [](HttpFinish) { throw std::bad_alloc(); };
        if (request.target == "/answered_then_thrown")
            reply.later = [](HttpFinish finish) {
                finish({200, {}, "answered"});
                throw std::length_error("after the answer");
            };
        if (!reply.later) reply.answer = {200, {}, "fine"};
        return reply;
    };
    std::string error;
    HttpLimits limits;
    limits.threads = 2;
    std::unique_ptr<HttpServer> server = HttpServer::start("127.0.0.1", 0, limits, throwing, error);
    ASSERT_TRUE(server) << error;
    const struct {
        const char *target;
        const char *status_line;
        const char *body;
    } cases[] = {
        {"/bad_alloc", "HTTP/1.0 500 Internal Server Error", ""},
        {"/length_error", "HTTP/1.0 500 Internal Server Error", ""},
        {"/not_an_exception", "HTTP/1.0 500 Internal Server Error", ""},
        {"/later", "HTTP/1.0 500 Internal Server Error", ""},
        {"/answered_then_thrown", "HTTP/1.0 200 OK", "answered"},
        {"/fine", "HTTP/1.0 200 OK", "fine"},
    };
    // More throws than the server has threads.
    for (int round = 0; round < 4; round++)
        for (const auto &c : cases) {
            const std::string answer = exchange(server->port(), "GET " + std::string(c.target) + " HTTP/1.0\r\n\r\n");
            EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.target;
            EXPECT_EQ(body_of(answer), c.body) << c.target;
        }
}

}  // namespace
