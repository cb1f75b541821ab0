/*
 * Answers HTTP requests on loopback port 80, one connection at a time, from a single background
 * thread. The constructor opens the listening socket and a pipe, then starts the thread, which
 * waits on both. Each request's first line picks the answer, and recognised requests are logged
 * through the callback on that thread. The destructor wakes the thread through the pipe and joins
 * it before closing the descriptors they share.
 */
#include "demo_feed_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string request_line(const std::string &request) { return request.substr(0, request.find_first_of("\r\n")); }

}  // namespace

DemoFeedServer::DemoFeedServer(std::string feed, Log log) : feed_(std::move(feed)), log_(std::move(log)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) {
        error_ = errno;
        return;
    }
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);  // the library always asks port 80
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // pipe() runs last, so after any failure here wake_ still holds -1 and only the listener needs
    // closing. errno is saved first because close() may change it.
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || pipe(wake_) != 0) {
        error_ = errno;
        close(listener_);
        listener_ = -1;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

DemoFeedServer::~DemoFeedServer() {
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
        thread_.join();
    }
    if (listener_ >= 0) close(listener_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void DemoFeedServer::serve() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The pipe is checked before the listener, so shutdown wins over a connection that is
        // already waiting.
        if (poll(watched, 2, -1) < 0 || watched[1].revents) return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::string request;
        char chunk[2048];
        // The request ends with an empty line.
        while (request.find("\n\r\n") == std::string::npos && request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            request.append(chunk, static_cast<size_t>(got));
        }
        const std::string line = request_line(request);
        std::string answer;
        // The leading space and the question mark are part of the match: "GET /feed.txt?app=X
        // HTTP/1.0" gets the feed, "GET /feed.txt HTTP/1.0" a 404.
        if (line.find(" /feed.txt?") != std::string::npos) {
            log_("feed requested: " + line);
            // Said before the bytes go out, so that it comes before the echo.
            log_("sending the feed; the library's scan copies the line ends between its blocks to standard "
                 "output: the blank lines that follow");
            answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + feed_;
        } else if (line.find(" /report.cgi?") != std::string::npos) {
            log_("report received: " + line);
            answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthanks\r\n";
        } else if (line.find(".html") != std::string::npos) {
            log_("page opened: " + line);
            answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<h1>Velmora demo page</h1>\r\n";
        } else {
            answer = "HTTP/1.0 404 Not Found\r\n\r\n";
        }
        // MSG_NOSIGNAL turns a client that has hung up into a failed send rather than a SIGPIPE.
        // No answer carries a Content-Length, so the close marks its end.
        send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(client);
    }
}
