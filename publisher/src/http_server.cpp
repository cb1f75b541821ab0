#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

// The library's request line holds raw spaces from older builds, and its
// Host line ends in a bare LF: the build sets how strict the server is.
#ifndef VELMORA_HTTP_CLIENT_STRICTNESS
#error "VELMORA_HTTP_CLIENT_STRICTNESS must be set by the build"
#endif

namespace {

constexpr unsigned kConnectionLimit = 256;
constexpr unsigned kIdleSeconds = 10;
constexpr size_t kConnectionMemory = 32 * 1024;  // request line and headers

// Kept per request, from the raw target the server saw to the handler.
void *keep_target(void *, const char *uri, struct MHD_Connection *) { return new std::string(uri); }

void drop_target(void *, struct MHD_Connection *, void **kept, enum MHD_RequestTerminationCode) {
    delete static_cast<std::string *>(*kept);
    *kept = nullptr;
}

std::string client_of(struct MHD_Connection *connection) {
    const union MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET_ADDRSTRLEN] = "";
    if (info && info->client_addr && info->client_addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(info->client_addr)->sin_addr, text, sizeof text);
    return text;
}

class LibraryServer : public HttpServer {
public:
    explicit LibraryServer(HttpHandler handler) : handler_(std::move(handler)) {}
    ~LibraryServer() override {
        if (daemon_) MHD_stop_daemon(daemon_);
    }
    uint16_t port() const override { return port_; }

    bool start(const std::string &address, uint16_t port, std::string &error) {
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
            error = "not an IPv4 address: " + address;
            return false;
        }
        // No Date header of the library's own: the answer's headers are ours.
        // A thread per connection: a report's answer waits for its commit.
        daemon_ = MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL |
                MHD_USE_SUPPRESS_DATE_NO_CLOCK, port, nullptr, nullptr,
            &LibraryServer::answer, this, MHD_OPTION_SOCK_ADDR, &where, MHD_OPTION_STRICT_FOR_CLIENT,
            static_cast<int>(VELMORA_HTTP_CLIENT_STRICTNESS), MHD_OPTION_URI_LOG_CALLBACK, keep_target, nullptr,
            MHD_OPTION_NOTIFY_COMPLETED, drop_target, nullptr, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_END);
        if (!daemon_) {
            error = "cannot serve on " + address + ":" + std::to_string(port) + ": " + strerror(errno);
            return false;
        }
        const union MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
        port_ = info ? info->port : port;
        return true;
    }

private:
    static enum MHD_Result answer(void *self, struct MHD_Connection *connection, const char *, const char *method,
                                  const char *, const char *, size_t *, void **kept) {
        // Answered at once, on the headers: the library sends no body.
        const auto *target = static_cast<const std::string *>(*kept);
        HttpAnswer reply =
            static_cast<LibraryServer *>(self)->handler_({method, target ? *target : "", client_of(connection)});
        struct MHD_Response *response =
            MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        // The library reads until the connection closes; HTTP/1.0 says so.
        MHD_set_response_options(response, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
        for (const auto &[name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    HttpHandler handler_;
    struct MHD_Daemon *daemon_ = nullptr;
    uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<HttpServer> HttpServer::start(const std::string &address, uint16_t port, HttpHandler handler,
                                              std::string &error) {
    auto server = std::make_unique<LibraryServer>(std::move(handler));
    if (!server->start(address, port, error)) return nullptr;
    return server;
}
