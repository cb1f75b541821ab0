// serve: the feeds over HTTP, framed as the library accepts an answer.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "command_line.h"
#include "console/console.h"
#include "event_writer.h"
#include "feed_cache.h"
#include "http_server.h"
#include "rate_limit.h"
#include "report_request.h"
#include "request_target.h"

namespace {

// Serves the feeds over HTTP and takes in reports, with a console on a second address if asked
// for. A watcher thread refreshes the feed cache from the verb's database connection, and feed
// requests are answered from that cache alone. Reports pass a rate limit and go to a writer with
// its own connection; their answer waits for the commit. serve checks its options, starts the
// parts in order, waits for a stop signal and takes the servers down first.
inline constexpr char kDefaultListen[] = "127.0.0.1:8080";

// People, not hosts: few connections, and forms of a few kilobytes.
const HttpLimits kConsoleLimits = {64, 32, 60, 2, 64 * 1024};

// The library scans the whole answer, headers too, for feed blocks: no
// header text may hold a block word.
std::string http_date(int64_t time) {
    // Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters, which fits the buffer. The day
    // and month names follow the process's locale, so it must stay the C one. gmtime_r fills a
    // local struct, so threads do not share a result.
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[40];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The second part, left empty, is the later function: this reply is complete as it stands.
HttpReply status_only(int status) { return {{status, {}, ""}, {}}; }

// What the request threads share. The verb's connection reads the feeds
// into the cache; the writer has its own.
struct Service {
    // Held by reference, so the verb's context must outlive the service.
    VerbContext &c;
    FeedCache feeds;
    EventWriter writer;
    RateLimit limit;
    // Held while a problem is written, since the watcher, the request threads and the writer's
    // callbacks may each report one.
    std::mutex saying;  // the error stream
};

void say_problem(Service &service, const std::string &problem) {
    std::lock_guard<std::mutex> lock(service.saying);
    say_error(service.c.err, kExitRefused, problem);
}

HttpReply answer_feed(Service &service, const RequestTarget &target) {
    // Without a usable app parameter the request is malformed, 400; a name the cache does not know
    // is 404.
    const std::string *name = target.only("app");
    if (!name) return status_only(400);
    // The shared pointer keeps this feed alive for the reply even if a refresh replaces it in the
    // cache meanwhile.
    const std::shared_ptr<const ServedFeed> feed = service.feeds.find(*name);
    if (!feed) return status_only(404);
    if (!feed->refusal.empty()) return status_only(500);  // said when the cache took it
    // no-cache: a cache in front keeps the feed but asks before each use.
    return {{200, {{"Last-Modified", http_date(feed->last_modified)}, {"Cache-Control", "no-cache"}}, feed->text},
            {}};
}

HttpReply answer_report(Service &service, const HttpRequest &request, const RequestTarget &target) {
    int64_t retry_after = 0;
    // Taken before the report is read, so malformed reports use up a client's allowance too.
    if (!service.limit.take(request.client, steady_seconds(), retry_after))
        return {{429, {{"Retry-After", std::to_string(retry_after)}}, ""}, {}};
    Event event;
    // Looks the application up in the cache, which keeps request threads off the watcher's
    // database connection. An application not in the cache is unknown here.
    const auto application_of = [&service](const std::string &bytes) -> std::optional<Application> {
        const std::shared_ptr<const ServedFeed> feed = service.feeds.find(bytes);
        if (!feed) return std::nullopt;
        return feed->application;
    };
    if (!read_report(target, application_of, static_cast<int64_t>(time(nullptr)), event)) return status_only(400);
    // Answered once committed, the commit shared with the reports that
    // come meanwhile.
    HttpReply reply;
    // Runs after this function has returned, so the event is captured by value; the service is
    // captured by reference and must still exist.
    reply.later = [&service, event](HttpFinish finish) {
        // Shared because two paths may need it: the writer's callback and the branch for a report
        // that was not queued.
        auto shared_finish = std::make_shared<HttpFinish>(std::move(finish));
        // A false answer is taken to mean that the callback will not run, so the request is
        // finished once, by one path or the other.
        const bool queued = service.writer.submit(event, [&service, shared_finish](const std::string &error) {
            if (error.empty()) return (*shared_finish)({200, {}, ""});
            say_problem(service, error);
            (*shared_finish)({500, {}, ""});
        });
        if (!queued) (*shared_finish)({503, {}, ""});
    };
    return reply;
}

// Judges the method first, then the target, then the path, which must match exactly: "/feed/" is
// 404.
HttpReply answer(Service &service, const HttpRequest &request) {
    if (request.method != "GET") return {{405, {{"Allow", "GET"}}, ""}, {}};
    RequestTarget target;
    if (!parse_request_target(request.target, target)) return status_only(400);
    if (target.path == "/report") return answer_report(service, request, target);
    if (target.path == "/feed") return answer_feed(service, target);
    return status_only(404);
}

// Keeps the cache up with the database: a verb's change is served from
// the next poll, and a feed the clock changes from the time it does.
class FeedWatcher {
public:
    FeedWatcher(Service &service, Database &database) : service_(service), database_(database) {}
    // The flag is set under the mutex so that the waiting thread cannot miss it between its check
    // and its sleep. The join then waits out a refresh under way; it is skipped if start was never
    // called.
    ~FeedWatcher() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // Called once by serve before start and from then on by the watcher's thread, so the
    // connection is not used from two threads at once.
    void refresh() {
        std::vector<std::string> refusals;
        try {
            service_.feeds.refresh(database_, static_cast<int64_t>(time(nullptr)), refusals);
        } catch (const DatabaseError &failure) {
            refusals.push_back(failure.what());  // the feeds as they were stay served
        }
        for (const std::string &refusal : refusals) say_problem(service_, refusal);
    }

    void start() {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for answers true once stopping_ is set, which ends the loop, and false after
            // 200 ms without it, which leads to a refresh.
            while (!stop_.wait_for(lock, kFeedPoll, [this] { return stopping_; })) {
                // Released during the refresh, so the destructor can set its flag without waiting
                // for the database.
                lock.unlock();
                refresh();
                lock.lock();
            }
        });
    }

private:
    static constexpr std::chrono::milliseconds kFeedPoll{200};

    Service &service_;
    Database &database_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

// A whole number 0 to most, or the default when not given.
bool count_option(const Arguments &arguments, const char *name, double fallback, double &count) {
    const std::string *given = arguments.value(name);
    count = fallback;
    if (!given) return true;
    // At most seven digits, so stod cannot fail or overflow. 0 passes here; callers that need at
    // least 1 check for it themselves.
    if (given->empty() || given->size() > 7 || given->find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stod(*given);
    return true;
}

bool split_listen(const std::string &listen, std::string &address, uint16_t &port) {
    // The last colon splits, so an address may hold colons itself: "[::1]:8080" gives "[::1]" and
    // 8080.
    const size_t colon = listen.rfind(':');
    // The difference counts the colon too, so more than 6 means more than five digits. That bounds
    // the number before the loop adds it up: 99999 gets through and is refused by the range check.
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

// Checks the options first, before a database is opened or a thread started. The locals are
// declared in the order in which they depend on each other, so an early return destroys them the
// right way round.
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
    const std::string *console_listen = c.arguments.value("console");
    std::string console_address;
    uint16_t console_port = 0;
    ConsoleSettings console_settings;
    if (console_listen) {
        if (!split_listen(*console_listen, console_address, console_port))
            return say_error(c.err, kExitUsage, "--console takes ADDR:PORT, not \"" + *console_listen + "\"");
        console_settings.behind_tls = c.arguments.flag("behind-tls");
        // Off the loopback address the console is refused unless --behind-tls is given; the flag
        // is taken at its word.
        if (!console_settings.behind_tls && !loopback_address(console_address))
            return say_error(c.err, kExitRefused,
                             "the console on " + console_address +
                                 " would send passwords and sessions in the clear: listen on 127.0.0.1, or put a TLS "
                                 "proxy in front and say so with --behind-tls");
        double minutes = 0;
        if (!count_option(c.arguments, "console-idle", 30, minutes) || minutes < 1)
            return say_error(c.err, kExitUsage, "--console-idle takes a whole number of minutes, 1 or more");
        // Given in minutes, kept in seconds: the default of 30 becomes 1800.
        console_settings.idle_seconds = static_cast<int64_t>(minutes) * 60;
    }
    HttpLimits limits;
    double idle = 0;
    // The default comes from HttpLimits itself, so it is stated in one place.
    if (!count_option(c.arguments, "client-timeout", limits.idle_seconds, idle) || idle < 1)
        return say_error(c.err, kExitUsage, "--client-timeout takes a whole number of seconds, 1 or more");
    limits.idle_seconds = static_cast<unsigned>(idle);

    // Blocked before the server's thread starts, so that only sigwait
    // takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A new thread inherits the mask, so the watcher started below is covered as well as the
    // servers.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::string error;
    // A second connection, for the writer alone; the context's own goes to the watcher.
    std::unique_ptr<Database> writing = open_database(c.arguments.database, error);
    if (!writing) return say_error(c.err, kExitRefused, error);
    try {
        // Set before the connection is handed to the writer, after which serve no longer holds it.
        if (c.arguments.flag("durable")) writing->make_commits_durable();
    } catch (const DatabaseError &failure) {
        return say_error(c.err, kExitRefused, failure.what());
    }
    Service service{c, {}, EventWriter(std::move(writing)), RateLimit(rate, burst), {}};
    // Declared after the service, so it is destroyed first and its thread is joined while the
    // service still exists.
    FeedWatcher watcher(service, c.database);
    watcher.refresh();  // the feeds are there from the first request
    watcher.start();
    std::unique_ptr<Console> console;
    std::unique_ptr<HttpServer> console_server;
    if (console_listen) {
        // The console gets a connection of its own, separate from those of the watcher and the
        // writer.
        std::unique_ptr<Database> console_database = open_database(c.arguments.database, error);
        if (!console_database) return say_error(c.err, kExitRefused, error);
        console = std::make_unique<Console>(std::move(console_database), console_settings);
        // The handler refers to the console, which is declared before its server and so outlives
        // it.
        console_server = HttpServer::start(
            console_address, console_port, kConsoleLimits,
            [&console](const HttpRequest &request) { return console->answer(request); }, error);
        if (!console_server) return say_error(c.err, kExitRefused, error);
        // Before the line that says the feeds are served, which scripts wait for.
        fprintf(c.out, "console on %s:%u\n", console_address.c_str(), static_cast<unsigned>(console_server->port()));
    }
    std::unique_ptr<HttpServer> server = HttpServer::start(
        address, port, limits, [&service](const HttpRequest &request) { return answer(service, request); }, error);
    if (!server) return say_error(c.err, kExitRefused, error);
    fprintf(c.out, "serving on %s:%u\n", address.c_str(), static_cast<unsigned>(server->port()));
    // Into a pipe or file the output is buffered; without the flush a waiting script would not see
    // the line.
    fflush(c.out);
    int stop = 0;
    // Holds this thread until SIGTERM or SIGINT arrives; the requests are served on other threads
    // meanwhile.
    sigwait(&stops, &stop);
    server.reset();  // before the writer: its reports wait on it
    console_server.reset();
    return kExitDone;
}

}  // namespace

// The two zeros allow no plain words: everything is given through options, and those with a value
// are listed apart from the flags.
const std::vector<Verb> &serve_verbs() {
    static const std::vector<Verb> verbs = {
        {"serve",
         "",
         "[--listen ADDR:PORT] [--report-rate N] [--report-burst N] [--client-timeout SECONDS] "
         "[--durable] [--console ADDR:PORT [--behind-tls] [--console-idle MINUTES]]",
         {"listen", "report-rate", "report-burst", "client-timeout", "console", "console-idle"},
         {"durable", "behind-tls"},
         0,
         0,
         serve},
    };
    return verbs;
}
