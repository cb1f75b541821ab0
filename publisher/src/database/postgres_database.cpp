#include "database/postgres_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "database/database_url.h"
#include "database/schema_migrations.h"

namespace {

// Every publisher that shares a database takes this one lock to write, as
// SQLite's BEGIN IMMEDIATE takes the file's.
constexpr const char *kWriterLock = "SELECT pg_advisory_xact_lock(7460126452)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string message_of(PGconn *connection) {
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "PostgreSQL: " + message;
}

Result checked(PGconn *connection, PGresult *result) {
    Result owned(result, &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw DatabaseError(message_of(connection));
    return owned;
}

// One statement with its parameters, all sent apart from the SQL as text;
// a missing value is NULL.
class Query {
public:
    Query(PGconn *connection, const char *sql) : connection_(connection), sql_(sql) {}

    Query &bind(const std::string &text) {
        values_.push_back(text);
        return *this;
    }
    Query &bind(int64_t number) { return bind(std::to_string(number)); }
    Query &bind(const std::optional<int64_t> &number) {
        values_.push_back(number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt);
        return *this;
    }
    Query &bind(const std::optional<std::string> &text) {
        values_.push_back(text);
        return *this;
    }

    Result run() {
        std::vector<const char *> pointers;
        for (const std::optional<std::string> &value : values_) pointers.push_back(value ? value->c_str() : nullptr);
        return checked(connection_, PQexecParams(connection_, sql_, static_cast<int>(pointers.size()), nullptr,
                                                 pointers.data(), nullptr, nullptr, 0));
    }
    // The rows it changed.
    int64_t changed() {
        const Result done = run();
        return std::strtoll(PQcmdTuples(done.get()), nullptr, 10);
    }

private:
    PGconn *connection_;
    const char *sql_;
    std::vector<std::optional<std::string>> values_;
};

std::string text(const Result &result, int row, int column) {
    return std::string(PQgetvalue(result.get(), row, column),
                       static_cast<size_t>(PQgetlength(result.get(), row, column)));
}
int64_t number(const Result &result, int row, int column) {
    return std::strtoll(PQgetvalue(result.get(), row, column), nullptr, 10);
}

// A hint's fields that a change writes, in the order both statements name them.
Query &bind_fields(Query &&query, const StoredHint &hint) {
    return query.bind(hint.line1).bind(hint.line2).bind(hint.url).bind(hint.start).bind(hint.end).bind(hint.ended_at);
}

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(PGconn *connection) : connection_(connection) {}
    ~PostgresDatabase() override { PQfinish(connection_); }

    void configure() {
        // Texts are UTF-8 whatever the server keeps; a writer waits for
        // another as long as SQLite's busy timeout lets it.
        if (PQsetClientEncoding(connection_, "UTF8") != 0) throw DatabaseError(message_of(connection_));
        run_script("SET lock_timeout = '5s'; SET client_min_messages = warning");
    }

    void migrate() {
        {
            // Two first runs at once would both create the table otherwise.
            Transaction transaction(*this);
            run_script(kSchemaVersionTable);
            transaction.commit();
        }
        const int newest = kMigrations[kMigrationCount - 1].version;
        if (schema_version() > newest)
            throw DatabaseError("the database's schema version " + std::to_string(schema_version()) +
                                " is newer than this program's " + std::to_string(newest));
        for (size_t i = 0; i < kMigrationCount; i++) {
            Transaction transaction(*this);
            if (schema_version() >= kMigrations[i].version) continue;
            Query(connection_, "INSERT INTO schema_version (version, applied_at) VALUES ($1, $2)")
                .bind(int64_t{kMigrations[i].version})
                .bind(static_cast<int64_t>(time(nullptr)))
                .run();
            run_script(kMigrations[i].sql);
            transaction.commit();
        }
    }

    // READ COMMITTED behind the writers' lock: each statement after the lock
    // sees every change committed before it, so no retries are needed.
    void begin() override { run_script("BEGIN ISOLATION LEVEL READ COMMITTED; " + std::string(kWriterLock)); }
    void commit() override { run_script("COMMIT"); }
    void rollback() override { PQclear(PQexec(connection_, "ROLLBACK")); }

    // The server's own setting may have turned it off.
    void make_commits_durable() override { run_script("SET synchronous_commit = on"); }

    int schema_version() override {
        const Result found = Query(connection_, "SELECT COALESCE(MAX(version), 0) FROM schema_version").run();
        return static_cast<int>(number(found, 0, 0));
    }

    std::vector<Application> applications() override {
        // Byte order, as SQLite sorts, whatever the server's collation.
        const Result found = Query(connection_,
                                   "SELECT name, codepage, revision, changed_at FROM applications "
                                   "ORDER BY name COLLATE \"C\"")
                                 .run();
        std::vector<Application> applications;
        for (int row = 0; row < PQntuples(found.get()); row++) applications.push_back(application_of(found, row));
        return applications;
    }
    std::optional<Application> application(const std::string &name) override {
        const Result found =
            Query(connection_, "SELECT name, codepage, revision, changed_at FROM applications WHERE name = $1")
                .bind(name)
                .run();
        if (PQntuples(found.get()) == 0) return std::nullopt;
        return application_of(found, 0);
    }
    void add_application(const Application &application) override {
        Query(connection_, "INSERT INTO applications (name, codepage, changed_at) VALUES ($1, $2, $3)")
            .bind(application.name)
            .bind(application.code_page)
            .bind(application.changed_at)
            .run();
    }
    void note_change(const std::string &application, int64_t now) override {
        Query(connection_, "UPDATE applications SET revision = revision + 1, changed_at = $1 WHERE name = $2")
            .bind(now)
            .bind(application)
            .run();
    }
    void remove_application(const std::string &name) override {
        Query(connection_, "DELETE FROM applications WHERE name = $1").bind(name).run();
    }

    StoredOptions options(const std::string &application) override {
        const Result found =
            Query(connection_, "SELECT key, value FROM options WHERE application = $1").bind(application).run();
        StoredOptions options;
        for (int row = 0; row < PQntuples(found.get()); row++) options[text(found, row, 0)] = text(found, row, 1);
        return options;
    }
    void set_option(const std::string &application, const std::string &key, const std::string &value) override {
        Query(connection_, "DELETE FROM options WHERE application = $1 AND key = $2").bind(application).bind(key).run();
        Query(connection_, "INSERT INTO options (application, key, value) VALUES ($1, $2, $3)")
            .bind(application)
            .bind(key)
            .bind(value)
            .run();
    }

    void remove_option(const std::string &application, const std::string &key) override {
        Query(connection_, "DELETE FROM options WHERE application = $1 AND key = $2").bind(application).bind(key).run();
    }

    std::optional<StoredDraft> draft(const std::string &application) override {
        const Result found = Query(connection_,
                                   "SELECT based_on_revision, changed_at, changed_by, content FROM drafts "
                                   "WHERE application = $1")
                                 .bind(application)
                                 .run();
        if (PQntuples(found.get()) == 0) return std::nullopt;
        return StoredDraft{number(found, 0, 0), number(found, 0, 1), text(found, 0, 2), text(found, 0, 3)};
    }
    void put_draft(const std::string &application, const StoredDraft &draft) override {
        remove_draft(application);
        Query(connection_,
              "INSERT INTO drafts (application, based_on_revision, changed_at, changed_by, content) "
              "VALUES ($1, $2, $3, $4, $5)")
            .bind(application)
            .bind(draft.based_on_revision)
            .bind(draft.changed_at)
            .bind(draft.changed_by)
            .bind(draft.content)
            .run();
    }
    void remove_draft(const std::string &application) override {
        Query(connection_, "DELETE FROM drafts WHERE application = $1").bind(application).run();
    }

    int64_t add_feed_version(const std::string &application, const FeedVersion &version) override {
        const Result newest =
            Query(connection_, "SELECT COALESCE(MAX(version), 0) + 1 FROM feed_versions WHERE application = $1")
                .bind(application)
                .run();
        const int64_t version_number = number(newest, 0, 0);
        Query(connection_,
              "INSERT INTO feed_versions (application, version, published_at, published_by, content) "
              "VALUES ($1, $2, $3, $4, $5)")
            .bind(application)
            .bind(version_number)
            .bind(version.published_at)
            .bind(version.published_by)
            .bind(version.content)
            .run();
        return version_number;
    }
    std::vector<FeedVersion> feed_versions(const std::string &application, int64_t limit) override {
        const Result found = Query(connection_,
                                   "SELECT version, published_at, published_by, content FROM feed_versions "
                                   "WHERE application = $1 ORDER BY version DESC LIMIT $2")
                                 .bind(application)
                                 .bind(limit)
                                 .run();
        std::vector<FeedVersion> versions;
        for (int row = 0; row < PQntuples(found.get()); row++)
            versions.push_back({number(found, row, 0), number(found, row, 1), text(found, row, 2), text(found, row, 3)});
        return versions;
    }

    std::vector<StoredHint> hints(const std::string &application) override {
        const Result found = Query(connection_,
                                   "SELECT id, line1, line2, url, start_date, end_date, ended_at FROM hints "
                                   "WHERE application = $1 ORDER BY feed_position")
                                 .bind(application)
                                 .run();
        std::vector<StoredHint> hints;
        for (int row = 0; row < PQntuples(found.get()); row++) {
            StoredHint hint;
            hint.id = text(found, row, 0);
            hint.line1 = text(found, row, 1);
            hint.line2 = text(found, row, 2);
            hint.url = text(found, row, 3);
            hint.start = text(found, row, 4);
            hint.end = text(found, row, 5);
            if (!PQgetisnull(found.get(), row, 6)) hint.ended_at = number(found, row, 6);
            hints.push_back(std::move(hint));
        }
        return hints;
    }
    void add_hint(const std::string &application, const StoredHint &hint) override {
        bind_fields(Query(connection_,
                          "INSERT INTO hints (line1, line2, url, start_date, end_date, ended_at, application, id, "
                          "feed_position) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, (SELECT COALESCE(MAX(feed_position), "
                          "0) + 1 FROM hints WHERE application = $7))"),
                    hint)
            .bind(application)
            .bind(hint.id)
            .run();
    }
    void update_hint(const std::string &application, const StoredHint &hint) override {
        bind_fields(Query(connection_,
                          "UPDATE hints SET line1 = $1, line2 = $2, url = $3, start_date = $4, end_date = $5, "
                          "ended_at = $6 WHERE application = $7 AND id = $8"),
                    hint)
            .bind(application)
            .bind(hint.id)
            .run();
    }
    void remove_hint(const std::string &application, const std::string &id) override {
        Query(connection_, "DELETE FROM hints WHERE application = $1 AND id = $2").bind(application).bind(id).run();
    }

    void add_events(const std::vector<Event> &events) override {
        // One statement of many rows: a round trip each would cost more
        // than the rows. Only the placeholders are made up; values are bound.
        constexpr size_t kRowsAtOnce = 256;
        for (size_t first = 0; first < events.size(); first += kRowsAtOnce) {
            const size_t rows = std::min(kRowsAtOnce, events.size() - first);
            std::string sql = "INSERT INTO events (utc_time, application, hint_id, action) VALUES ";
            for (size_t row = 0; row < rows; row++) {
                const size_t p = row * 4;
                sql += (row ? ", ($" : "($") + std::to_string(p + 1) + ", $" + std::to_string(p + 2) + ", $" +
                       std::to_string(p + 3) + ", $" + std::to_string(p + 4) + ")";
            }
            Query insert(connection_, sql.c_str());
            for (size_t row = first; row < first + rows; row++)
                insert.bind(events[row].utc_time)
                    .bind(events[row].application)
                    .bind(events[row].hint_id)
                    .bind(events[row].action);
            insert.run();
        }
    }
    std::vector<EventCount> event_counts(const std::string &application, int64_t since) override {
        // Byte order, as SQLite sorts.
        const Result found =
            Query(connection_,
                  "SELECT to_char(to_timestamp(utc_time) AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS day, action, hint_id, "
                  "COUNT(*) FROM events WHERE application = $1 AND utc_time >= $2 "
                  "GROUP BY day, action, hint_id ORDER BY day, action COLLATE \"C\", hint_id COLLATE \"C\"")
                .bind(application)
                .bind(since)
                .run();
        std::vector<EventCount> counts;
        for (int row = 0; row < PQntuples(found.get()); row++)
            counts.push_back({text(found, row, 0), text(found, row, 1), text(found, row, 2), number(found, row, 3)});
        return counts;
    }

    std::vector<User> users() override {
        // Byte order, as SQLite sorts.
        const Result found =
            Query(connection_, "SELECT name, password_hash, created_at FROM users ORDER BY name COLLATE \"C\"").run();
        std::vector<User> users;
        for (int row = 0; row < PQntuples(found.get()); row++)
            users.push_back({text(found, row, 0), text(found, row, 1), number(found, row, 2)});
        return users;
    }
    std::optional<User> user(const std::string &name) override {
        const Result found =
            Query(connection_, "SELECT name, password_hash, created_at FROM users WHERE name = $1").bind(name).run();
        if (PQntuples(found.get()) == 0) return std::nullopt;
        return User{text(found, 0, 0), text(found, 0, 1), number(found, 0, 2)};
    }
    void add_user(const User &user) override {
        Query(connection_, "INSERT INTO users (name, password_hash, created_at) VALUES ($1, $2, $3)")
            .bind(user.name)
            .bind(user.password_hash)
            .bind(user.created_at)
            .run();
    }
    void set_password_hash(const std::string &name, const std::string &password_hash) override {
        Query(connection_, "UPDATE users SET password_hash = $1 WHERE name = $2").bind(password_hash).bind(name).run();
    }
    void remove_user(const std::string &name) override {
        Query(connection_, "DELETE FROM users WHERE name = $1").bind(name).run();
    }

    void add_session(const ConsoleSession &session) override {
        Query(connection_,
              "INSERT INTO console_sessions (token_hash, user_name, created_at, last_seen, csrf_token) "
              "VALUES ($1, $2, $3, $4, $5)")
            .bind(session.token_hash)
            .bind(session.user_name)
            .bind(session.created_at)
            .bind(session.last_seen)
            .bind(session.csrf_token)
            .run();
    }
    std::optional<ConsoleSession> session(const std::string &token_hash) override {
        const Result found = Query(connection_,
                                   "SELECT token_hash, user_name, created_at, last_seen, csrf_token "
                                   "FROM console_sessions WHERE token_hash = $1")
                                 .bind(token_hash)
                                 .run();
        if (PQntuples(found.get()) == 0) return std::nullopt;
        return ConsoleSession{text(found, 0, 0), text(found, 0, 1), number(found, 0, 2), number(found, 0, 3),
                              text(found, 0, 4)};
    }
    void touch_session(const std::string &token_hash, int64_t now) override {
        Query(connection_, "UPDATE console_sessions SET last_seen = $1 WHERE token_hash = $2")
            .bind(now)
            .bind(token_hash)
            .run();
    }
    void remove_session(const std::string &token_hash) override {
        Query(connection_, "DELETE FROM console_sessions WHERE token_hash = $1").bind(token_hash).run();
    }
    int64_t remove_sessions_of(const std::string &user_name) override {
        return Query(connection_, "DELETE FROM console_sessions WHERE user_name = $1").bind(user_name).changed();
    }
    int64_t remove_sessions_idle_since(int64_t since) override {
        return Query(connection_, "DELETE FROM console_sessions WHERE last_seen < $1").bind(since).changed();
    }

    void add_audit_entry(const AuditEntry &entry) override {
        Query(connection_,
              "INSERT INTO audit (seq, at, who, what, application, before, after) "
              "VALUES ((SELECT COALESCE(MAX(seq), 0) + 1 FROM audit), $1, $2, $3, $4, $5, $6)")
            .bind(entry.at)
            .bind(entry.who)
            .bind(entry.what)
            .bind(entry.application)
            .bind(entry.before)
            .bind(entry.after)
            .run();
    }
    std::vector<AuditEntry> audit_entries(int64_t limit, const std::optional<std::string> &application) override {
        Query query(connection_, application ? "SELECT seq, at, who, what, application, before, after FROM audit "
                                               "WHERE application = $1 ORDER BY seq DESC LIMIT $2"
                                             : "SELECT seq, at, who, what, application, before, after FROM audit "
                                               "ORDER BY seq DESC LIMIT $1");
        if (application) query.bind(*application);
        const Result found = query.bind(limit).run();
        std::vector<AuditEntry> entries;
        for (int row = 0; row < PQntuples(found.get()); row++) {
            AuditEntry entry{number(found, row, 0), number(found, row, 1), text(found, row, 2), text(found, row, 3),
                             std::nullopt,          text(found, row, 5),   text(found, row, 6)};
            if (!PQgetisnull(found.get(), row, 4)) entry.application = text(found, row, 4);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    static Application application_of(const Result &found, int row) {
        return {text(found, row, 0), text(found, row, 1), number(found, row, 2), number(found, row, 3)};
    }

    // Constant SQL only: values always go through Query.
    void run_script(const std::string &sql) { checked(connection_, PQexec(connection_, sql.c_str())); }

    PGconn *connection_;
};

// libpq's message with the password the URL gave, if it shows up, hidden.
std::string connection_failure(PGconn *connection, const std::string &url) {
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (PQconninfoOption *options = PQconninfoParse(url.c_str(), nullptr)) {
        for (PQconninfoOption *option = options; option->keyword; option++)
            if (std::string(option->keyword) == "password" && option->val && *option->val) {
                const std::string password = option->val;
                for (size_t at = message.find(password); at != std::string::npos; at = message.find(password, at + 3))
                    message.replace(at, password.size(), "***");
            }
        PQconninfoFree(options);
    }
    return "cannot open " + without_password(url) + ": " + message;
}

}  // namespace

std::unique_ptr<Database> open_postgres_database(const std::string &url) {
    PGconn *connection = PQconnectdb(url.c_str());
    if (!connection) throw DatabaseError("cannot open " + without_password(url) + ": out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string reason = connection_failure(connection, url);
        PQfinish(connection);
        throw DatabaseError(reason);
    }
    auto database = std::make_unique<PostgresDatabase>(connection);
    database->configure();
    database->migrate();
    return database;
}
