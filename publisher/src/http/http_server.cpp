#include "http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "http/answer_bytes.h"
#include "http/request_gate.h"

// The library's request line holds raw spaces from older builds, and its
// Host line ends in a bare LF: the build sets how strict the server is.
#ifndef VELMORA_HTTP_CLIENT_STRICTNESS
#error "VELMORA_HTTP_CLIENT_STRICTNESS must be set by the build"
#endif

namespace {

// The library's memory for a connection: up to 32 KiB it is taken from the
// heap, above that it maps and unmaps pages for every connection, which
// costs more than the rest of a feed request. The gate lets through only a
// head that fits in it twice over, with room for the library's own.
constexpr size_t kConnectionMemory = 32 * 1024;
constexpr size_t kHeadBytes = kConnectionMemory / 2;

// One request, from the raw target the server saw to its answer.
struct Exchange {
    explicit Exchange(const char *uri) { request.target = uri; }

    enum State { Fresh, Receiving, Waiting, Answered };
    HttpRequest request;  // filled as it comes
    bool queued = false;  // an answer is on its way: the rest of a body is dropped
    size_t received = 0;  // bytes of the body so far
    std::atomic<int> state{Fresh};
    HttpAnswer answer;      // written before state turns Answered
    bool taken = false;     // by the handler: counted until its answer is sent
};

// Out of memory here, the connection is closed without an answer.
void *begin_exchange(void *, const char *uri, struct MHD_Connection *) {
    try {
        return new Exchange(uri);
    } catch (...) {
        return nullptr;
    }
}

std::string client_of(struct MHD_Connection *connection) {
    const union MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET_ADDRSTRLEN] = "";
    if (info && info->client_addr && info->client_addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(info->client_addr)->sin_addr, text, sizeof text);
    return text;
}

enum MHD_Result take_header(void *cls, enum MHD_ValueKind, const char *name, const char *value) {
    static_cast<HttpRequest *>(cls)->headers.emplace_back(name, value ? value : "");
    return MHD_YES;
}

// Whether the request says a body follows: the gate let only a whole
// number through, and only one.
bool body_follows(const HttpRequest &request) {
    const std::string *length = request.header("Content-Length");
    return request.header("Transfer-Encoding") || (length && length->find_first_not_of('0') != std::string::npos);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A head the gate found whole and sound, read as the library reads it:
// false unless it is a GET that no body follows.
bool read_plain_get(std::string_view head, const sockaddr_in &peer, HttpRequest &request) {
    if (head.substr(0, 4) != "GET ") return false;
    size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    request.method = "GET";
    request.target = line.substr(4, line.rfind(' ') - 4);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    request.client = text;
    for (size_t at = end + 1; (end = head.find('\n', at)) != std::string_view::npos; at = end + 1) {
        line = head.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) break;  // the blank line
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return !body_follows(request);
}

enum MHD_Result queue(struct MHD_Connection *connection, Exchange &exchange, const HttpAnswer &answer,
                      RequestCounts *counts) {
    exchange.queued = true;
    if (counts) counts->count(exchange.request.target, answer.status);
    struct MHD_Response *response =
        MHD_create_response_from_buffer(answer.body.size(), const_cast<char *>(answer.body.data()),
                                        MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    // The library reads until the connection closes; HTTP/1.0 says so.
    MHD_set_response_options(response, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
    for (const auto &[name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

class MicrohttpdServer : public HttpServer {
public:
    MicrohttpdServer(HttpHandler handler, HttpQuickHandler quick)
        : handler_(std::move(handler)), quick_(std::move(quick)) {}
    ~MicrohttpdServer() override { stop(); }
    uint16_t port() const override { return gate_->port(); }

    void stop() override {
        if (!daemon_) return;
        gate_->stop();
        {
            // A stopped daemon must hold no suspended connection, and each
            // taken request must have sent its answer first.
            std::unique_lock<std::mutex> lock(unfinished_mutex_);
            stopping_ = true;
            none_unfinished_.wait(lock, [this] { return unfinished_ == 0; });
        }
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }

    bool start(const std::string &address, uint16_t port, const HttpLimits &limits, std::string &error) {
        // The gate first, listening, so that the library's threads find it;
        // it hands over nothing before the library runs.
        const unsigned threads = limits.threads ? limits.threads : std::max(2u, std::thread::hardware_concurrency());
        GateSettings gate;
        gate.rules = {kHeadBytes, limits.methods, limits.body_bytes};
        gate.connections = limits.connections;
        gate.connections_per_address = limits.connections_per_address;
        gate.reserve = limits.reserve;
        gate.reserve_per_address = limits.reserve_per_address;
        gate.idle_seconds = limits.idle_seconds;
        gate.head_seconds = limits.head_seconds;
        gate.threads = threads;
        gate.counts = limits.counts;
        gate_ = RequestGate::open(address, port, gate, error);
        if (!gate_) return false;
        // No Date header of the library's own: the answer's headers are ours.
        // It listens on nothing: the gate hands it each connection, and
        // keeps the limits; the library's own is only a backstop.
        body_bytes_ = limits.body_bytes;
        counts_ = limits.counts;
        daemon_ = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_SUPPRESS_DATE_NO_CLOCK |
                MHD_USE_NO_LISTEN_SOCKET,
            0, nullptr, nullptr, &MicrohttpdServer::answer, this, MHD_OPTION_THREAD_POOL_SIZE, threads,
            MHD_OPTION_STRICT_FOR_CLIENT, static_cast<int>(VELMORA_HTTP_CLIENT_STRICTNESS), MHD_OPTION_URI_LOG_CALLBACK,
            begin_exchange, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &MicrohttpdServer::end_exchange, this,
            MHD_OPTION_NOTIFY_CONNECTION, &MicrohttpdServer::connection_changed, this, MHD_OPTION_CONNECTION_LIMIT,
            2 * limits.connections, MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_seconds,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_END);
        if (!daemon_) {
            error = "cannot start the HTTP server for " + address + ":" + std::to_string(port) + ": " + strerror(errno);
            return false;
        }
        RequestGate::AnswerHere answer_here;
        if (quick_)
            answer_here = [this](std::string_view head, const sockaddr_in &peer, std::string &bytes) {
                return answer_quickly(head, peer, bytes);
            };
        gate_->start(
            [daemon = daemon_](int socket, const sockaddr_in &peer) {
                return MHD_add_connection(daemon, socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) ==
                       MHD_YES;
            },
            std::move(answer_here));
        return true;
    }

private:
    bool answer_quickly(std::string_view head, const sockaddr_in &peer, std::string &bytes) const {
        HttpRequest request;
        if (!read_plain_get(head, peer, request)) return false;
        std::optional<HttpAnswer> answer;
        try {
            answer = quick_(request);
        } catch (...) {
            answer = HttpAnswer{500, {}, ""};
        }
        if (!answer) return false;
        if (counts_) counts_->count(request.target, answer->status);
        bytes = answer_bytes(answer->status, answer->headers, answer->body);
        return true;
    }

    static enum MHD_Result answer(void *self_pointer, struct MHD_Connection *connection, const char *, const char *method,
                                  const char *, const char *upload, size_t *upload_size, void **kept) {
        auto *self = static_cast<MicrohttpdServer *>(self_pointer);
        auto *exchange = static_cast<Exchange *>(*kept);
        if (!exchange) return MHD_NO;
        try {
            return self->step(connection, *exchange, method, upload, upload_size);
        } catch (...) {
            // Out of memory on the way: nothing may cross the library.
            return exchange->queued ? MHD_NO : queue(connection, *exchange, {500, {}, ""}, self->counts_);
        }
    }

    enum MHD_Result step(struct MHD_Connection *connection, Exchange &exchange, const char *method,
                         const char *upload, size_t *upload_size) {
        if (exchange.queued) {
            *upload_size = 0;
            return MHD_YES;
        }
        switch (exchange.state.load(std::memory_order_acquire)) {
        case Exchange::Answered: return queue(connection, exchange, exchange.answer, counts_);
        case Exchange::Waiting: return MHD_YES;  // resumed only once answered
        case Exchange::Fresh: {
            HttpRequest &request = exchange.request;
            request.method = method;
            request.client = client_of(connection);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, take_header, &request);
            // Answered at once, on the headers, unless a body is to come.
            if (!body_follows(request)) break;
            exchange.state.store(Exchange::Receiving, std::memory_order_relaxed);
            return MHD_YES;
        }
        case Exchange::Receiving:
            if (*upload_size != 0) {
                // Too large a body is read to its end and dropped, so that
                // the answer is not lost to a reset; past a bound, it is.
                exchange.received += *upload_size;
                if (exchange.received > kDroppedBodyBytes) return queue(connection, exchange, {413, {}, ""}, counts_);
                if (exchange.received <= body_bytes_) exchange.request.body.append(upload, *upload_size);
                *upload_size = 0;
                return MHD_YES;
            }
            if (exchange.received > body_bytes_) return queue(connection, exchange, {413, {}, ""}, counts_);
            break;  // all of it is here
        }
        {
            std::lock_guard<std::mutex> lock(unfinished_mutex_);
            if (stopping_) return queue(connection, exchange, {503, {}, ""}, counts_);
            unfinished_++;
            exchange.taken = true;
        }
        HttpReply reply;
        try {
            reply = handler_(exchange.request);
        } catch (...) {
            reply = status_only(500);
        }
        if (!reply.later) return queue(connection, exchange, reply.answer, counts_);
        // Work that throws is answered 500, and its finish, if it comes all
        // the same, is not heard: the first answer is the one sent.
        auto once = std::make_shared<std::atomic<bool>>(false);
        const HttpFinish finish = [connection, exchange = &exchange, once](HttpAnswer answer) {
            if (once->exchange(true)) return;
            exchange->answer = std::move(answer);
            exchange->state.store(Exchange::Answered, std::memory_order_release);
            MHD_resume_connection(connection);
        };
        exchange.state.store(Exchange::Waiting, std::memory_order_relaxed);
        // Suspended before the work may finish it: resuming asks for that.
        MHD_suspend_connection(connection);
        try {
            reply.later(finish);
        } catch (...) {
            finish({500, {}, ""});
        }
        return MHD_YES;
    }

    // A taken request counts until its answer is sent (or its client gone):
    // a resumed connection still has to be served before a stop.
    static void end_exchange(void *self_pointer, struct MHD_Connection *, void **kept,
                             enum MHD_RequestTerminationCode) {
        auto *self = static_cast<MicrohttpdServer *>(self_pointer);
        auto *exchange = static_cast<Exchange *>(*kept);
        *kept = nullptr;
        if (!exchange) return;
        if (exchange->taken) {
            std::lock_guard<std::mutex> lock(self->unfinished_mutex_);
            if (--self->unfinished_ == 0) self->none_unfinished_.notify_all();
        }
        delete exchange;
    }

    // A connection the gate handed over has ended: the gate counts it no more.
    static void connection_changed(void *self_pointer, struct MHD_Connection *connection, void **,
                                   enum MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<MicrohttpdServer *>(self_pointer);
        if (code != MHD_CONNECTION_NOTIFY_CLOSED) return;
        const union MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info && info->client_addr && info->client_addr->sa_family == AF_INET)
            self->gate_->ended(*reinterpret_cast<const sockaddr_in *>(info->client_addr));
    }

    HttpHandler handler_;
    HttpQuickHandler quick_;
    size_t body_bytes_ = 0;
    RequestCounts *counts_ = nullptr;
    struct MHD_Daemon *daemon_ = nullptr;
    std::unique_ptr<RequestGate> gate_;
    std::mutex unfinished_mutex_;
    std::condition_variable none_unfinished_;
    unsigned unfinished_ = 0;  // taken by the handler, until their answer is sent
    bool stopping_ = false;
};

}  // namespace

const std::string *HttpRequest::header(const std::string &name) const {
    const std::string *found = nullptr;
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            if (found) return nullptr;
            found = &value;
        }
    return found;
}

std::unique_ptr<HttpServer> HttpServer::start(const std::string &address, uint16_t port, const HttpLimits &limits,
                                              HttpHandler handler, std::string &error, HttpQuickHandler quick) {
    auto server = std::make_unique<MicrohttpdServer>(std::move(handler), std::move(quick));
    if (!server->start(address, port, limits, error)) return nullptr;
    return server;
}
