// serve as its operators see it: the health check a load balancer asks,
// through an outage and back; the metrics a monitor scrapes, counted
// exactly; and the words a service manager hears from it.
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "database/database.h"
#include "poll_until.h"
#include "serve/service_metrics.h"
#include "serve/service_notify.h"
#include "verb_runs.h"

namespace {

const std::string kStored = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kReport = library_request("/report?id=spring&app=C++ Tool&action=hint");
const std::string kFeed = library_request("/feed?app=C++%20Tool");

std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

std::string body_of(const std::string &answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// The samples of an exposition, by name and labels as written; a line
// that is neither a comment nor a sample of a family its TYPE line named
// fails the test.
std::map<std::string, double> parse_metrics(const std::string &text) {
    static const std::regex comment(R"(# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
    static const std::string label = R"([a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*")";
    static const std::regex sample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{)" + label + "(," + label +
                                   R"()*\})? (-?[0-9]+(\.[0-9]+)?))");
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    size_t begin = 0;
    EXPECT_TRUE(!text.empty() && text.back() == '\n');
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        const std::string line = text.substr(begin, end - begin);
        begin = end == std::string::npos ? text.size() : end + 1;
        std::smatch parts;
        if (std::regex_match(line, parts, comment)) {
            if (parts[1] == "TYPE") types[parts[2]] = line.substr(line.rfind(' ') + 1);
            continue;
        }
        if (!std::regex_match(line, parts, sample)) {
            ADD_FAILURE() << "not a comment or a sample: " << line;
            continue;
        }
        std::string family = parts[1];
        for (const char *suffix : {"_sum", "_count"})
            if (!types.count(family) && family.size() > strlen(suffix) &&
                family.compare(family.size() - strlen(suffix), std::string::npos, suffix) == 0)
                family.resize(family.size() - strlen(suffix));
        EXPECT_TRUE(types.count(family)) << "no TYPE before " << line;
        EXPECT_FALSE(samples.count(parts[1].str() + parts[2].str())) << "twice: " << line;
        samples[parts[1].str() + parts[2].str()] = std::stod(parts[4]);
    }
    return samples;
}

class ServeOperations : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
        ASSERT_EQ(run({"hint", "add", "C++ Tool", "--id", "spring", "--line1", "Spring sale", "--url",
                       "http://shop.example/spring"})
                      .status,
                  0);
    }

    std::map<std::string, double> scrape() const {
        const std::string answer = exchange(library_request("/metrics"));
        EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer;
        EXPECT_NE(answer.find("\r\nContent-Type: text/plain; version=0.0.4"), std::string::npos) << answer;
        return parse_metrics(body_of(answer));
    }
};

INSTANTIATE_TEST_SUITE_P(On, ServeOperations, testing::ValuesIn(databases()), database_name);

// Another writer holds the database's write lock past the writer's wait:
// the report goes to the spool, the database is away until the lock goes.
TEST_P(ServeOperations, HealthIsOkThenSaysTheOutageThenOkAgain) {
    start_server({"--report-rate", "0"});
    patience_seconds_ = 90;  // the report waits out the busy time
    const std::string healthy = exchange(library_request("/healthz"));
    EXPECT_EQ(status_line(healthy), "HTTP/1.0 200 OK") << healthy;
    EXPECT_NE(healthy.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << healthy;
    EXPECT_EQ(body_of(healthy), "ok\n");

    std::unique_ptr<Database> holder = open();
    auto lock = std::make_unique<Transaction>(*holder);
    std::string reported;
    std::thread reporter([&] { reported = exchange(kReport); });
    std::string away;
    EXPECT_TRUE(poll_until([&] {
        away = exchange(library_request("/healthz"));
        return status_line(away) != "HTTP/1.0 200 OK";
    }));
    EXPECT_EQ(status_line(away), "HTTP/1.0 503 Service Unavailable") << away;
    EXPECT_EQ(body_of(away).rfind("database unavailable since ", 0), 0u) << away;
    reporter.join();
    EXPECT_EQ(reported, kStored);  // spooled
    EXPECT_EQ(status_line(exchange(kFeed)), "HTTP/1.0 200 OK");

    lock.reset();
    std::string back;
    EXPECT_TRUE(poll_until([&] {
        back = exchange(library_request("/healthz"));
        return status_line(back) == "HTTP/1.0 200 OK";
    })) << back;
    EXPECT_EQ(body_of(back), "ok\n");
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST_P(ServeOperations, MetricsParseAndMoveByExactlyTheRequestsMade) {
    start_server({"--report-rate", "0"});
    const std::map<std::string, double> before = scrape();
    constexpr int kFeeds = 3, kReports = 2;
    for (int i = 0; i < kFeeds; i++) EXPECT_EQ(status_line(exchange(kFeed)), "HTTP/1.0 200 OK");
    for (int i = 0; i < kReports; i++) EXPECT_EQ(exchange(kReport), kStored);
    EXPECT_EQ(status_line(exchange(library_request("/feed?app=nobody"))), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(status_line(exchange(library_request("/secret-path-42?x=1"))), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(status_line(exchange("GET /report?id=1 HTTP/1.0\r\nContent-Length: x\r\n\r\n")),
              "HTTP/1.0 400 Bad Request");  // answered by the gate
    EXPECT_EQ(status_line(exchange(library_request("/healthz"))), "HTTP/1.0 200 OK");
    const std::string text = body_of(exchange(library_request("/metrics")));
    const std::map<std::string, double> after = parse_metrics(text);
    EXPECT_EQ(text.find("secret-path-42"), std::string::npos) << text;

    const auto moved = [&](const std::string &sample) {
        const auto was = before.find(sample);
        const auto is = after.find(sample);
        EXPECT_NE(is, after.end()) << sample << "\n" << text;
        return (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
    };
    const std::pair<const char *, double> expected[] = {
        {"velmora_http_requests_total{route=\"feed\",code=\"200\"}", kFeeds},
        {"velmora_http_requests_total{route=\"feed\",code=\"404\"}", 1},
        {"velmora_http_requests_total{route=\"report\",code=\"200\"}", kReports},
        {"velmora_http_requests_total{route=\"report\",code=\"400\"}", 1},
        {"velmora_http_requests_total{route=\"other\",code=\"404\"}", 1},
        {"velmora_http_requests_total{route=\"healthz\",code=\"200\"}", 1},
        {"velmora_http_requests_total{route=\"metrics\",code=\"200\"}", 1},  // the first scrape
        {"velmora_reports_total{outcome=\"stored\"}", kReports},
        {"velmora_reports_total{outcome=\"spooled\"}", 0},
        {"velmora_reports_total{outcome=\"refused\"}", 0},
        {"velmora_report_batch_size_sum", kReports},
        {"velmora_report_batch_size_count", kReports},  // one at a time
        {"velmora_database_errors_total{thread=\"writer\"}", 0},
        {"velmora_database_outages_total", 0},
    };
    for (const auto &[sample, count] : expected) EXPECT_EQ(moved(sample), count) << sample;
    EXPECT_EQ(after.at("velmora_database_up"), 1);
    EXPECT_GT(after.at("velmora_feed_cache_refreshes_total"), 0);
    EXPECT_GE(after.at("velmora_feed_cache_age_seconds"), 0);
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// Behind a trusted proxy on the same machine, every connection is from
// loopback: the reader is the client the proxy names.
TEST_P(ServeOperations, MetricsThroughTheTrustedProxyOnlyToTheClientsAllowed) {
    start_server({"--trusted-proxy", "127.0.0.1", "--metrics-from", "203.0.113.7,198.51.100.2"});
    const struct {
        const char *forwarded_for;  // none for nullptr
        const char *status;
    } cases[] = {
        {nullptr, "HTTP/1.0 404 Not Found"},
        {"203.0.113.9", "HTTP/1.0 404 Not Found"},
        {"203.0.113.7", "HTTP/1.0 200 OK"},
        {"203.0.113.7, 203.0.113.9", "HTTP/1.0 404 Not Found"},  // the proxy appends the one it saw
        {"203.0.113.9, 198.51.100.2", "HTTP/1.0 200 OK"},
        {"127.0.0.1", "HTTP/1.0 404 Not Found"},  // not told apart from the proxy naming none
    };
    for (const auto &c : cases) {
        const std::string header = c.forwarded_for ? std::string("X-Forwarded-For: ") + c.forwarded_for + "\r\n" : "";
        const std::string answer = exchange("GET /metrics HTTP/1.0\r\n" + header + "\r\n");
        EXPECT_EQ(status_line(answer), c.status) << (c.forwarded_for ? c.forwarded_for : "none");
    }
    EXPECT_EQ(status_line(exchange(library_request("/healthz"))), "HTTP/1.0 200 OK");  // for everyone
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

TEST(MetricsReaders, LoopbackAndTheAddressesGiven) {
    const struct {
        const char *client;
        std::vector<std::string> allowed;
        bool reads;
    } cases[] = {
        {"127.0.0.1", {}, true},
        {"127.4.5.6", {}, true},
        {"10.0.0.7", {}, false},
        {"10.0.0.7", {"10.0.0.7", "10.0.0.8"}, true},
        {"10.0.0.9", {"10.0.0.7", "10.0.0.8"}, false},
        {"", {}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(metrics_reader(c.client, c.allowed), c.reads) << c.client;
}

// A datagram socket of the test's own, as a service manager listens on.
class NotifySocket {
public:
    explicit NotifySocket(const std::string &name) {
        descriptor_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un where = {};
        where.sun_family = AF_UNIX;
        name.copy(where.sun_path, sizeof where.sun_path - 1);
        if (where.sun_path[0] == '@') where.sun_path[0] = '\0';
        const timeval patience = {10, 0};
        setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        bound_ = bind(descriptor_, reinterpret_cast<sockaddr *>(&where),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
    }
    ~NotifySocket() { close(descriptor_); }
    bool bound() const { return bound_; }
    // The next datagram, or "" after the patience.
    std::string heard() const {
        char buffer[512];
        const ssize_t got = recv(descriptor_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }

private:
    int descriptor_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotify, SendsToAPathOrAnAbstractNameAndNothingWithoutOne) {
    const std::string folder = temporary_folder("notify");
    ASSERT_FALSE(folder.empty());
    const std::string abstract = "@velmora-notify-test-" + std::to_string(getpid());
    for (const std::string &name : {folder + "/notify", abstract}) {
        NotifySocket manager(name);
        ASSERT_TRUE(manager.bound()) << name;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
        EXPECT_TRUE(notify_service_manager("READY=1")) << name;
        EXPECT_EQ(manager.heard(), "READY=1") << name;
    }
    for (const char *name : {"", "relative/path", "@"}) {
        setenv("NOTIFY_SOCKET", name, 1);
        EXPECT_FALSE(notify_service_manager("READY=1")) << name;
    }
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(notify_service_manager("READY=1"));
    std::system(("rm -rf " + shell_word(folder)).c_str());
}

TEST_P(ServeOperations, TellsTheServiceManagerOnceServingAndWhenStopping) {
    const std::string name = folder_ + "/notify";
    NotifySocket manager(name);
    ASSERT_TRUE(manager.bound());
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    start_server();
    unsetenv("NOTIFY_SOCKET");
    const std::string ready = manager.heard();
    EXPECT_EQ(ready.rfind("READY=1\nSTATUS=serving on 127.0.0.1:", 0), 0u) << ready;
    EXPECT_EQ(status_line(exchange(kFeed)), "HTTP/1.0 200 OK");  // serving by then
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(manager.heard(), "STOPPING=1");
}

}  // namespace
