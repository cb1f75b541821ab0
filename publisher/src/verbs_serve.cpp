// serve: the feeds over HTTP, framed as the library accepts an answer.
#include <signal.h>

#include <cstring>
#include <ctime>

#include "code_page.h"
#include "command_line.h"
#include "feed_publication.h"
#include "http_server.h"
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

HttpAnswer answer(VerbContext &c, const HttpRequest &request) {
    if (request.method != "GET") return {405, {{"Allow", "GET"}}, ""};
    RequestTarget target;
    if (!parse_request_target(request.target, target)) return status_only(400);
    try {
        if (target.path == "/feed") return answer_feed(c, target);
    } catch (const DatabaseError &failure) {
        say_error(c.err, kExitRefused, failure.what());
        return status_only(500);
    }
    return status_only(404);  // reports are not served yet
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

    // Blocked before the server's thread starts, so that only sigwait
    // takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::string error;
    std::unique_ptr<HttpServer> server =
        HttpServer::start(address, port, [&c](const HttpRequest &request) { return answer(c, request); }, error);
    if (!server) return say_error(c.err, kExitRefused, error);
    fprintf(c.out, "serving on %s:%u\n", address.c_str(), static_cast<unsigned>(server->port()));
    fflush(c.out);
    int stop = 0;
    sigwait(&stops, &stop);
    server.reset();
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &serve_verbs() {
    static const std::vector<Verb> verbs = {
        {"serve", "", "[--listen ADDR:PORT]", {"listen"}, {}, 0, 0, serve},
    };
    return verbs;
}
