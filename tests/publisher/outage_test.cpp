// serve through the database's faults: a server restarted under it, a write
// lock held past the busy time, a kill while the spool is emptied. Every
// answered report is stored exactly once, feeds are served throughout, and
// the outage is said once.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/report_id.h"
#include "database/report_spool.h"
#include "verb_runs.h"

namespace {

const std::string kStored = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kReport = library_request("/report?id=spring&app=C++ Tool&action=hint");
const std::string kPassword = "correct-horse";

std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

int occurrences(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// Polls until condition holds; false when a cap far beyond what the events
// need has passed first.
bool eventually(const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Outages : public VerbRuns {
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

    // The events stored, counted on a connection of the test's own.
    int64_t stored() const {
        std::string error;
        const std::unique_ptr<Database> database = open_database(database_, error);
        return database ? stored_in(*database) : -1;
    }
    static int64_t stored_in(Database &database) {
        int64_t count = 0;
        for (const EventCount &counted : database.event_counts("C++ Tool", 0)) count += counted.count;
        return count;
    }

    // The console's answer to signing in as ada through its form.
    std::string sign_in() const {
        const std::string form = exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.1", true);
        const std::string cookie = "velmora_login=";
        const size_t at = form.find("Set-Cookie: " + cookie);
        if (at == std::string::npos) return form;
        const size_t begin = at + 12 + cookie.size();
        const std::string token = form.substr(begin, form.find(';', begin) - begin);
        const std::string body = "csrf=" + token + "&name=ada&password=" + kPassword;
        return exchange("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Cookie: velmora_login=" + token + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body,
                        "127.0.0.1", true);
    }
};

INSTANTIATE_TEST_SUITE_P(On, Outages, testing::ValuesIn(databases()), database_name);

bool signed_in(const std::string &answer) {
    return status_line(answer) == "HTTP/1.0 303 See Other" &&
           answer.find("Set-Cookie: velmora_session=") != std::string::npos;
}

TEST_P(Outages, AServerRestartedUnderServeLosesNoReport) {
    if (GetParam() != kPostgres) GTEST_SKIP() << "a database server of its own to restart";
    // with_postgres.sh's command that stops and starts the test's server.
    const char *control = std::getenv("VELMORA_TEST_POSTGRES_SERVER");
    ASSERT_NE(control, nullptr);
    const std::string postgres = shell_word(control);
    ASSERT_EQ(run({"user", "add", "ada"}, kPassword + "\n").status, 0);
    const std::string errors = folder_ + "/serve.err";
    start_server({"--report-rate", "0", "--console", "127.0.0.1:0"}, errors);
    const std::string first = sign_in();
    ASSERT_TRUE(signed_in(first)) << first;

    std::atomic<bool> reporting{true};
    std::atomic<int> answered{0}, refused{0};
    std::string first_refused;
    std::thread reporter([&] {
        while (reporting) {
            const std::string answer = exchange(kReport);
            if (answer == kStored) {
                answered++;
            } else if (refused++ == 0) {
                first_refused = answer;
            }
        }
    });
    EXPECT_TRUE(eventually([&] { return answered >= 20; }));
    ASSERT_EQ(std::system((postgres + " stop").c_str()), 0);

    // Away: reports are spooled, feeds come from the cache, the console
    // says why it cannot sign anyone in.
    const int before = answered;
    EXPECT_TRUE(eventually([&] { return answered >= before + 20; }));
    EXPECT_EQ(status_line(exchange(library_request("/feed?app=C++%20Tool"))), "HTTP/1.0 200 OK");
    const std::string away = sign_in();
    EXPECT_EQ(status_line(away), "HTTP/1.0 503 Service Unavailable");
    EXPECT_NE(away.find("\r\nRetry-After: "), std::string::npos) << away;
    EXPECT_NE(away.find("The database is unavailable"), std::string::npos) << away;

    // A verb begun meanwhile waits for the server to come back.
    const std::string verb_errors = folder_ + "/verb.err";
    int verb_status = -1;
    std::thread verb([&] {
        verb_status = std::system((shell_word(VELMORA_PUBLISH_PROGRAM) +
                                   " hint add 'C++ Tool' --id summer --line1 'Summer sale' --url "
                                   "http://shop.example/summer --db " + shell_word(database_) + " >/dev/null 2>" +
                                   shell_word(verb_errors))
                                      .c_str());
    });
    EXPECT_TRUE(eventually([&] { return file_text(verb_errors).find("database unavailable: ") != std::string::npos; }));
    ASSERT_EQ(std::system((postgres + " start").c_str()), 0);
    verb.join();
    EXPECT_TRUE(WIFEXITED(verb_status) && WEXITSTATUS(verb_status) == 0)
        << "hint add ended with wait status " << verb_status << " (exit " << WEXITSTATUS(verb_status) << ", signal "
        << (WIFSIGNALED(verb_status) ? WTERMSIG(verb_status) : 0) << "), saying:\n" << file_text(verb_errors);
    EXPECT_NE(file_text(verb_errors).find("database back after "), std::string::npos) << file_text(verb_errors);

    // Back: the hint added is served, the console signs in, and the spool
    // empties into the database.
    EXPECT_TRUE(eventually([&] {
        return exchange(library_request("/feed?app=C++%20Tool")).find("Summer sale") != std::string::npos;
    }));
    EXPECT_TRUE(eventually([&] { return signed_in(sign_in()); }));
    reporting = false;
    reporter.join();
    EXPECT_EQ(refused, 0) << first_refused;
    EXPECT_TRUE(eventually([&] { return stored() == answered; })) << stored() << " stored of " << answered;
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored(), answered);
    const std::string said = file_text(errors);
    EXPECT_EQ(occurrences(said, "database unavailable: "), 1) << said;
    EXPECT_EQ(occurrences(said, "database back after "), 1) << said;
}

// Another writer holds the database's one write lock (SQLite's file,
// PostgreSQL's advisory lock) past the time a writer waits for it.
TEST_P(Outages, ReportsMeetingAHeldWriteLockAreSpooledAndStoredAfter) {
    constexpr int kSent = 25, kRoom = 20;
    const std::string errors = folder_ + "/serve.err";
    start_server({"--report-rate", "0", "--spool-limit", std::to_string(kRoom)}, errors);
    patience_seconds_ = 90;  // the first answers wait out the busy time
    std::unique_ptr<Database> holder = open();
    auto lock = std::make_unique<Transaction>(*holder);
    std::vector<std::string> answers(kSent);
    std::vector<std::thread> senders;
    for (std::string &answer : answers) senders.emplace_back([&] { answer = exchange(kReport); });
    for (std::thread &sender : senders) sender.join();
    int spooled = 0, postponed = 0;
    for (const std::string &answer : answers) {
        spooled += answer == kStored;
        if (status_line(answer) == "HTTP/1.0 503 Service Unavailable") {
            postponed++;
            EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(spooled, kRoom);
    EXPECT_EQ(postponed, kSent - kRoom);
    EXPECT_EQ(stored_in(*holder), 0);

    lock.reset();  // rolled back: the lock is free
    EXPECT_TRUE(eventually([&] { return stored() == kRoom; })) << stored();
    EXPECT_EQ(exchange(kReport), kStored);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored(), kRoom + 1);
    const std::string said = file_text(errors);
    EXPECT_EQ(occurrences(said, "database unavailable: "), 1) << said;
    EXPECT_EQ(occurrences(said, "database back after "), 1) << said;
    EXPECT_EQ(occurrences(said, " is full: "), 1) << said;
}

// A spool left by an earlier run, the first of its reports stored already
// (a kill between the database's commit and the spool's): serve killed
// while it empties the spool, and started again, stores each report once.
TEST_P(Outages, AServerKilledWhileEmptyingItsSpoolStoresEachReportOnce) {
    constexpr int kSpooled = 50000, kStoredAlready = 500, kMore = 50;
    const std::string spool = folder_ + "/left.spool";
    {
        const int64_t now = static_cast<int64_t>(time(nullptr));
        std::vector<Event> events;
        for (int i = 0; i < kSpooled; i++) events.push_back({now, "C++ Tool", "spring", "hint", new_report_id()});
        ASSERT_EQ(ReportSpool(spool, kSpooled, false).add(events), size_t{kSpooled});
        open()->add_events({events.begin(), events.begin() + kStoredAlready});
    }
    const std::vector<std::string> options = {"--report-rate", "0", "--spool", spool};
    start_server(options);
    EXPECT_TRUE(eventually([&] { return stored() > kStoredAlready; }));
    EXPECT_EQ(stop_server(SIGKILL), -1);
    RecordProperty("stored_when_killed", std::to_string(stored()));

    start_server(options);
    for (int i = 0; i < kMore; i++) EXPECT_EQ(exchange(kReport), kStored);
    EXPECT_TRUE(eventually([&] { return ReportSpool(spool, 1, false).held() == 0; }));
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored(), kSpooled + kMore);
}

// Serves sharing a database each need a spool of their own: one that
// another serve holds is refused while that one runs, and may be looked
// into; once it stops, the spool may be held again.
TEST_P(Outages, ASpoolIsHeldByOneServeAlone) {
    const std::string spool = folder_ + "/held.spool";
    start_server({"--spool", spool});
    try {
        ReportSpool(spool, 1, false, SpoolUse::AddAndEmpty);
        ADD_FAILURE() << "a second holder was let in";
    } catch (const DatabaseError &refused) {
        EXPECT_NE(std::string(refused.what()).find("held by another serve"), std::string::npos) << refused.what();
    }
    EXPECT_EQ(ReportSpool(spool, 1, false).held(), 0);
    EXPECT_EQ(exchange(kReport), kStored);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_NO_THROW(ReportSpool(spool, 1, false, SpoolUse::AddAndEmpty));
}

// A publisher that stops inside a transaction, as one whose machine is
// gone, holds the writer's lock that every publisher on the database takes:
// the server ends its session, the others write again, and the stuck one,
// should it wake, goes on over a new connection.
TEST_P(Outages, APublisherStuckInATransactionHoldsTheOthersOnlyAWhile) {
    if (GetParam() != kPostgres) GTEST_SKIP() << "the lock of one machine's file";
    const std::unique_ptr<Database> stuck = open(), other = open();
    ASSERT_TRUE(stuck && other);
    stuck->begin();
    const auto store = [](Database &database) {
        try {
            Transaction transaction(database);
            database.add_events({{static_cast<int64_t>(time(nullptr)), "C++ Tool", "spring", "hint", new_report_id()}});
            transaction.commit();
            return true;
        } catch (const DatabaseUnavailable &) {
            return false;  // the lock not had in time, or the connection found gone
        }
    };
    EXPECT_TRUE(eventually([&] { return store(*other); }));
    stuck->rollback();
    EXPECT_TRUE(eventually([&] { return store(*stuck); }));
    EXPECT_EQ(stored(), 2);
}

}  // namespace
