// The HTTP server behind serve: the library under it does the sockets,
// threads, time-outs and limits; the handler sees the request target as it
// came, before any decoding of the library's own.
#ifndef VELMORA_PUBLISHER_HTTP_SERVER_H
#define VELMORA_PUBLISHER_HTTP_SERVER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;  // raw: between the method and the last " HTTP/"
    std::string client;  // the peer's address, dotted
};

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
    std::string body;
};

// Called on each connection's own thread, so several at once: a handler
// may wait (for a commit) without holding up the others.
using HttpHandler = std::function<HttpAnswer(const HttpRequest &request)>;

class HttpServer {
public:
    // Serving on address (IPv4, dotted) and port (0: any free one); null
    // with the reason in error when it cannot.
    static std::unique_ptr<HttpServer> start(const std::string &address, uint16_t port, HttpHandler handler,
                                             std::string &error);
    virtual ~HttpServer() = default;  // stops serving
    virtual uint16_t port() const = 0;
};

#endif  // VELMORA_PUBLISHER_HTTP_SERVER_H
