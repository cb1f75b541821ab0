// The schema, as numbered migrations in SQL that SQLite and PostgreSQL both
// take: each runs in one transaction, after the row that records its number
// and time.
#ifndef VELMORA_PUBLISHER_SCHEMA_MIGRATIONS_H
#define VELMORA_PUBLISHER_SCHEMA_MIGRATIONS_H

#include <cstddef>

struct Migration {
    int version;
    const char *sql;  // statements separated by semicolons
};

// Before any migration: where the versions are recorded.
extern const char kSchemaVersionTable[];

// SQL of the UTC day, in days since 1970, of the column utc_time, as the
// counts of the events by day keep it.
extern const char kEventDayOfUtcTime[];

// In order; the last one's version is the newest schema.
extern const Migration kMigrations[];
extern const size_t kMigrationCount;

#endif  // VELMORA_PUBLISHER_SCHEMA_MIGRATIONS_H
