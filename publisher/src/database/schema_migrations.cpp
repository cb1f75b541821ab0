#include "database/schema_migrations.h"

const char kSchemaVersionTable[] =
    "CREATE TABLE IF NOT EXISTS schema_version ("
    " version INTEGER NOT NULL PRIMARY KEY,"
    " applied_at BIGINT NOT NULL)";

// A text as a snapshot line holds it (publishing/line_escape.h): its
// backslashes and line ends escaped, which is all the snapshot's reader
// needs of a text the feed could carry.
#define SNAPSHOT_TEXT(column)                                                                      \
    "REPLACE(REPLACE(REPLACE(" column ", '\\', '\\\\'), '\n', '\\x0a'), '\r', '\\x0d')"

// The day of an event, in days since 1970 (UTC), from its utc_time: the
// same whole number on both databases, whose division drops the fraction
// toward zero.
#define EVENT_DAY "(utc_time / 86400 - CASE WHEN utc_time % 86400 < 0 THEN 1 ELSE 0 END)"
const char kEventDayOfUtcTime[] = EVENT_DAY;

// Names are the keys: the library knows an application only by its name,
// and a hint by its id. Times are seconds since 1970, UTC.
const Migration kMigrations[] = {
    {1,
     "CREATE TABLE applications ("
     " name TEXT NOT NULL PRIMARY KEY,"
     " codepage TEXT NOT NULL);"
     "CREATE TABLE options ("
     " application TEXT NOT NULL REFERENCES applications (name) ON DELETE CASCADE,"
     " key TEXT NOT NULL,"
     " value TEXT NOT NULL,"
     " PRIMARY KEY (application, key));"
     "CREATE TABLE hints ("
     " application TEXT NOT NULL REFERENCES applications (name) ON DELETE CASCADE,"
     " id TEXT NOT NULL,"
     " feed_position BIGINT NOT NULL,"
     " line1 TEXT NOT NULL,"
     " line2 TEXT NOT NULL,"
     " url TEXT NOT NULL,"
     " start_date TEXT NOT NULL,"
     " end_date TEXT NOT NULL,"
     " ended_at BIGINT,"
     " PRIMARY KEY (application, id));"
     // Reports may name applications since removed: no foreign key.
     "CREATE TABLE events ("
     " utc_time BIGINT NOT NULL,"
     " application TEXT NOT NULL,"
     " hint_id TEXT NOT NULL,"
     " action TEXT NOT NULL);"
     "CREATE INDEX events_by_application ON events (application, utc_time)"},
    // When each application's feed last changed, for Last-Modified, and a
    // count of its changes that a running server watches. Feeds changed
    // before this migration date from it: its row is written first.
    {2,
     "ALTER TABLE applications ADD COLUMN revision BIGINT NOT NULL DEFAULT 0;"
     "ALTER TABLE applications ADD COLUMN changed_at BIGINT NOT NULL DEFAULT 0;"
     "UPDATE applications SET changed_at = (SELECT applied_at FROM schema_version WHERE version = 2)"},
    // The console's users and sign-ins, and the audit list of every change.
    // Passwords and session tokens are kept only as hashes. The audit list
    // outlives what it names: no foreign keys. Its seq is MAX(seq) + 1 under
    // the writer's lock, which both databases take alike.
    {3,
     "CREATE TABLE users ("
     " name TEXT NOT NULL PRIMARY KEY,"
     " password_hash TEXT NOT NULL,"
     " created_at BIGINT NOT NULL);"
     "CREATE TABLE console_sessions ("
     " token_hash TEXT NOT NULL PRIMARY KEY,"
     " user_name TEXT NOT NULL REFERENCES users (name) ON DELETE CASCADE,"
     " created_at BIGINT NOT NULL,"
     " last_seen BIGINT NOT NULL,"
     " csrf_token TEXT NOT NULL);"
     "CREATE INDEX console_sessions_by_user ON console_sessions (user_name);"
     "CREATE INDEX console_sessions_by_last_seen ON console_sessions (last_seen);"
     "CREATE TABLE audit ("
     " seq BIGINT NOT NULL PRIMARY KEY,"
     " at BIGINT NOT NULL,"
     " who TEXT NOT NULL,"
     " what TEXT NOT NULL,"
     " application TEXT,"
     " before TEXT NOT NULL,"
     " after TEXT NOT NULL);"
     "CREATE INDEX audit_by_application ON audit (application, seq)"},
    // An application's draft, edited apart from the served feed until it is
    // published, and each published feed, to restore. Both hold the options
    // and hints as a snapshot text.
    {4,
     "CREATE TABLE drafts ("
     " application TEXT NOT NULL PRIMARY KEY REFERENCES applications (name) ON DELETE CASCADE,"
     " based_on_revision BIGINT NOT NULL,"
     " changed_at BIGINT NOT NULL,"
     " changed_by TEXT NOT NULL,"
     " content TEXT NOT NULL);"
     "CREATE TABLE feed_versions ("
     " application TEXT NOT NULL REFERENCES applications (name) ON DELETE CASCADE,"
     " version BIGINT NOT NULL,"
     " published_at BIGINT NOT NULL,"
     " published_by TEXT NOT NULL,"
     " content TEXT NOT NULL,"
     " PRIMARY KEY (application, version))"},
    // Failed console sign-ins, each row counting those of one subject (a
    // name from one address, an address, a device) under a hash of it, and
    // the browsers that have signed in, their device cookies kept as hashes.
    {5,
     "CREATE TABLE sign_in_failures ("
     " subject TEXT NOT NULL PRIMARY KEY,"
     " failures BIGINT NOT NULL,"
     " last_failure BIGINT NOT NULL,"
     " refusal_noted BIGINT NOT NULL);"
     "CREATE INDEX sign_in_failures_by_last_failure ON sign_in_failures (last_failure);"
     "CREATE TABLE console_devices ("
     " token_hash TEXT NOT NULL PRIMARY KEY,"
     " user_name TEXT NOT NULL REFERENCES users (name) ON DELETE CASCADE,"
     " created_at BIGINT NOT NULL);"
     "CREATE INDEX console_devices_by_user ON console_devices (user_name);"
     "CREATE INDEX console_devices_by_created_at ON console_devices (created_at)"},
    // Every change to a served feed now keeps a version, and what hosts may
    // hold is read from the versions; until now only a publication kept
    // one. An application whose newest version is not what it serves gets
    // one, as its snapshot text, begun at this migration. That is the safe
    // reading of an unknown past: a state taken as served from later than it
    // was makes every hint on hosts, and every end still reaching them, last
    // at least as long as in truth. The versions before stay, as served.
    {6,
     "WITH RECURSIVE"
     " lines (application, n, text) AS ("
     "  SELECT application, ROW_NUMBER() OVER (PARTITION BY application ORDER BY key),"
     "   " SNAPSHOT_TEXT("key") " || '=' || " SNAPSHOT_TEXT("value") " || '\n' FROM options"
     "  UNION ALL"
     "  SELECT application,"
     "   (SELECT COUNT(*) FROM options o WHERE o.application = h.application)"
     "    + ROW_NUMBER() OVER (PARTITION BY application ORDER BY feed_position),"
     "   'hint\nid=' || " SNAPSHOT_TEXT("id") " || '\nline1=' || " SNAPSHOT_TEXT("line1") " ||"
     "   '\nline2=' || " SNAPSHOT_TEXT("line2") " || '\nurl=' || " SNAPSHOT_TEXT("url") " ||"
     "   '\nstart=' || " SNAPSHOT_TEXT("start_date") " || '\nend=' || " SNAPSHOT_TEXT("end_date") " || '\n' ||"
     "   CASE WHEN ended_at IS NULL THEN '' ELSE 'ended_at=' || CAST(ended_at AS TEXT) || '\n' END"
     "  FROM hints h),"
     // Each application's lines joined in order, one at a time: the one
     // way of joining rows that both databases take.
     " joined (application, n, text) AS ("
     "  SELECT name, 0, CAST('options\n' AS TEXT) FROM applications"
     "  UNION ALL"
     "  SELECT j.application, j.n + 1, j.text || l.text FROM joined j"
     "   JOIN lines l ON l.application = j.application AND l.n = j.n + 1),"
     " served (application, text) AS ("
     "  SELECT application, text FROM joined j"
     "   WHERE NOT EXISTS (SELECT 1 FROM lines l WHERE l.application = j.application AND l.n = j.n + 1))"
     " INSERT INTO feed_versions (application, version, published_at, published_by, content)"
     " SELECT s.application,"
     "  (SELECT COALESCE(MAX(version), 0) + 1 FROM feed_versions v WHERE v.application = s.application),"
     "  (SELECT applied_at FROM schema_version WHERE version = 6), 'schema migration 6', s.text"
     " FROM served s"
     " WHERE s.text <> COALESCE((SELECT content FROM feed_versions v WHERE v.application = s.application"
     "  ORDER BY version DESC LIMIT 1), '')"},
    // An ended hint's ending time is that of the version that first served
    // it ended (a draft's end is stamped when it is published): the row
    // keeps only that it is ended.
    {7,
     "ALTER TABLE hints ADD COLUMN ended BIGINT NOT NULL DEFAULT 0;"
     "UPDATE hints SET ended = 1 WHERE ended_at IS NOT NULL;"
     "ALTER TABLE hints DROP COLUMN ended_at"},
    // Each report's own id, made when serve takes it: a report stored again
    // (from the spool, after a crash between its commit and its removal
    // there) is kept once. Reports stored before have none, and NULLs do
    // not collide.
    {8,
     "ALTER TABLE events ADD COLUMN report_id TEXT;"
     "CREATE UNIQUE INDEX events_by_report_id ON events (report_id)"},
    // The events counted by application, day, action and id, kept with them
    // in the same transaction: statistics read these counts, whose number
    // grows with the days, not every event of their window. Counted here
    // from the events stored so far.
    {9,
     "CREATE TABLE event_days ("
     " application TEXT NOT NULL,"
     " day BIGINT NOT NULL,"
     " action TEXT NOT NULL,"
     " hint_id TEXT NOT NULL,"
     " events BIGINT NOT NULL,"
     " PRIMARY KEY (application, day, action, hint_id));"
     "INSERT INTO event_days (application, day, action, hint_id, events)"
     " SELECT application, day, action, hint_id, COUNT(*)"
     " FROM (SELECT application, " EVENT_DAY " AS day, action, hint_id FROM events) e"
     " GROUP BY application, day, action, hint_id"},
};
const size_t kMigrationCount = sizeof kMigrations / sizeof kMigrations[0];
