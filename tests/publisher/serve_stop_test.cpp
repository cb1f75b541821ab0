// serve stopped while the database holds a report's commit up: the stop
// ends within its bound all the same, and says what it left.
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "serve_harness.h"
#include "test_databases.h"

namespace {

// The database's writing held from a connection of the test's own: each
// commit of serve's waits for it as long as its database lets it, seconds
// past the stop's bound.
class WritingHeld {
public:
    WritingHeld(const std::string &parameter, const std::string &database) {
        if (parameter == kPostgres) {
            postgres_ = PQconnectdb(database.c_str());
            PQclear(PQexec(postgres_, "BEGIN"));
            PGresult *locked = PQexec(postgres_, "LOCK TABLE events IN EXCLUSIVE MODE");
            EXPECT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(postgres_);
            PQclear(locked);
        } else {
            EXPECT_EQ(sqlite3_open(database.c_str(), &sqlite_), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(sqlite_);
        }
    }
    ~WritingHeld() {
        if (postgres_) {
            PQclear(PQexec(postgres_, "ROLLBACK"));
            PQfinish(postgres_);
        }
        if (sqlite_) {
            sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(sqlite_);
        }
    }
    WritingHeld(const WritingHeld &) = delete;
    WritingHeld &operator=(const WritingHeld &) = delete;

private:
    PGconn *postgres_ = nullptr;
    sqlite3 *sqlite_ = nullptr;
};

class ServeStop : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "Tool"}), 0);
    }
};

INSTANTIATE_TEST_SUITE_P(On, ServeStop, testing::ValuesIn(databases()), database_name);

std::string all_of(int s) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

TEST_P(ServeStop, EndsWithinItsBoundWhileTheDatabaseHoldsAReport) {
    const std::string errors = folder_ + "/serve-errors";
    start_server({"--stop-timeout", "1", "--report-rate", "1", "--report-burst", "1"}, errors);
    {
        WritingHeld held(GetParam(), database_);
        // Two reports at once: one takes the burst and waits for its commit,
        // the other is answered 429 at once, which says the first is taken.
        const std::string report = library_request("/report?id=spring&app=Tool&action=hint");
        const int sockets[2] = {connect_to_server(), connect_to_server()};
        for (int s : sockets) ASSERT_EQ(send(s, report.data(), report.size(), MSG_NOSIGNAL), ssize_t(report.size()));
        pollfd ready[2] = {{sockets[0], POLLIN, 0}, {sockets[1], POLLIN, 0}};
        ASSERT_EQ(poll(ready, 2, 10 * 1000), 1);
        const int limited = ready[0].revents ? sockets[0] : sockets[1];
        const int waiting = limited == sockets[0] ? sockets[1] : sockets[0];
        const std::string answer = all_of(limited);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 429 Too Many Requests");

        EXPECT_EQ(stop_server(SIGTERM), 1);
        std::ostringstream said;
        said << std::ifstream(errors).rdbuf();
        const size_t at = said.str().find("stopped after ");
        ASSERT_NE(at, std::string::npos) << said.str();
        // Its own measure of the wait: the bound, and not much past it.
        const double waited = std::strtod(said.str().c_str() + at + 14, nullptr);
        EXPECT_GE(waited, 1.0) << said.str();
        EXPECT_LT(waited, 2.0) << said.str();
        EXPECT_NE(said.str().find("without the answers to reports waiting for their commit"), std::string::npos)
            << said.str();
        EXPECT_NE(said.str().find("1 report left neither stored nor answered"), std::string::npos) << said.str();
        EXPECT_EQ(all_of(waiting), "");  // closed unanswered
        for (int s : sockets) close(s);
    }
    std::string csv;
    ASSERT_EQ(run({"stats", "Tool", "--format", "csv"}, &csv), 0);
    EXPECT_EQ(csv, "day,action,id,count\n");
}

}  // namespace
