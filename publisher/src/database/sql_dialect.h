// Where SQLite's SQL and PostgreSQL's truly differ; every other statement
// is the same text on both.
#ifndef VELMORA_PUBLISHER_SQL_DIALECT_H
#define VELMORA_PUBLISHER_SQL_DIALECT_H

#include <cstddef>

struct SqlDialect {
    // Begins a transaction holding the one writer's lock, taken at once, so
    // that a change is judged on the state it replaces.
    const char *begin_writing;
    // Commits from now on survive a power loss, not only a crash.
    const char *durable_commits;
    // The day (YYYY-MM-DD, UTC) of the column utc_time, seconds since 1970.
    const char *day_of_utc_time;
    // A collation that sorts texts by their bytes.
    const char *byte_order;
    // Rows of events one INSERT takes: many rows save PostgreSQL a round
    // trip each; SQLite, in the process, runs one prepared row at a time.
    size_t event_rows_per_insert;
    // Whether an INSERT may stand inside a WITH: the events and the counts
    // of those it inserted then go in one statement, saving PostgreSQL a
    // round trip; SQLite's inserted rows are counted by the program.
    bool insert_in_with;
};

extern const SqlDialect kSqliteDialect;
extern const SqlDialect kPostgresDialect;

#endif  // VELMORA_PUBLISHER_SQL_DIALECT_H
