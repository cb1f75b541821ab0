// Reports sent to serve in the library's own bytes, each read back from the
// database through stats, on each database.
#include <algorithm>
#include <ctime>
#include <thread>

#include "database/database.h"
#include "serve_harness.h"
#include "test_databases.h"

namespace {

// Spelled in UTF-8, the form the command line takes and stats prints. The requests carry the same
// name as the single byte E9, so a match with stored text also proves the conversion.
const std::string kCafe = "Caf\u00e9 Tool";  // "Caf\xe9 Tool" in windows-1252
// Compared with the whole answer, so any added, missing or reordered header makes a report count
// as not stored.
const std::string kStored = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kHeader = "day,action,id,count\n";

// The day is taken in UTC because it is compared with the day column stats prints; a local date
// would differ for part of the day.
std::string utc_day() {
    const time_t now = time(nullptr);
    struct tm parts;
    gmtime_r(&now, &parts);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// An answer without a line end comes back whole, and the empty string of a failed exchange stays
// empty, so a lost connection shows up as a mismatch.
std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

class Reports : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // commands below would run with no database chosen.
        if (HasFatalFailure()) return;
        for (const std::string &app : {kCafe, std::string("C++ Tool")}) ASSERT_EQ(run({"app", "add", app}), 0);
        day_ = utc_day();
    }

    // The application's counts as stats writes them in CSV.
    std::string stored(const std::string &application) const {
        std::string csv;
        EXPECT_EQ(run({"stats", application, "--format", "csv"}, &csv), 0);
        return csv;
    }
    // A report of C++ Tool, as older builds send it.
    static std::string report(const std::string &id, const std::string &action = "hint") {
        return library_request("/report?id=" + id + "&app=C++ Tool&action=" + action);
    }
    // Every row names today: one that crossed midnight is not this test's.
    void skip_past_midnight() {
        if (utc_day() != day_) GTEST_SKIP() << "the day changed during the test";
    }

    std::string day_;
};

INSTANTIATE_TEST_SUITE_P(On, Reports, testing::ValuesIn(databases()), database_name);

TEST_P(Reports, StoresEveryFormOfTheLibrarysReport) {
    start_server();
    const char *targets[] = {
        "/report?id=spring&app=C++ Tool&action=hint",  // older builds: raw
        "/report?id=spring&app=C%2B%2B%20Tool&action=hint",
        "/report?id=0&app=C++ Tool&action=backup",  // a download
        "/report?id=a+b&app=C++%20Tool&action=hint",  // '+' is a plus sign
        "/report?id=x%2Cy&app=C++ Tool&action=hint",
        "/report?id=caf\xe9 au lait&app=Caf\xe9 Tool&action=hint",  // code page bytes, raw spaces
        "/report?id=caf%E9%20au%20lait&app=Caf%E9%20Tool&action=hint",
        "/report?action=primary&app=Caf%E9%20Tool&id=0",
    };
    for (const char *target : targets) EXPECT_EQ(exchange(library_request(target)), kStored) << target;
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string &d = day_;
    const std::string plus = stored("C++ Tool"), cafe = stored(kCafe);
    skip_past_midnight();
    EXPECT_EQ(plus, kHeader + d + ",backup,0,1\n" + d + ",hint,a+b,1\n" + d + ",hint,spring,2\n" + d +
                        ",hint,\"x,y\",1\n");
    EXPECT_EQ(cafe, kHeader + d + ",hint,caf\u00e9 au lait,2\n" + d + ",primary,0,1\n");
    std::string json;
    ASSERT_EQ(run({"stats", kCafe, "--days", "1", "--format", "json"}, &json), 0);
    EXPECT_EQ(json, "[\n  {\"day\": \"" + d + "\", \"action\": \"hint\", \"id\": \"caf\u00e9 au lait\", \"count\": 2},"
                    "\n  {\"day\": \"" + d + "\", \"action\": \"primary\", \"id\": \"0\", \"count\": 1}\n]\n");
    std::string table;
    ASSERT_EQ(run({"stats", "C++ Tool"}, &table), 0);
    EXPECT_NE(table.find(d + "  hint            2  spring\n"), std::string::npos) << table;
}

TEST_P(Reports, RefusesWhatIsNotAReportAndStoresNothing) {
    start_server();
    const std::string cases[] = {
        "/report?app=C++ Tool&action=primary",
        "/report?id=spring&action=hint",
        "/report?id=spring&app=C++ Tool",
        "/report?id=&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&action=click",
        "/report?id=spring&app=Nobody&action=hint",
        "/report?id=spring&app=Caf%C3%A9%20Tool&action=hint",  // UTF-8, not the code page
        "/report?id=%81&app=C++ Tool&action=hint",  // no character in windows-1252
        "/report?id=spring&id=autumn&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&action=hint&action=hint",
        "/report?id=" + std::string(1000, 'x') + "&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&action=hint&pad=" + std::string(4096, 'p'),
        // A byte below 0x20 in the id, as the library never reports one.
        "/report?id=a%1b%5b2Jb&app=C++ Tool&action=hint",
        "/report?id=%00&app=C++ Tool&action=hint",
        "/report?id=tab%09here&app=C++ Tool&action=hint",
        "/report?id=%0d%0a&app=C++ Tool&action=hint",
        "/report?id=%1f&app=C++ Tool&action=hint",
        // A download reports the id 0, never a hint's.
        "/report?id=spring&app=C++ Tool&action=primary",
        "/report?id=1&app=C++ Tool&action=backup",
        "/report?id=00&app=C++ Tool&action=primary",
        "/report?id=0 &app=C++ Tool&action=backup",
        // A field the library never sends, an empty one or one of an empty name.
        "/report?id=spring&app=C++ Tool&action=hint&extra=1",
        "/report?action=primary&app=Caf%E9%20Tool&id=0&extra=1",
        "/report?id=spring&app=C++ Tool&action=hint&=x",
        "/report?id=spring&app=C++ Tool&action=hint&=",
        "/report?id=spring&&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&action=hint&",
        "/report?&id=spring&app=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&action=hint&ID=spring",
        // The application's field as the library never writes it, alone or
        // beside the one it writes.
        "/report?id=spring&APP=C++ Tool&action=hint",
        "/report?id=spring&app =C++ Tool&action=hint",
        "/report?id=spring&app%3DC++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&APP=C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&app =C++ Tool&action=hint",
        "/report?id=spring&app=C++ Tool&app%3DC++ Tool&action=hint",
        "/report?id=spring&app=&action=hint",
        "/report?id=spring&app&action=hint",
        "/report?id=spring&app=C++ Tool&app&action=hint",
        "/report?id=spring&app=C++ Tool&app=&action=hint",
        // A refused feed gives one of its four reasons, as written.
        "/report?id=0&app=C++ Tool&action=unverified",
        "/report?id=spring&app=C++ Tool&action=unverified",
        "/report?id=Unsigned&app=C++ Tool&action=unverified",
        "/report?id=unsigned%20&app=C++ Tool&action=unverified",
        "/report?id=bad%20signature&app=C++ Tool&action=unverified",
        "/report?id=replayed2&app=C++ Tool&action=unverified",
        "/report?id=unsigned&app=C++ Tool&action=Unverified",
        "/report?id=unsigned&app=C++ Tool&action=unverified&action=unverified",
    };
    for (const std::string &target : cases)
        EXPECT_EQ(status_line(exchange(library_request(target))), "HTTP/1.0 400 Bad Request") << target.substr(0, 80);
    EXPECT_EQ(status_line(exchange(report(std::string(999, 'x')))), "HTTP/1.0 200 OK");  // the longest id
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    EXPECT_EQ(csv.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    EXPECT_EQ(stored(kCafe), kHeader);
}

// A host that checks signatures reports each feed it refused, with the
// reason: counted as such, apart from downloads and clicks.
TEST_P(Reports, StoresTheReasonsOfRefusedFeedsApartFromHints) {
    start_server();
    for (const char *reason : {"unsigned", "malformed", "badsignature", "replayed", "badsignature"})
        EXPECT_EQ(exchange(report(reason, "unverified")), kStored) << reason;
    EXPECT_EQ(exchange(report("0", "primary")), kStored);
    EXPECT_EQ(exchange(report("spring")), kStored);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    std::string table;
    ASSERT_EQ(run({"stats", "C++ Tool"}, &table), 0);
    skip_past_midnight();
    const std::string &d = day_;
    EXPECT_EQ(csv, kHeader + d + ",hint,spring,1\n" + d + ",primary,0,1\n" + d + ",unverified,badsignature,2\n" + d +
                       ",unverified,malformed,1\n" + d + ",unverified,replayed,1\n" + d + ",unverified,unsigned,1\n");
    const size_t refused = table.find("\nrefused feeds\n");
    ASSERT_NE(refused, std::string::npos) << table;
    EXPECT_EQ(table.substr(0, refused).find("unverified"), std::string::npos) << table;
    EXPECT_NE(table.find(d + "  primary         1  0\n"), std::string::npos) << table;
    EXPECT_NE(table.find(d + "  badsignature         2\n", refused), std::string::npos) << table;
    EXPECT_NE(table.find(d + "  unsigned             1\n", refused), std::string::npos) << table;
}

TEST_P(Reports, AClientOverTheRateIsToldToRetryLater) {
    start_server({"--report-rate", "1", "--report-burst", "2"});
    // Two are the burst; of five more, at least one comes before a token.
    int stored_count = 0, refused = 0;
    for (int i = 0; i < 7; i++) {
        const std::string answer = exchange(report("spring"));
        if (answer == kStored) stored_count++;
        if (status_line(answer) == "HTTP/1.0 429 Too Many Requests") {
            refused++;
            EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
        }
    }
    EXPECT_GE(refused, 1);
    EXPECT_EQ(stored_count + refused, 7);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    skip_past_midnight();
    EXPECT_EQ(csv, kHeader + day_ + ",hint,spring," + std::to_string(stored_count) + "\n");
}

// Behind a proxy every report comes from its address: the client whose rate
// counts is the one the proxy names, and only the proxy may name one.
TEST_P(Reports, BehindATrustedProxyTheRateIsTheForwardedClients) {
    start_server({"--report-rate", "1", "--report-burst", "2", "--trusted-proxy", "127.0.0.9"});
    const auto forwarded = [](const std::string &client) {
        std::string request = report("spring");
        return request.insert(request.find("Host:"), "X-Forwarded-For: " + client + "\r\n");
    };
    int refused = 0;
    for (int i = 0; i < 8; i++)
        refused += status_line(exchange(forwarded("192.0.2.1"), "127.0.0.9")) == "HTTP/1.0 429 Too Many Requests";
    EXPECT_GE(refused, 1);
    // A burst of their own, whatever the first client spent.
    const struct {
        const char *from;
        const char *client;
    } others[] = {{"127.0.0.9", "192.0.2.2"}, {"127.0.0.5", "192.0.2.1"}};
    for (const auto &other : others)
        for (int i = 0; i < 2; i++) EXPECT_EQ(exchange(forwarded(other.client), other.from), kStored) << other.from;
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

// A proxy that passes a report again to another serve, the first having
// stored it and failed to answer, names it with the same request id: from
// the trusted proxy, an id of the form serve makes keeps it once; any other
// is the proxy's own report, and any other client's header is its own.
TEST_P(Reports, TheTrustedProxysRequestIdKeepsAReportPassedAgainOnce) {
    const struct {
        const char *from;
        std::string request_id;
        int kept;  // of two sent alike
    } cases[] = {
        {"127.0.0.9", "0123456789abcdef0123456789abcdef", 1},
        {"127.0.0.9", "0123456789ABCDEF0123456789ABCDEF", 2},
        {"127.0.0.9", "0123456789abcdef", 2},
        {"127.0.0.5", "fedcba9876543210fedcba9876543210", 2},
    };
    start_server({"--report-rate", "0", "--trusted-proxy", "127.0.0.9"});
    std::string expected;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string request = report("case" + std::to_string(i));
        request.insert(request.find("Host:"), "X-Request-Id: " + cases[i].request_id + "\r\n");
        for (int sent = 0; sent < 2; sent++) EXPECT_EQ(exchange(request, cases[i].from), kStored) << i;
        expected += day_ + ",hint,case" + std::to_string(i) + "," + std::to_string(cases[i].kept) + "\n";
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    skip_past_midnight();
    EXPECT_EQ(csv, kHeader + expected);
}

// Sends count reports from threads at once; answers how many were stored.
int send_together(const ServeHarness &server, int threads, int count) {
    // One slot for each thread, sized before any starts: each writes only its own element, so no
    // lock is needed, and the sum is read only after every join.
    std::vector<int> answered(static_cast<size_t>(threads), 0);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; t++)
        senders.emplace_back([&, t] {
            // Thread t sends numbers t, t + threads and so on, which splits any count exactly.
            // With 200 over 16 threads, the first eight send 13 each and the others 12: 104 + 96 =
            // 200.
            for (int i = t; i < count; i += threads)
                answered[static_cast<size_t>(t)] += server.exchange(
                    library_request("/report?id=spring&app=C++ Tool&action=hint")) == kStored;
        });
    for (std::thread &sender : senders) sender.join();
    int total = 0;
    for (int n : answered) total += n;
    return total;
}

TEST_P(Reports, ReportsAtOnceAreAllStored) {
    // Rate 0 turns the limit off; all the senders share one address and would otherwise be refused
    // once the burst was spent.
    start_server({"--report-rate", "0", "--durable"});
    EXPECT_EQ(send_together(*this, 16, 200), 200);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    skip_past_midnight();
    EXPECT_EQ(csv, kHeader + day_ + ",hint,spring,200\n");
}

// An answered report is committed: a server killed right after its answers
// loses none of them.
TEST_P(Reports, AnsweredReportsOutliveAKilledServer) {
    start_server({"--report-rate", "0"});
    const int answered = send_together(*this, 8, 60);
    EXPECT_EQ(answered, 60);
    EXPECT_EQ(stop_server(SIGKILL), -1);
    start_server();
    EXPECT_EQ(exchange(report("0", "primary")), kStored);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    const std::string csv = stored("C++ Tool");
    skip_past_midnight();
    EXPECT_EQ(csv, kHeader + day_ + ",hint,spring," + std::to_string(answered) + "\n" + day_ + ",primary,0,1\n");
}

// The writer commits what came meanwhile at once: more rows than one
// statement takes, and texts that would break SQL pasted together.
TEST_P(Reports, ABatchOfManyReportsIsStoredWhole) {
    std::string error;
    std::unique_ptr<Database> database = open_database(database_, error);
    ASSERT_TRUE(database) << error;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    std::vector<Event> events;
    // Odd numbers take the id with a quote, even ones the id with a backslash and a $1 that looks
    // like a statement parameter: 300 events of each, all in the same second.
    for (int i = 0; i < 600; i++) events.push_back({now, "C++ Tool", i % 2 ? "it's" : "a\\b$1", "hint"});
    {
        // The inner block ends the transaction while the database it refers to still exists; the
        // reset below then closes the database before stats opens it from another process.
        Transaction transaction(*database);
        database->add_events(events);
        transaction.commit();
    }
    database.reset();
    const std::string csv = stored("C++ Tool");
    skip_past_midnight();
    EXPECT_EQ(csv, kHeader + day_ + ",hint,a\\b$1,300\n" + day_ + ",hint,it's,300\n");
}

// Status 2 marks a command line that is wrong in itself, and 1 a well-formed one that names an
// unknown application.
TEST_P(Reports, StatsRefusesWhatItCannotCount) {
    const struct {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"stats", "C++ Tool", "--days", "0"}, 2},   {{"stats", "C++ Tool", "--days", "x"}, 2},
        {{"stats", "C++ Tool", "--format", "xml"}, 2}, {{"stats", "Nobody"}, 1},
        {{"stats"}, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.words), c.status) << c.words.back();
}

}  // namespace
