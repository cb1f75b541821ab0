// Any bytes sent to serve's HTTP server, and any target in the library's
// own request: the server answers with a status line or closes, the
// handler sees the target exactly as the library sent it, and an answer
// that comes later arrives as one that comes at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/http_server.h"
#include "http/request_target.h"

namespace {

void check(bool holds) {
    if (!holds) abort();
}

constexpr char kBody[] = "options\nurl=x\nend\n";
constexpr size_t kBodySize = sizeof kBody - 1;

std::mutex g_seen_mutex;
std::optional<std::string> g_seen_target;  // of the one request in flight

// As serve decodes: a parse, then an answer at once or, for /later, after
// a suspension.
HttpReply handle(const HttpRequest &request) {
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        g_seen_target = request.target;
    }
    RequestTarget target;
    if (!parse_request_target(request.target, target)) return {{400, {}, ""}, {}};
    HttpAnswer answer{200, {{"Last-Modified", "Thu, 01 Jan 2026 00:00:00 GMT"}}, kBody};
    if (target.path != "/later") return {answer, {}};
    HttpReply reply;
    reply.later = [answer](HttpFinish finish) { finish(answer); };
    return reply;
}

uint16_t server_port() {
    static std::unique_ptr<HttpServer> server = [] {
        std::string error;
        HttpLimits limits;
        limits.threads = 2;
        std::unique_ptr<HttpServer> started = HttpServer::start("127.0.0.1", 0, limits, handle, error);
        check(started != nullptr);
        return started;
    }();
    return server->port();
}

// libFuzzer's alarm for its time-out interrupts calls: each is retried.
bool connected(int s, const sockaddr_in &where) {
    if (connect(s, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0) return true;
    if (errno != EINTR) return false;
    // The connection goes on being made: wait for it to be made.
    pollfd ready = {s, POLLOUT, 0};
    while (poll(&ready, 1, 5000) < 0 && errno == EINTR) {
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
}

bool sent(int s, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// What the server sends for request, to its close; nullopt when it is
// still silent after two seconds.
std::optional<std::string> exchange(const std::string &request) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(s >= 0);
    const timeval patience = {2, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(server_port());
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(connected(s, where));
    std::string answer;
    ssize_t got = 0;
    if (sent(s, request)) {
        char buffer[4096];
        while ((got = recv(s, buffer, sizeof buffer, 0)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) answer.append(buffer, static_cast<size_t>(got));
    }
    const bool silent = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    close(s);
    if (silent) return std::nullopt;
    return answer;
}

bool status_line_first(const std::string &answer) {
    if (answer.size() < 12 || answer.compare(0, 7, "HTTP/1.") != 0 || answer[8] != ' ') return false;
    for (size_t i = 9; i < 12; i++)
        if (answer[i] < '0' || answer[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        g_seen_target.reset();
    }
    if (data[0] & 1) {
        // Any bytes at all, then a line and the end of a header (blank lines
        // before a request are skipped): a request the server cannot take
        // it answers or drops. One that asks for a body it never gets waits
        // for the idle time-out, which is the server's to keep, not a hang.
        const std::optional<std::string> answer = exchange(rest + "\r\nX: y\r\n\r\n");
        check(!answer || answer->empty() || status_line_first(*answer));
        return 0;
    }
    // The library's request around a target of any bytes it could send:
    // always answered. Its texts end at a NUL and hold no line end, and a
    // target with one would be another request (one that may wait for a
    // body, say).
    if (rest.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 0;
    const std::optional<std::string> answer =
        exchange("GET " + rest + " HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n");
    check(answer && (answer->empty() || status_line_first(*answer)));
    std::optional<std::string> seen;
    {
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        seen = g_seen_target;
    }
    // The library's targets begin with '/', and names end in no blank
    // (the publisher refuses them): the server may trim blanks around.
    const bool plain = !rest.empty() && rest[0] == '/' && rest.back() != ' ' && rest.back() != '\t' &&
                       rest.find_first_of(std::string("\r\n\0", 3)) == std::string::npos &&
                       rest.find(" HTTP/") == std::string::npos;
    if (seen && plain) check(*seen == rest);
    if (seen) {
        RequestTarget target;
        const bool taken = parse_request_target(*seen, target);
        check(answer->compare(0, 12, taken ? "HTTP/1.0 200" : "HTTP/1.0 400") == 0);
        if (taken)
            check(answer->size() > kBodySize && answer->compare(answer->size() - kBodySize, kBodySize, kBody) == 0);
    }
    return 0;
}
