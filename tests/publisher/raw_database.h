// The database's own client, beside the program: to write the schema and
// rows of an older version as it wrote them, and to read what the program's
// statements do not.
#ifndef VELMORA_TESTS_PUBLISHER_RAW_DATABASE_H
#define VELMORA_TESTS_PUBLISHER_RAW_DATABASE_H

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/schema_migrations.h"
#include "database/sql_dialect.h"

class RawDatabase {
public:
    explicit RawDatabase(const std::string &location) {
        if (location.rfind("postgres", 0) == 0) {
            postgres_ = PQconnectdb(location.c_str());
            EXPECT_EQ(PQstatus(postgres_), CONNECTION_OK) << PQerrorMessage(postgres_);
        } else {
            EXPECT_EQ(sqlite3_open(location.c_str(), &sqlite_), SQLITE_OK);
        }
    }
    ~RawDatabase() {
        if (postgres_) PQfinish(postgres_);
        if (sqlite_) sqlite3_close(sqlite_);
    }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    const SqlDialect &dialect() const { return postgres_ ? kPostgresDialect : kSqliteDialect; }

    void execute(const std::string &sql) {
        if (postgres_) {
            PGresult *result = PQexec(postgres_, sql.c_str());
            const ExecStatusType status = PQresultStatus(result);
            EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(postgres_) << sql;
            PQclear(result);
            return;
        }
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error << "\n" << sql;
        sqlite3_free(error);
    }

    // The first column of the first row of a query's answer.
    int64_t number(const std::string &sql) {
        if (postgres_) {
            PGresult *result = PQexec(postgres_, sql.c_str());
            EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(postgres_) << sql;
            const int64_t value = PQntuples(result) > 0 ? std::stoll(PQgetvalue(result, 0, 0)) : -1;
            PQclear(result);
            return value;
        }
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

    // The rows of a query of constant SQL, each its columns' texts joined
    // by commas.
    std::vector<std::string> rows(const std::string &sql) {
        std::vector<std::string> rows;
        if (postgres_) {
            PGresult *result = PQexec(postgres_, sql.c_str());
            EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(postgres_) << sql;
            for (int row = 0; row < PQntuples(result); row++) {
                std::string text;
                for (int column = 0; column < PQnfields(result); column++)
                    text += (column ? "," : "") + std::string(PQgetvalue(result, row, column));
                rows.push_back(text);
            }
            PQclear(result);
            return rows;
        }
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(sqlite_) << "\n" << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string text;
            for (int column = 0; column < sqlite3_column_count(statement); column++) {
                const unsigned char *value = sqlite3_column_text(statement, column);
                text += (column ? "," : "") + std::string(value ? reinterpret_cast<const char *>(value) : "");
            }
            rows.push_back(text);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The events themselves counted, at or after since, by day, action and
    // id, as "day,action,id,count": what statistics read before the counts
    // by day were kept.
    std::vector<std::string> counts_of_events(const std::string &application, int64_t since) {
        const std::string byte_order = std::string(" COLLATE ") + dialect().byte_order;
        std::string quoted = "'";
        for (char c : application) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return rows(std::string("SELECT ") + dialect().day_of_utc_time +
                    " AS day, action, hint_id, COUNT(*) FROM events WHERE application = " + quoted +
                    "' AND utc_time >= " + std::to_string(since) + " GROUP BY day, action, hint_id ORDER BY day, action" +
                    byte_order + ", hint_id" + byte_order);
    }

    // The schema as migrations 1 to last made it, each recorded at at.
    void migrate_to(int last, int64_t at) {
        execute(kSchemaVersionTable);
        for (size_t i = 0; i < kMigrationCount && kMigrations[i].version <= last; i++) {
            execute("INSERT INTO schema_version (version, applied_at) VALUES (" +
                    std::to_string(kMigrations[i].version) + ", " + std::to_string(at) + ")");
            execute(kMigrations[i].sql);
        }
    }

private:
    PGconn *postgres_ = nullptr;
    sqlite3 *sqlite_ = nullptr;
};

#endif  // VELMORA_TESTS_PUBLISHER_RAW_DATABASE_H
