// What --db names, and that a server's password never reaches a message,
// whatever characters it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/database_url.h"

namespace {

TEST(DatabaseUrl, PostgresIsNamedByItsSchemeAlone) {
    EXPECT_TRUE(names_postgres("postgresql://host/db"));
    EXPECT_TRUE(names_postgres("postgres://host/db"));
    EXPECT_FALSE(names_postgres("publish.db"));
    EXPECT_FALSE(names_postgres("./postgresql://x"));
}

TEST(DatabaseUrl, PasswordsAreHiddenWhereverTheLocationIsShown) {
    const struct {
        const char *location;
        const char *shown;
    } cases[] = {
        {"postgresql://me:s3cret@db.example:5432/feeds", "postgresql://me:***@db.example:5432/feeds"},
        {"postgresql://ada:s3cr?t@host/db", "postgresql://ada:***@host/db"},
        {"postgresql://ada:s3/cr@host/db", "postgresql://ada:***@host/db"},
        {"postgresql://ada:s3#cr@host/db", "postgresql://ada:***@host/db"},
        {"postgresql://ada:s3%40cr@host/db", "postgresql://ada:***@host/db"},
        {"postgresql://ada:s3:cr@host/db", "postgresql://ada:***@host/db"},
        {"postgres://me:p@ss@db.example/feeds", "postgres://me:***@db.example/feeds"},
        {"postgresql://ada:a@b/c?d#e@host/db", "postgresql://ada:***@host/db"},
        {"postgresql://me@db.example/feeds", "postgresql://me@db.example/feeds"},
        {"postgresql://db.example:5432/feeds?user=me", "postgresql://db.example:5432/feeds?user=me"},
        {"postgresql:///feeds?user=me&password=s3cret&sslmode=require",
         "postgresql:///feeds?user=me&password=***&sslmode=require"},
        {"postgresql:///feeds?password=s3&cr&sslmode=require", "postgresql:///feeds?password=***&sslmode=require"},
        {"postgresql:///feeds?password=s3@cr/x", "postgresql:///feeds?password=***"},
        {"postgresql://me:pw1@/feeds?password=pw2", "postgresql://me:***@/feeds?password=***"},
        {"host=db password=s3cret dbname=feeds", "host=db password=*** dbname=feeds"},
        {"host=db password = 's3 cr\\'et' dbname=feeds", "host=db password = *** dbname=feeds"},
        {"password=s3cret", "password=***"},
        {"/srv/feeds/password=plain.db", "/srv/feeds/password=plain.db"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(masked(c.location, c.location), c.shown) << c.location;
        EXPECT_EQ(masked("cannot open " + std::string(c.location) + ": no", c.location),
                  "cannot open " + std::string(c.shown) + ": no")
            << c.location;
    }
}

// A client library's words may quote a password, as written or decoded,
// or the location itself.
TEST(DatabaseUrl, PasswordsAreHiddenInOtherWordsToo) {
    const struct {
        const char *text;
        const char *location;
        const char *shown;
    } cases[] = {
        {"bad value \"s3@cr\"", "postgresql://ada:s3%40cr@host/db", "bad value \"***\""},
        {"bad value \"s3%40cr\"", "postgresql://ada:s3%40cr@host/db", "bad value \"***\""},
        {"missing \"=\" after \"s3 cr'et\"", "host=db password='s3 cr\\'et'", "missing \"=\" after \"***\""},
        {"FATAL: password s3cret refused", "host=db password=s3cret", "FATAL: password *** refused"},
    };
    for (const auto &c : cases) EXPECT_EQ(masked(c.text, c.location), c.shown) << c.text;
    EXPECT_EQ(masked("PostgreSQL: the server said hunter2", "", {"hunter2"}), "PostgreSQL: the server said ***");
}

// The program's own words on stderr and stdout, run with arguments.
std::string said_by(const std::string &arguments) {
    FILE *pipe = popen((std::string(VELMORA_PUBLISH_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
    std::string said;
    char buffer[4096];
    size_t got;
    while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, got);
    if (pipe) pclose(pipe);
    return said;
}

// Refused or failed, no message shows the password or a piece of it: a
// password libpq would read otherwise is not tried at all.
TEST(DatabaseUrl, AFailedConnectionNamesTheServerWithoutThePassword) {
    // The program waits a while for a server that is away before it says
    // why it gave up: its runs go all at once.
    std::vector<std::future<std::string>> runs;
    for (const char *between : {"?", "@", "/", "#", "%40", ":", "&"}) {
        const std::string password = std::string("Zq7") + between + "Wk4";
        for (const std::string &url : {"postgresql://me:" + password + "@/feeds?host=/nonexistent",
                                       "postgresql:///feeds?host=/nonexistent&user=me&password=" + password}) {
            std::string error;
            EXPECT_EQ(open_database(url, error), nullptr);
            EXPECT_NE(error.find("cannot open postgresql://"), std::string::npos) << error;
            for (const char *piece : {"Zq7", "Wk4"}) EXPECT_EQ(error.find(piece), std::string::npos) << error;
            for (const std::string &arguments : {"app list --db '" + url + "'",
                                                 "serve --listen 127.0.0.1:0 --db '" + url + "'"})
                runs.push_back(std::async(std::launch::async, said_by, arguments));
        }
    }
    for (std::future<std::string> &run : runs) {
        const std::string said = run.get();
        for (const char *piece : {"Zq7", "Wk4"}) EXPECT_EQ(said.find(piece), std::string::npos) << said;
    }
    std::string error;
    EXPECT_EQ(open_database("/nonexistent/feeds password=Zq7Wk4", error), nullptr);
    EXPECT_EQ(error.find("Zq7Wk4"), std::string::npos) << error;
    EXPECT_NE(error.find("password=***"), std::string::npos) << error;
}

}  // namespace
