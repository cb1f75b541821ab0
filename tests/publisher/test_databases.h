// The databases a test runs on: an SQLite file always, and with
// VELMORA_TEST_POSTGRES_URL set (with_postgres.sh) a PostgreSQL database.
#ifndef VELMORA_TESTS_PUBLISHER_TEST_DATABASES_H
#define VELMORA_TESTS_PUBLISHER_TEST_DATABASES_H

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

inline const char kPostgres[] = "PostgreSQL";

// The server's database as a fresh one: the schema is the program's to make.
inline void empty_postgres_database(const std::string &url) {
    PGconn *connection = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    PGresult *result = PQexec(connection,
                              "SET client_min_messages = warning; DROP SCHEMA IF EXISTS public CASCADE; "
                              "CREATE SCHEMA public");
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
}

// The parameters of a suite over the databases: "SQLite" or kPostgres.
inline std::vector<std::string> databases() {
    std::vector<std::string> names = {"SQLite"};
    if (const char *url = std::getenv("VELMORA_TEST_POSTGRES_URL"); url && *url) names.push_back(kPostgres);
    return names;
}

// Names each instance of a suite by its database.
inline std::string database_name(const testing::TestParamInfo<std::string> &info) { return info.param; }

// database for the parameter: the SQLite file in folder, or the emptied
// PostgreSQL database.
inline void choose_database(const std::string &parameter, const std::string &folder, std::string &database) {
    database = folder + "/publish.db";
    if (parameter != kPostgres) return;
    database = std::getenv("VELMORA_TEST_POSTGRES_URL");
    empty_postgres_database(database);
}

#endif  // VELMORA_TESTS_PUBLISHER_TEST_DATABASES_H
