// serve: the hosts' feeds and reports over HTTP, and the console on a
// listener of its own.
#include "serve/verbs_serve.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/console.h"
#include "database/event_writer.h"
#include "database/report_spool.h"
#include "http/client_address.h"
#include "http/feed_handler.h"
#include "http/http_server.h"
#include "http/rate_limit.h"
#include "http/report_handler.h"
#include "http/request_target.h"
#include "publishing/feed_cache.h"
#include "publishing/signing_key.h"
#include "serve/bounded_stop.h"
#include "serve/feed_watcher.h"
#include "serve/service_health.h"
#include "serve/service_metrics.h"
#include "serve/service_notify.h"

namespace {

inline constexpr char kDefaultListen[] = "127.0.0.1:8080";
// A stop waits this long for the database, then ends all the same.
inline constexpr double kDefaultStopSeconds = 10;
// Reports the spool holds at most while the database is away: a few
// hundred megabytes of disk.
constexpr double kDefaultSpoolLimit = 1000000;

// People, not hosts: few connections, and forms of a few kilobytes; any
// method, as its routes say which.
HttpLimits console_limits() {
    HttpLimits limits;
    limits.connections = 128;
    limits.connections_per_address = 32;
    limits.reserve = 64;
    limits.reserve_per_address = 8;
    limits.idle_seconds = 60;
    limits.head_seconds = 30;
    limits.threads = 2;
    limits.body_bytes = 64 * 1024;
    return limits;
}

// The routes of the feeds' listener, as its answers are counted.
const std::vector<std::string> kRoutes = {"/feed", "/report", "/healthz", "/metrics"};

// What the request threads share. The verb's connection reads the feeds
// into the cache; the writer has its own.
struct Service {
    VerbContext &verb;
    FeedCache feeds;
    EventWriter writer;
    RateLimit limit;
    std::string trusted_proxy;  // whose X-Forwarded-For names the client
    std::mutex saying;  // the error stream
    ReportIntake reports{feeds, writer, limit, trusted_proxy,
                         [this](const std::string &problem) { say_problem(problem); }};
    RequestCounts requests{kRoutes};
    std::vector<std::string> metrics_readers{};  // who reads /metrics besides loopback
    const FeedWatcher *watcher = nullptr;        // set before the server starts

    void say_problem(const std::string &problem) {
        std::lock_guard<std::mutex> lock(saying);
        say_error(verb.err, kExitRefused, problem);
    }
};

// For a load balancer: no database query, only what the threads know.
HttpReply answer_health(const Service &service) {
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> away_for, cache_age;
    if (const auto since = service.verb.availability.away_since()) away_for = now - *since;
    if (const auto refreshed = service.watcher->last_refreshed()) cache_age = now - *refreshed;
    const Health health = judge_health(away_for, cache_age, static_cast<int64_t>(time(nullptr)));
    return {{health.status, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-store"}}, health.text + "\n"}, {}};
}

// Not for everyone: the counts tell an outsider how the server fares.
// Through the trusted proxy the reader is the client it names, and a
// request it names no other client for reads nothing: else a proxy on the
// same machine would hand the metrics to anyone.
HttpReply answer_metrics(Service &service, const HttpRequest &request) {
    const std::string client = client_address(request, service.trusted_proxy);
    const bool named = !from_trusted_proxy(request, service.trusted_proxy) || client != request.client;
    if (!named || !metrics_reader(client, service.metrics_readers)) return status_only(404);
    const MetricsSources sources = {service.requests, service.writer.counts(), *service.watcher,
                                    service.verb.availability};
    return {{200,
             {{"Content-Type", kMetricsContentType}, {"Cache-Control", "no-store"}},
             metrics_text(sources, std::chrono::steady_clock::now())},
            {}};
}

// Only GET comes here: the server answers another method.
HttpReply answer(Service &service, const HttpRequest &request) {
    RequestTarget target;
    if (!parse_request_target(request.target, target)) return status_only(400);
    if (target.path == "/report") return answer_report(service.reports, request, target);
    if (target.path == "/feed") return answer_feed(service.feeds, target);
    if (target.path == "/healthz") return answer_health(service);
    if (target.path == "/metrics") return answer_metrics(service, request);
    return status_only(404);
}

// --metrics-from: IPv4 addresses, comma-separated, as the listener sees
// them connect; false for any other word.
bool metrics_readers_option(const Arguments &arguments, std::vector<std::string> &readers) {
    const std::string *given = arguments.value("metrics-from");
    if (!given) return true;
    size_t begin = 0;
    for (;;) {
        const size_t comma = given->find(',', begin);
        const std::optional<std::string> spelled = address_text(given->substr(begin, comma - begin));
        if (!spelled || spelled->find(':') != std::string::npos) return false;
        readers.push_back(*spelled);
        if (comma == std::string::npos) return true;
        begin = comma + 1;
    }
}

// Answered as the connection is taken; a report waits for its commit.
std::optional<HttpAnswer> answer_at_once(Service &service, const HttpRequest &request) {
    RequestTarget target;
    if (parse_request_target(request.target, target) && target.path == "/report") return std::nullopt;
    HttpReply reply = answer(service, request);
    if (reply.later) return std::nullopt;
    return std::move(reply.answer);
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

int serve(VerbContext &verb) {
    const std::string *listen_value = verb.arguments.value("listen");
    const std::string listen = listen_value ? *listen_value : kDefaultListen;
    std::string address;
    uint16_t port = 0;
    if (!split_listen(listen, address, port))
        return say_error(verb.err, kExitUsage, "--listen takes ADDR:PORT, not \"" + listen + "\"");
    double rate = 0, burst = 0;
    if (!count_option(verb.arguments, "report-rate", kDefaultReportRate, rate) ||
        !count_option(verb.arguments, "report-burst", kDefaultReportBurst, burst))
        return say_error(verb.err, kExitUsage, "--report-rate and --report-burst take a whole number, 0 for no limit");
    double spool_limit = 0;
    if (!count_option(verb.arguments, "spool-limit", kDefaultSpoolLimit, spool_limit))
        return say_error(verb.err, kExitUsage, "--spool-limit takes a whole number of reports");
    // Both listeners are IPv4: the proxy connects from an IPv4 address.
    std::string trusted_proxy;
    if (const std::string *proxy = verb.arguments.value("trusted-proxy")) {
        const std::optional<std::string> spelled = address_text(*proxy);
        if (!spelled || spelled->find(':') != std::string::npos)
            return say_error(verb.err, kExitUsage,
                             "--trusted-proxy takes the proxy's IPv4 address, not \"" + *proxy + "\"");
        trusted_proxy = *spelled;
    }
    const std::string *console_listen = verb.arguments.value("console");
    std::string console_address;
    uint16_t console_port = 0;
    ConsoleSettings console_settings;
    if (console_listen) {
        if (!split_listen(*console_listen, console_address, console_port))
            return say_error(verb.err, kExitUsage, "--console takes ADDR:PORT, not \"" + *console_listen + "\"");
        console_settings.behind_tls = verb.arguments.flag("behind-tls");
        console_settings.trusted_proxy = trusted_proxy;
        if (!console_settings.behind_tls && !loopback_address(console_address))
            return say_error(verb.err, kExitRefused,
                             "the console on " + console_address +
                                 " would send passwords and sessions in the clear: listen on 127.0.0.1, or put a TLS "
                                 "proxy in front and say so with --behind-tls");
        double minutes = 0;
        if (!count_option(verb.arguments, "console-idle", 30, minutes) || minutes < 1)
            return say_error(verb.err, kExitUsage, "--console-idle takes a whole number of minutes, 1 or more");
        console_settings.idle_seconds = static_cast<int64_t>(minutes) * 60;
    }
    HttpLimits limits;
    limits.methods = {"GET"};
    double idle = 0;
    if (!count_option(verb.arguments, "client-timeout", limits.idle_seconds, idle) || idle < 1)
        return say_error(verb.err, kExitUsage, "--client-timeout takes a whole number of seconds, 1 or more");
    limits.idle_seconds = static_cast<unsigned>(idle);
    double head = 0, connections = 0, per_address = 0;
    if (!count_option(verb.arguments, "head-timeout", limits.head_seconds, head) || head < 1)
        return say_error(verb.err, kExitUsage, "--head-timeout takes a whole number of seconds, 1 or more");
    if (!count_option(verb.arguments, "connections", limits.connections, connections) || connections < 1 ||
        !count_option(verb.arguments, "connections-per-address", limits.connections_per_address, per_address) ||
        per_address < 1)
        return say_error(verb.err, kExitUsage,
                         "--connections and --connections-per-address take a whole number, 1 or more");
    limits.head_seconds = static_cast<unsigned>(head);
    limits.connections = static_cast<unsigned>(connections);
    limits.connections_per_address = static_cast<unsigned>(per_address);
    // A quarter held back for the addresses that hold few.
    limits.reserve = limits.connections / 4;
    double stop_seconds = 0;
    if (!count_option(verb.arguments, "stop-timeout", kDefaultStopSeconds, stop_seconds) || stop_seconds < 1)
        return say_error(verb.err, kExitUsage, "--stop-timeout takes a whole number of seconds, 1 or more");
    std::vector<std::string> metrics_readers;
    if (!metrics_readers_option(verb.arguments, metrics_readers))
        return say_error(verb.err, kExitUsage, "--metrics-from takes IPv4 addresses, separated by commas");
    std::shared_ptr<const SigningKey> signing_key;
    if (const std::string *key_path = verb.arguments.value("signing-key")) {
        Refusable<std::shared_ptr<const SigningKey>> key = read_signing_key(*key_path);
        if (!key) return say_error(verb.err, kExitRefused, key.refusal().text);
        signing_key = *key;
    }

    // Blocked before the server's thread starts, so that only sigwait
    // takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::string error;
    // Every connection of serve tells the one availability: an outage is
    // said once, whichever connection finds it.
    std::unique_ptr<Database> writing = open_database(verb.arguments.database, error, &verb.availability);
    if (!writing) return say_error(verb.err, kExitRefused, error);
    const std::string *spool_value = verb.arguments.value("spool");
    const std::string spool_path = spool_value ? *spool_value : default_spool_path(verb.arguments.database, error);
    if (spool_path.empty())
        return spool_value ? say_error(verb.err, kExitUsage, "--spool takes a file's path")
                           : say_error(verb.err, kExitRefused, error);
    std::unique_ptr<ReportSpool> spool;
    try {
        const bool durable = verb.arguments.flag("durable");
        if (durable) writing->make_commits_durable();
        spool = std::make_unique<ReportSpool>(spool_path, static_cast<int64_t>(spool_limit), durable,
                                              SpoolUse::AddAndEmpty);
    } catch (const DatabaseError &failure) {
        return say_error(verb.err, kExitRefused, failure.what());
    }
    // Said at once, not through the service still being made.
    EventWriter::SayProblem say_directly = [&verb](const std::string &problem) {
        say_error(verb.err, kExitRefused, problem);
    };
    Service service{verb, FeedCache(signing_key), EventWriter(std::move(writing), std::move(spool), say_directly),
                    RateLimit(rate, burst), trusted_proxy, {}};
    service.metrics_readers = std::move(metrics_readers);
    FeedWatcher watcher(service.feeds, verb.database,
                        [&service](const std::string &problem) { service.say_problem(problem); });
    service.watcher = &watcher;
    limits.counts = &service.requests;
    watcher.refresh();  // the feeds are there from the first request
    watcher.start();
    std::unique_ptr<Console> console;
    std::unique_ptr<HttpServer> console_server;
    if (console_listen) {
        std::unique_ptr<Database> console_database =
            open_database(verb.arguments.database, error, &verb.availability);
        if (!console_database) return say_error(verb.err, kExitRefused, error);
        console = std::make_unique<Console>(std::move(console_database), console_settings);
        console_server = HttpServer::start(
            console_address, console_port, console_limits(),
            [&console](const HttpRequest &request) {
                return console->answer(request, static_cast<int64_t>(time(nullptr)));
            }, error);
        if (!console_server) return say_error(verb.err, kExitRefused, error);
        // Before the line that says the feeds are served, which scripts wait for.
        fprintf(verb.out, "console on %s:%u\n", console_address.c_str(), static_cast<unsigned>(console_server->port()));
    }
    std::unique_ptr<HttpServer> server = HttpServer::start(
        address, port, limits, [&service](const HttpRequest &request) { return answer(service, request); }, error,
        [&service](const HttpRequest &request) { return answer_at_once(service, request); });
    if (!server) return say_error(verb.err, kExitRefused, error);
    fprintf(verb.out, "serving on %s:%u\n", address.c_str(), static_cast<unsigned>(server->port()));
    fflush(verb.out);
    notify_service_manager("READY=1\nSTATUS=serving on " + address + ":" + std::to_string(server->port()));
    int stop = 0;
    sigwait(&stops, &stop);
    notify_service_manager("STOPPING=1");
    const auto stopping = std::chrono::steady_clock::now();
    const std::string unfinished = stop_within(std::chrono::seconds(static_cast<int64_t>(stop_seconds)), {
        {"the answers to reports waiting for their commit", [&server] { server->stop(); }},  // before the writer
        {"the console's requests",
         [&console_server] {
             if (console_server) console_server->stop();
         }},
        {"the feed watcher's read", [&watcher] { watcher.stop(); }},
        {"the report writer's last commit", [&service] { service.writer.stop(); }},
    });
    if (unfinished.empty()) return kExitDone;
    // The threads still waiting use all that is here: the process ends
    // around them.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
    char said[64];
    snprintf(said, sizeof said, "%.1f", waited);
    const size_t reports = service.writer.unfinished();
    say_error(verb.err, kExitRefused,
              "stopped after " + std::string(said) + " s without " + unfinished +
                  ", as the database did not answer; " + std::to_string(reports) +
                  (reports == 1 ? " report" : " reports") + " left neither stored nor answered");
    fflush(verb.out);
    fflush(verb.err);
    _exit(kExitRefused);
}

}  // namespace

const std::vector<Verb> &serve_verbs() {
    static const std::vector<Verb> verbs = {
        {"serve",
         "",
         "[--listen ADDR:PORT] [--report-rate N] [--report-burst N] [--client-timeout SECONDS] "
         "[--head-timeout SECONDS] [--connections N] [--connections-per-address N] "
         "[--stop-timeout SECONDS] [--durable] [--spool PATH] [--spool-limit REPORTS] [--trusted-proxy ADDR] "
         "[--metrics-from ADDR,...] [--signing-key FILE] "
         "[--console ADDR:PORT [--behind-tls] [--console-idle MINUTES]]",
         {"listen", "report-rate", "report-burst", "client-timeout", "head-timeout", "connections",
          "connections-per-address", "stop-timeout", "console", "console-idle", "trusted-proxy", "spool",
          "spool-limit", "metrics-from", "signing-key"},
         {"durable", "behind-tls"},
         0,
         0,
         serve},
    };
    return verbs;
}
