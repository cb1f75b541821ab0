#include "database/sql_dialect.h"

const SqlDialect kSqliteDialect = {
    .begin_writing = "BEGIN IMMEDIATE",
    .durable_commits = "PRAGMA synchronous=FULL",
    .day_of_utc_time = "strftime('%Y-%m-%d', utc_time, 'unixepoch')",
    .byte_order = "BINARY",
    .event_rows_per_insert = 1,
    .insert_in_with = false,
};

const SqlDialect kPostgresDialect = {
    // Every publisher that shares a database takes the one advisory lock to
    // write, as BEGIN IMMEDIATE takes SQLite's file. READ COMMITTED behind
    // it: each statement after the lock sees every change committed before
    // it, so no retries are needed.
    .begin_writing = "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7460126452)",
    // The server's own setting may have turned it off.
    .durable_commits = "SET synchronous_commit = on",
    .day_of_utc_time = "to_char(to_timestamp(utc_time) AT TIME ZONE 'UTC', 'YYYY-MM-DD')",
    // The server's collation may sort otherwise.
    .byte_order = "\"C\"",
    .event_rows_per_insert = 256,
    .insert_in_with = true,
};
