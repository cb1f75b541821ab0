// serve: the feeds over HTTP, framed as the library accepts an answer.
#include <signal.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "code_page.h"
#include "command_line.h"
#include "event_writer.h"
#include "feed_publication.h"
#include "http_server.h"
#include "rate_limit.h"
#include "report_request.h"
#include "request_target.h"

namespace {

inline constexpr char kDefaultListen[] = "127.0.0.1:8080";

// The library scans the whole answer, headers too, for feed blocks: no
// header text may hold a block word.
std::string http_date(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[40];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

HttpAnswer status_only(int status) { return {status, {}, ""}; }

// name as the library sends it: bytes of the application's code page.
std::optional<Application> application_of_bytes(Database &database, const std::string &name) {
    for (const Application &application : database.applications()) {
        std::string bytes, error;
        if (to_code_page(application.name, application.code_page, bytes, error) && bytes == name) return application;
    }
    return std::nullopt;
}

HttpAnswer answer_feed(VerbContext &c, const RequestTarget &target) {
    const std::string *name = target.only("app");
    if (!name) return status_only(400);
    const std::optional<Application> application = application_of_bytes(c.database, *name);
    if (!application) return status_only(404);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    const Publication publication =
        publish(*application, c.database.options(application->name), c.database.hints(application->name), now);
    if (!publication.refusal.empty()) {
        say_error(c.err, kExitRefused, application->name + ": " + publication.refusal);
        return status_only(500);
    }
    // Built on each request from the hints as they stand now.
    return {200, {{"Last-Modified", http_date(now)}, {"Cache-Control", "no-cache"}}, publication.text};
}

// What the request threads share: the verb's connection serves the reads,
// one at a time; the writer has its own.
struct Service {
    VerbContext &c;
    std::mutex reading;
    EventWriter writer;
    RateLimit limit;
};

HttpAnswer answer_report(Service &service, const HttpRequest &request, const RequestTarget &target) {
    int64_t retry_after = 0;
    if (!service.limit.take(request.client, steady_seconds(), retry_after))
        return {429, {{"Retry-After", std::to_string(retry_after)}}, ""};
    Event event;
    const auto application_of = [&service](const std::string &bytes) {
        std::lock_guard<std::mutex> lock(service.reading);
        return application_of_bytes(service.c.database, bytes);
    };
    if (!read_report(target, application_of, static_cast<int64_t>(time(nullptr)), event)) return status_only(400);
    std::string error;
    if (service.writer.record(event, error)) return status_only(200);
    say_error(service.c.err, kExitRefused, error);
    return status_only(500);
}

HttpAnswer answer(Service &service, const HttpRequest &request) {
    if (request.method != "GET") return {405, {{"Allow", "GET"}}, ""};
    RequestTarget target;
    if (!parse_request_target(request.target, target)) return status_only(400);
    try {
        if (target.path == "/report") return answer_report(service, request, target);
        if (target.path == "/feed") {
            std::lock_guard<std::mutex> lock(service.reading);
            return answer_feed(service.c, target);
        }
    } catch (const DatabaseError &failure) {
        say_error(service.c.err, kExitRefused, failure.what());
        return status_only(500);
    }
    return status_only(404);
}

// A whole number 0 to most, or the default when not given.
bool count_option(const Arguments &arguments, const char *name, double fallback, double &count) {
    const std::string *given = arguments.value(name);
    count = fallback;
    if (!given) return true;
    if (given->empty() || given->size() > 7 || given->find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stod(*given);
    return true;
}

bool split_listen(const std::string &listen, std::string &address, uint16_t &port) {
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 == listen.size() || listen.size() - colon > 6) return false;
    unsigned long number = 0;
    for (char digit : listen.substr(colon + 1)) {
        if (digit < '0' || digit > '9') return false;
        number = number * 10 + static_cast<unsigned long>(digit - '0');
    }
    if (number > 65535) return false;
    address = listen.substr(0, colon);
    port = static_cast<uint16_t>(number);
    return true;
}

int serve(VerbContext &c) {
    const std::string *listen_value = c.arguments.value("listen");
    const std::string listen = listen_value ? *listen_value : kDefaultListen;
    std::string address;
    uint16_t port = 0;
    if (!split_listen(listen, address, port))
        return say_error(c.err, kExitUsage, "--listen takes ADDR:PORT, not \"" + listen + "\"");
    double rate = 0, burst = 0;
    if (!count_option(c.arguments, "report-rate", kDefaultReportRate, rate) ||
        !count_option(c.arguments, "report-burst", kDefaultReportBurst, burst))
        return say_error(c.err, kExitUsage, "--report-rate and --report-burst take a whole number, 0 for no limit");

    // Blocked before the server's thread starts, so that only sigwait
    // takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::string error;
    std::unique_ptr<Database> writing = open_database(c.arguments.database, error);
    if (!writing) return say_error(c.err, kExitRefused, error);
    Service service{c, {}, EventWriter(std::move(writing)), RateLimit(rate, burst)};
    std::unique_ptr<HttpServer> server = HttpServer::start(
        address, port, [&service](const HttpRequest &request) { return answer(service, request); }, error);
    if (!server) return say_error(c.err, kExitRefused, error);
    fprintf(c.out, "serving on %s:%u\n", address.c_str(), static_cast<unsigned>(server->port()));
    fflush(c.out);
    int stop = 0;
    sigwait(&stops, &stop);
    server.reset();  // before the writer: its requests wait on it
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &serve_verbs() {
    static const std::vector<Verb> verbs = {
        {"serve",
         "",
         "[--listen ADDR:PORT] [--report-rate N] [--report-burst N]",
         {"listen", "report-rate", "report-burst"},
         {},
         0,
         0,
         serve},
    };
    return verbs;
}
