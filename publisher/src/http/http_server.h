// The HTTP server behind serve: a gate of its own takes each connection,
// answers a faulty request head, and a GET the quick handler answers at
// once; the library under it does the rest, a pool of event threads and
// time-outs; the handlers see the request target as it came, before any
// decoding of the library's own.
#ifndef VELMORA_PUBLISHER_HTTP_SERVER_H
#define VELMORA_PUBLISHER_HTTP_SERVER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/request_counts.h"

struct HttpRequest {
    std::string method;
    std::string target;  // raw: between the method and the last " HTTP/"
    std::string client;  // the peer's address, dotted
    std::vector<std::pair<std::string, std::string>> headers;  // as sent
    std::string body;    // at most HttpLimits::body_bytes

    // The value of the one header of name (any case); null when there is
    // none or more than one.
    const std::string *header(const std::string &name) const;
};

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
    std::string body;
};

// Ends a request whose answer comes later; called once, from any thread.
using HttpFinish = std::function<void(HttpAnswer answer)>;

// A handler's reply: the answer at once, or work that answers through
// finish (a report waits for its commit) while the connection waits
// without holding a thread.
struct HttpReply {
    HttpAnswer answer;
    std::function<void(HttpFinish finish)> later;  // when set, answer is not used
};

// A reply of its status line alone.
inline HttpReply status_only(int status) { return {{status, {}, ""}, {}}; }

// Called on the server's threads, several at once; it must not block. An
// exception it throws, or its later work throws, is answered 500.
using HttpHandler = std::function<HttpReply(const HttpRequest &request)>;

// Given a GET without a body as the connection is taken, its answer at
// once, or none to leave it to the handler: the quick way for what most
// requests ask. Called as the handler is; an exception is answered 500.
using HttpQuickHandler = std::function<std::optional<HttpAnswer>(const HttpRequest &request)>;

struct HttpLimits {
    unsigned connections = 512;              // open at once, in all
    unsigned connections_per_address = 128;  // from one client address
    unsigned reserve = 128;                  // of connections: for addresses holding fewer than the next
    unsigned reserve_per_address = 8;
    unsigned idle_seconds = 10;              // a client that sends nothing for this long is dropped
    unsigned head_seconds = 10;              // a request line and headers not all sent by then are dropped
    unsigned threads = 0;                    // 0: one a processor
    size_t body_bytes = 0;                   // a larger request body is answered 413
    std::vector<std::string> methods;        // the handler's, another answered 405 with Allow; none: any
    RequestCounts *counts = nullptr;         // hears every answer, when given; outlives the server
};

class HttpServer {
public:
    // Serving on address (IPv4, dotted) and port (0: any free one); null
    // with the reason in error when it cannot.
    static std::unique_ptr<HttpServer> start(const std::string &address, uint16_t port, const HttpLimits &limits,
                                             HttpHandler handler, std::string &error, HttpQuickHandler quick = {});
    // stop().
    virtual ~HttpServer() = default;
    virtual uint16_t port() const = 0;
    // Stops taking connections, lets every request the handler has taken
    // be answered (one that comes later from its work too), then stops
    // serving; once. A request that reaches the handler meanwhile is
    // answered 503.
    virtual void stop() = 0;
};

#endif  // VELMORA_PUBLISHER_HTTP_SERVER_H
