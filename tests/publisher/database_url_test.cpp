// What --db names, and that a server's password never reaches a message.
#include <gtest/gtest.h>

#include "database/database.h"
#include "database/database_url.h"

namespace {

TEST(DatabaseUrl, PostgresIsNamedByItsSchemeAlone) {
    EXPECT_TRUE(names_postgres("postgresql://host/db"));
    EXPECT_TRUE(names_postgres("postgres://host/db"));
    EXPECT_FALSE(names_postgres("publish.db"));
    EXPECT_FALSE(names_postgres("./postgresql://x"));
}

TEST(DatabaseUrl, PasswordsAreHidden) {
    const struct {
        const char *url;
        const char *shown;
    } cases[] = {
        {"postgresql://me:s3cret@db.example:5432/feeds", "postgresql://me:***@db.example:5432/feeds"},
        {"postgres://me:p@ss@db.example/feeds", "postgres://me:***@db.example/feeds"},
        {"postgresql://me@db.example/feeds", "postgresql://me@db.example/feeds"},
        {"postgresql://db.example:5432/feeds?user=me", "postgresql://db.example:5432/feeds?user=me"},
        {"postgresql:///feeds?user=me&password=s3cret&sslmode=require",
         "postgresql:///feeds?user=me&password=***&sslmode=require"},
        {"postgresql://me:a@/feeds?password=b", "postgresql://me:***@/feeds?password=***"},
    };
    for (const auto &c : cases) EXPECT_EQ(without_password(c.url), c.shown) << c.url;
}

TEST(DatabaseUrl, AFailedConnectionNamesTheServerWithoutThePassword) {
    for (const char *url : {"postgresql://me:s3cret@/feeds?host=/nonexistent",
                            "postgresql:///feeds?host=/nonexistent&user=me&password=s3cret"}) {
        std::string error;
        EXPECT_EQ(open_database(url, error), nullptr);
        EXPECT_NE(error.find("cannot open postgresql://"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

}  // namespace
