#include "database/sqlite_database.h"

#include <sqlite3.h>

#include <ctime>
#include <utility>

#include "database/schema_migrations.h"

namespace {

// One prepared statement with its parameters bound in order.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(const std::string &text) {
        check(sqlite3_bind_text(statement_, ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(int64_t number) {
        check(sqlite3_bind_int64(statement_, ++bound_, number));
        return *this;
    }
    Statement &bind(const std::optional<int64_t> &number) {
        if (number) return bind(*number);
        check(sqlite3_bind_null(statement_, ++bound_));
        return *this;
    }
    Statement &bind(const std::optional<std::string> &text) {
        if (text) return bind(*text);
        check(sqlite3_bind_null(statement_, ++bound_));
        return *this;
    }
    // True while a row is at hand.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail();
        return false;
    }
    void run() {
        while (step()) {
        }
    }
    // The rows the last run changed.
    int64_t changed() {
        run();
        return sqlite3_changes(db_);
    }
    // Ready to run again with new parameters.
    void reset() {
        sqlite3_reset(statement_);
        bound_ = 0;
    }
    std::string text(int column) const {
        const auto *bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char *>(bytes),
                                   static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }
    bool null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    void check(int result) {
        if (result != SQLITE_OK) fail();
    }
    [[noreturn]] void fail() { throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db_)); }

    sqlite3 *db_;
    sqlite3_stmt *statement_ = nullptr;
    int bound_ = 0;
};

// Each statement of a script of constant SQL, prepared in turn.
void run_script(sqlite3 *db, const char *sql) {
    const char *rest = sql;
    while (*rest) {
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &statement, &tail) != SQLITE_OK)
            throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db));
        if (statement) {
            const int result = sqlite3_step(statement);
            sqlite3_finalize(statement);
            if (result != SQLITE_DONE && result != SQLITE_ROW)
                throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
        rest = tail;
    }
}

// A hint's fields that a change writes, in the order both statements name them.
Statement &&bind_fields(Statement &&statement, const StoredHint &hint) {
    statement.bind(hint.line1).bind(hint.line2).bind(hint.url).bind(hint.start).bind(hint.end).bind(hint.ended_at);
    return std::move(statement);
}

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(sqlite3 *db) : db_(db) {}
    ~SqliteDatabase() override { sqlite3_close(db_); }

    void configure() {
        // First: another run may hold the file while the journal mode is set.
        sqlite3_busy_timeout(db_, 5000);
        // Readers go on while one change is written; NORMAL is durable
        // enough under WAL and far fewer syncs.
        run_script(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    }

    void migrate() {
        run_script(db_, kSchemaVersionTable);
        const int newest = kMigrations[kMigrationCount - 1].version;
        if (schema_version() > newest)
            throw DatabaseError("the database's schema version " + std::to_string(schema_version()) +
                                " is newer than this program's " + std::to_string(newest));
        for (size_t i = 0; i < kMigrationCount; i++) {
            Transaction transaction(*this);
            if (schema_version() >= kMigrations[i].version) continue;
            Statement(db_, "INSERT INTO schema_version (version, applied_at) VALUES (?, ?)")
                .bind(int64_t{kMigrations[i].version})
                .bind(static_cast<int64_t>(time(nullptr)))
                .run();
            run_script(db_, kMigrations[i].sql);
            transaction.commit();
        }
    }

    void begin() override { run_script(db_, "BEGIN IMMEDIATE"); }
    void commit() override { run_script(db_, "COMMIT"); }
    void rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    void make_commits_durable() override { run_script(db_, "PRAGMA synchronous=FULL"); }

    int schema_version() override {
        Statement query(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        return query.step() ? static_cast<int>(query.number(0)) : 0;
    }

    std::vector<Application> applications() override {
        Statement query(db_, "SELECT name, codepage, revision, changed_at FROM applications ORDER BY name");
        std::vector<Application> found;
        while (query.step()) found.push_back(application_of(query));
        return found;
    }
    std::optional<Application> application(const std::string &name) override {
        Statement query(db_, "SELECT name, codepage, revision, changed_at FROM applications WHERE name = ?");
        query.bind(name);
        if (!query.step()) return std::nullopt;
        return application_of(query);
    }
    void add_application(const Application &application) override {
        Statement(db_, "INSERT INTO applications (name, codepage, changed_at) VALUES (?, ?, ?)")
            .bind(application.name)
            .bind(application.code_page)
            .bind(application.changed_at)
            .run();
    }
    void note_change(const std::string &application, int64_t now) override {
        Statement(db_, "UPDATE applications SET revision = revision + 1, changed_at = ? WHERE name = ?")
            .bind(now)
            .bind(application)
            .run();
    }
    void remove_application(const std::string &name) override {
        Statement(db_, "DELETE FROM applications WHERE name = ?").bind(name).run();
    }

    StoredOptions options(const std::string &application) override {
        Statement query(db_, "SELECT key, value FROM options WHERE application = ?");
        query.bind(application);
        StoredOptions found;
        while (query.step()) found[query.text(0)] = query.text(1);
        return found;
    }
    void set_option(const std::string &application, const std::string &key, const std::string &value) override {
        Statement(db_, "DELETE FROM options WHERE application = ? AND key = ?").bind(application).bind(key).run();
        Statement(db_, "INSERT INTO options (application, key, value) VALUES (?, ?, ?)")
            .bind(application)
            .bind(key)
            .bind(value)
            .run();
    }

    void remove_option(const std::string &application, const std::string &key) override {
        Statement(db_, "DELETE FROM options WHERE application = ? AND key = ?").bind(application).bind(key).run();
    }

    std::optional<StoredDraft> draft(const std::string &application) override {
        Statement query(db_,
                        "SELECT based_on_revision, changed_at, changed_by, content FROM drafts WHERE application = ?");
        query.bind(application);
        if (!query.step()) return std::nullopt;
        return StoredDraft{query.number(0), query.number(1), query.text(2), query.text(3)};
    }
    void put_draft(const std::string &application, const StoredDraft &draft) override {
        remove_draft(application);
        Statement(db_,
                  "INSERT INTO drafts (application, based_on_revision, changed_at, changed_by, content) "
                  "VALUES (?, ?, ?, ?, ?)")
            .bind(application)
            .bind(draft.based_on_revision)
            .bind(draft.changed_at)
            .bind(draft.changed_by)
            .bind(draft.content)
            .run();
    }
    void remove_draft(const std::string &application) override {
        Statement(db_, "DELETE FROM drafts WHERE application = ?").bind(application).run();
    }

    int64_t add_feed_version(const std::string &application, const FeedVersion &version) override {
        Statement newest(db_, "SELECT COALESCE(MAX(version), 0) + 1 FROM feed_versions WHERE application = ?");
        newest.bind(application);
        const int64_t number = newest.step() ? newest.number(0) : 1;
        Statement(db_,
                  "INSERT INTO feed_versions (application, version, published_at, published_by, content) "
                  "VALUES (?, ?, ?, ?, ?)")
            .bind(application)
            .bind(number)
            .bind(version.published_at)
            .bind(version.published_by)
            .bind(version.content)
            .run();
        return number;
    }
    std::vector<FeedVersion> feed_versions(const std::string &application, int64_t limit) override {
        Statement query(db_,
                        "SELECT version, published_at, published_by, content FROM feed_versions "
                        "WHERE application = ? ORDER BY version DESC LIMIT ?");
        query.bind(application).bind(limit);
        std::vector<FeedVersion> found;
        while (query.step()) found.push_back({query.number(0), query.number(1), query.text(2), query.text(3)});
        return found;
    }

    std::vector<StoredHint> hints(const std::string &application) override {
        Statement query(db_,
                        "SELECT id, line1, line2, url, start_date, end_date, ended_at FROM hints "
                        "WHERE application = ? ORDER BY feed_position");
        query.bind(application);
        std::vector<StoredHint> found;
        while (query.step()) {
            StoredHint hint;
            hint.id = query.text(0);
            hint.line1 = query.text(1);
            hint.line2 = query.text(2);
            hint.url = query.text(3);
            hint.start = query.text(4);
            hint.end = query.text(5);
            if (!query.null(6)) hint.ended_at = query.number(6);
            found.push_back(std::move(hint));
        }
        return found;
    }
    void add_hint(const std::string &application, const StoredHint &hint) override {
        bind_fields(Statement(db_,
                              "INSERT INTO hints (line1, line2, url, start_date, end_date, ended_at, application, id, "
                              "feed_position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(feed_position), 0) "
                              "+ 1 FROM hints WHERE application = ?))"),
                    hint)
            .bind(application)
            .bind(hint.id)
            .bind(application)
            .run();
    }
    void update_hint(const std::string &application, const StoredHint &hint) override {
        bind_fields(Statement(db_,
                              "UPDATE hints SET line1 = ?, line2 = ?, url = ?, start_date = ?, end_date = ?, "
                              "ended_at = ? WHERE application = ? AND id = ?"),
                    hint)
            .bind(application)
            .bind(hint.id)
            .run();
    }
    void remove_hint(const std::string &application, const std::string &id) override {
        Statement(db_, "DELETE FROM hints WHERE application = ? AND id = ?").bind(application).bind(id).run();
    }

    void add_events(const std::vector<Event> &events) override {
        Statement insert(db_, "INSERT INTO events (utc_time, application, hint_id, action) VALUES (?, ?, ?, ?)");
        for (const Event &event : events) {
            insert.bind(event.utc_time).bind(event.application).bind(event.hint_id).bind(event.action).run();
            insert.reset();
        }
    }
    std::vector<EventCount> event_counts(const std::string &application, int64_t since) override {
        Statement query(db_,
                        "SELECT strftime('%Y-%m-%d', utc_time, 'unixepoch') AS day, action, hint_id, COUNT(*) "
                        "FROM events WHERE application = ? AND utc_time >= ? "
                        "GROUP BY day, action, hint_id ORDER BY day, action, hint_id");
        query.bind(application).bind(since);
        std::vector<EventCount> found;
        while (query.step()) found.push_back({query.text(0), query.text(1), query.text(2), query.number(3)});
        return found;
    }

    std::vector<User> users() override {
        Statement query(db_, "SELECT name, password_hash, created_at FROM users ORDER BY name");
        std::vector<User> found;
        while (query.step()) found.push_back({query.text(0), query.text(1), query.number(2)});
        return found;
    }
    std::optional<User> user(const std::string &name) override {
        Statement query(db_, "SELECT name, password_hash, created_at FROM users WHERE name = ?");
        query.bind(name);
        if (!query.step()) return std::nullopt;
        return User{query.text(0), query.text(1), query.number(2)};
    }
    void add_user(const User &user) override {
        Statement(db_, "INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?)")
            .bind(user.name)
            .bind(user.password_hash)
            .bind(user.created_at)
            .run();
    }
    void set_password_hash(const std::string &name, const std::string &password_hash) override {
        Statement(db_, "UPDATE users SET password_hash = ? WHERE name = ?").bind(password_hash).bind(name).run();
    }
    void remove_user(const std::string &name) override {
        Statement(db_, "DELETE FROM users WHERE name = ?").bind(name).run();
    }

    void add_session(const ConsoleSession &session) override {
        Statement(db_,
                  "INSERT INTO console_sessions (token_hash, user_name, created_at, last_seen, csrf_token) "
                  "VALUES (?, ?, ?, ?, ?)")
            .bind(session.token_hash)
            .bind(session.user_name)
            .bind(session.created_at)
            .bind(session.last_seen)
            .bind(session.csrf_token)
            .run();
    }
    std::optional<ConsoleSession> session(const std::string &token_hash) override {
        Statement query(db_,
                        "SELECT token_hash, user_name, created_at, last_seen, csrf_token FROM console_sessions "
                        "WHERE token_hash = ?");
        query.bind(token_hash);
        if (!query.step()) return std::nullopt;
        return ConsoleSession{query.text(0), query.text(1), query.number(2), query.number(3), query.text(4)};
    }
    void touch_session(const std::string &token_hash, int64_t now) override {
        Statement(db_, "UPDATE console_sessions SET last_seen = ? WHERE token_hash = ?")
            .bind(now)
            .bind(token_hash)
            .run();
    }
    void remove_session(const std::string &token_hash) override {
        Statement(db_, "DELETE FROM console_sessions WHERE token_hash = ?").bind(token_hash).run();
    }
    int64_t remove_sessions_of(const std::string &user_name) override {
        return Statement(db_, "DELETE FROM console_sessions WHERE user_name = ?").bind(user_name).changed();
    }
    int64_t remove_sessions_idle_since(int64_t since) override {
        return Statement(db_, "DELETE FROM console_sessions WHERE last_seen < ?").bind(since).changed();
    }

    void add_audit_entry(const AuditEntry &entry) override {
        Statement(db_,
                  "INSERT INTO audit (seq, at, who, what, application, before, after) "
                  "VALUES ((SELECT COALESCE(MAX(seq), 0) + 1 FROM audit), ?, ?, ?, ?, ?, ?)")
            .bind(entry.at)
            .bind(entry.who)
            .bind(entry.what)
            .bind(entry.application)
            .bind(entry.before)
            .bind(entry.after)
            .run();
    }
    std::vector<AuditEntry> audit_entries(int64_t limit, const std::optional<std::string> &application) override {
        Statement query(db_, application ? "SELECT seq, at, who, what, application, before, after FROM audit "
                                           "WHERE application = ? ORDER BY seq DESC LIMIT ?"
                                         : "SELECT seq, at, who, what, application, before, after FROM audit "
                                           "ORDER BY seq DESC LIMIT ?");
        if (application) query.bind(*application);
        query.bind(limit);
        std::vector<AuditEntry> found;
        while (query.step()) {
            AuditEntry entry{query.number(0), query.number(1), query.text(2), query.text(3), std::nullopt,
                             query.text(5), query.text(6)};
            if (!query.null(4)) entry.application = query.text(4);
            found.push_back(std::move(entry));
        }
        return found;
    }

private:
    static Application application_of(const Statement &row) {
        return {row.text(0), row.text(1), row.number(2), row.number(3)};
    }

    sqlite3 *db_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite_database(const std::string &path) {
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        throw DatabaseError("cannot open " + path + ": " + reason);
    }
    auto database = std::make_unique<SqliteDatabase>(db);
    database->configure();
    database->migrate();
    return database;
}
