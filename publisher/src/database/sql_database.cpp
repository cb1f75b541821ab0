#include "database/sql_database.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>
#include <tuple>
#include <utility>

#include "database/backoff.h"
#include "database/schema_migrations.h"
#include "database/sql_query.h"

namespace {

using Clock = std::chrono::steady_clock;

// A program's first connection tries this often while the database is
// away, the waits between them the backoff's: about six seconds in all.
constexpr int kOpeningTries = 7;

// INSERT of rows events at once, every value bound; a report stored
// already is passed over. It answers what the daily counts need of each
// row it inserted, and only of those. Both databases write it alike.
std::string events_insert(size_t rows) {
    std::string sql = "INSERT INTO events (utc_time, application, hint_id, action, report_id) VALUES ";
    for (size_t row = 0; row < rows; row++) sql += row ? ", (?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?)";
    return sql + " ON CONFLICT (report_id) DO NOTHING RETURNING application, " + kEventDayOfUtcTime +
           " AS day, action, hint_id";
}

const char kAddedToTheirDays[] =
    " ON CONFLICT (application, day, action, hint_id) DO UPDATE SET events = event_days.events + excluded.events";

// Adds rows counts at once to those of their days.
std::string event_days_upsert(size_t rows) {
    std::string sql = "INSERT INTO event_days (application, day, action, hint_id, events) VALUES ";
    for (size_t row = 0; row < rows; row++) sql += row ? ", (?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?)";
    return sql + kAddedToTheirDays;
}

// events_insert(rows), whose inserted rows the same statement adds to the
// counts of their days.
std::string counted_events_insert(size_t rows) {
    return "WITH inserted AS (" + events_insert(rows) +
           ") INSERT INTO event_days (application, day, action, hint_id, events) "
           "SELECT application, day, action, hint_id, COUNT(*) FROM inserted "
           "GROUP BY application, day, action, hint_id" +
           kAddedToTheirDays;
}

// The events a batch inserted, by application, day, action and id.
using DayKey = std::tuple<std::string, int64_t, std::string, std::string>;
using InsertedCounts = std::map<DayKey, int64_t>;

// A hint's fields that a change writes, in the order both statements name them.
Query &bind_fields(Query &query, const StoredHint &hint) {
    return query.bind(hint.line1).bind(hint.line2).bind(hint.url).bind(hint.start).bind(hint.end).bind(
        int64_t{hint.ended});
}

Application application_of(const Query &row) { return {row.text(0), row.text(1), row.number(2), row.number(3)}; }

// Its connection is opened again, outside a transaction, once it is lost:
// what failed with the old one fails, the next use gets a new one. While
// the database is away, a new connection or a change is tried again only
// after the backoff's wait, and fails at once before it.
class SqlDatabase final : public Database {
public:
    SqlDatabase(SqlConnector connect, DatabaseAvailability *availability)
        : connect_(std::move(connect)), availability_(availability) {}

    // The first connection; a program that watches the database's
    // availability waits for it a while when it is away.
    void open() {
        for (int tried = 1;; tried++) {
            try {
                connection_ = connect_();
                break;
            } catch (const DatabaseUnavailable &failure) {
                if (!availability_ || tried == kOpeningTries) throw;
                became_unavailable(failure.what());
            }
            std::this_thread::sleep_until(retry_at_);
        }
        dialect_ = &connection_->dialect();
        statements_ = std::make_unique<StatementCache>(*connection_);
        became_available();
    }

    void migrate() {
        {
            // Two first runs at once would both create the table otherwise.
            Transaction transaction(*this);
            connection().execute(kSchemaVersionTable);
            transaction.commit();
        }
        const int newest = kMigrations[kMigrationCount - 1].version;
        if (schema_version() > newest)
            throw DatabaseError("the database's schema version " + std::to_string(schema_version()) +
                                " is newer than this program's " + std::to_string(newest));
        for (size_t i = 0; i < kMigrationCount; i++) {
            Transaction transaction(*this);
            if (schema_version() >= kMigrations[i].version) continue;
            query("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)")
                .bind(int64_t{kMigrations[i].version})
                .bind(static_cast<int64_t>(time(nullptr)))
                .run();
            connection().execute(kMigrations[i].sql);
            transaction.commit();
        }
    }

    void begin() override {
        if (Clock::now() < retry_at_) throw DatabaseUnavailable(unavailable_reason_);
        SqlConnection &link = connection();
        try {
            link.execute(dialect_->begin_writing);
        } catch (const DatabaseUnavailable &failure) {
            // PostgreSQL's lock is taken inside the transaction begun.
            end_transaction();
            became_unavailable(failure.what());
            throw;
        } catch (const DatabaseError &) {
            end_transaction();
            throw;
        }
        in_transaction_ = true;
    }
    void commit() override {
        try {
            connection_->execute("COMMIT");
        } catch (const DatabaseUnavailable &failure) {
            became_unavailable(failure.what());
            throw;
        }
        in_transaction_ = false;
        became_available();
    }
    // Also after a failure that has already ended the transaction.
    void rollback() override {
        in_transaction_ = false;
        end_transaction();
    }

    void make_commits_durable() override {
        connection().execute(dialect_->durable_commits);
        durable_ = true;
    }

    int schema_version() override {
        Query found = query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        return found.step() ? static_cast<int>(found.number(0)) : 0;
    }

    std::vector<Application> applications() override {
        Query found = query("SELECT name, codepage, revision, changed_at FROM applications ORDER BY name COLLATE " +
                            std::string(dialect_->byte_order));
        std::vector<Application> applications;
        while (found.step()) applications.push_back(application_of(found));
        return applications;
    }
    std::optional<Application> application(const std::string &name) override {
        Query found = query("SELECT name, codepage, revision, changed_at FROM applications WHERE name = ?");
        found.bind(name);
        if (!found.step()) return std::nullopt;
        return application_of(found);
    }
    void add_application(const Application &application) override {
        query("INSERT INTO applications (name, codepage, changed_at) VALUES (?, ?, ?)")
            .bind(application.name)
            .bind(application.code_page)
            .bind(application.changed_at)
            .run();
    }
    void note_change(const std::string &application, int64_t now) override {
        query("UPDATE applications SET revision = revision + 1, changed_at = ? WHERE name = ?")
            .bind(now)
            .bind(application)
            .run();
    }
    void remove_application(const std::string &name) override {
        query("DELETE FROM applications WHERE name = ?").bind(name).run();
    }

    StoredOptions options(const std::string &application) override {
        Query found = query("SELECT key, value FROM options WHERE application = ?");
        found.bind(application);
        StoredOptions options;
        while (found.step()) options[found.text(0)] = found.text(1);
        return options;
    }
    void set_option(const std::string &application, const std::string &key, const std::string &value) override {
        remove_option(application, key);
        query("INSERT INTO options (application, key, value) VALUES (?, ?, ?)")
            .bind(application)
            .bind(key)
            .bind(value)
            .run();
    }
    void remove_option(const std::string &application, const std::string &key) override {
        query("DELETE FROM options WHERE application = ? AND key = ?").bind(application).bind(key).run();
    }

    std::optional<StoredDraft> draft(const std::string &application) override {
        Query found =
            query("SELECT based_on_revision, changed_at, changed_by, content FROM drafts WHERE application = ?");
        found.bind(application);
        if (!found.step()) return std::nullopt;
        return StoredDraft{found.number(0), found.number(1), found.text(2), found.text(3)};
    }
    void put_draft(const std::string &application, const StoredDraft &draft) override {
        remove_draft(application);
        query(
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
        query("DELETE FROM drafts WHERE application = ?").bind(application).run();
    }

    int64_t add_feed_version(const std::string &application, const FeedVersion &version) override {
        int64_t number = 1;
        {
            Query newest = query("SELECT COALESCE(MAX(version), 0) + 1 FROM feed_versions WHERE application = ?");
            newest.bind(application);
            if (newest.step()) number = newest.number(0);
        }
        query(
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
        Query found = query(
            "SELECT version, published_at, published_by, content FROM feed_versions "
            "WHERE application = ? ORDER BY version DESC LIMIT ?");
        found.bind(application).bind(limit);
        std::vector<FeedVersion> versions;
        while (found.step()) versions.push_back({found.number(0), found.number(1), found.text(2), found.text(3)});
        return versions;
    }

    std::vector<StoredHint> hints(const std::string &application) override {
        Query found = query(
            "SELECT id, line1, line2, url, start_date, end_date, ended FROM hints "
            "WHERE application = ? ORDER BY feed_position");
        found.bind(application);
        std::vector<StoredHint> hints;
        while (found.step()) {
            StoredHint hint;
            hint.id = found.text(0);
            hint.line1 = found.text(1);
            hint.line2 = found.text(2);
            hint.url = found.text(3);
            hint.start = found.text(4);
            hint.end = found.text(5);
            hint.ended = found.number(6) != 0;
            hints.push_back(std::move(hint));
        }
        return hints;
    }
    void add_hint(const std::string &application, const StoredHint &hint) override {
        Query insert = query(
            "INSERT INTO hints (line1, line2, url, start_date, end_date, ended, application, id, feed_position) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(feed_position), 0) + 1 FROM hints "
            "WHERE application = ?))");
        bind_fields(insert, hint).bind(application).bind(hint.id).bind(application).run();
    }
    void update_hint(const std::string &application, const StoredHint &hint) override {
        Query update = query(
            "UPDATE hints SET line1 = ?, line2 = ?, url = ?, start_date = ?, end_date = ?, ended = ? "
            "WHERE application = ? AND id = ?");
        bind_fields(update, hint).bind(application).bind(hint.id).run();
    }
    void remove_hint(const std::string &application, const std::string &id) override {
        query("DELETE FROM hints WHERE application = ? AND id = ?").bind(application).bind(id).run();
    }

    void add_events(const std::vector<Event> &events) override {
        if (events.empty()) return;
        // The counts and their events are committed together or not at all.
        if (in_transaction_) return add_counted_events(events);
        Transaction transaction(*this);
        add_counted_events(events);
        transaction.commit();
    }
    std::vector<EventCount> event_counts(const std::string &application, int64_t since) override {
        const std::string byte_order = std::string(" COLLATE ") + dialect_->byte_order;
        // The day's text from its first second, as the dialect writes an
        // event's day.
        Query found = query(std::string("SELECT ") + dialect_->day_of_utc_time +
                            ", action, hint_id, events FROM (SELECT day * 86400 AS utc_time, action, hint_id, events "
                            "FROM event_days WHERE application = ? AND day >= ?) d ORDER BY utc_time, action" +
                            byte_order + ", hint_id" + byte_order);
        found.bind(application).bind(since / 86400 - (since % 86400 < 0));
        std::vector<EventCount> counts;
        while (found.step()) counts.push_back({found.text(0), found.text(1), found.text(2), found.number(3)});
        return counts;
    }

    std::vector<User> users() override {
        Query found = query("SELECT name, password_hash, created_at FROM users ORDER BY name COLLATE " +
                            std::string(dialect_->byte_order));
        std::vector<User> users;
        while (found.step()) users.push_back({found.text(0), found.text(1), found.number(2)});
        return users;
    }
    std::optional<User> user(const std::string &name) override {
        Query found = query("SELECT name, password_hash, created_at FROM users WHERE name = ?");
        found.bind(name);
        if (!found.step()) return std::nullopt;
        return User{found.text(0), found.text(1), found.number(2)};
    }
    void add_user(const User &user) override {
        query("INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?)")
            .bind(user.name)
            .bind(user.password_hash)
            .bind(user.created_at)
            .run();
    }
    void set_password_hash(const std::string &name, const std::string &password_hash) override {
        query("UPDATE users SET password_hash = ? WHERE name = ?").bind(password_hash).bind(name).run();
    }
    void remove_user(const std::string &name) override { query("DELETE FROM users WHERE name = ?").bind(name).run(); }

    void add_session(const ConsoleSession &session) override {
        query(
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
        Query found = query(
            "SELECT token_hash, user_name, created_at, last_seen, csrf_token FROM console_sessions "
            "WHERE token_hash = ?");
        found.bind(token_hash);
        if (!found.step()) return std::nullopt;
        return ConsoleSession{found.text(0), found.text(1), found.number(2), found.number(3), found.text(4)};
    }
    void touch_session(const std::string &token_hash, int64_t now) override {
        query("UPDATE console_sessions SET last_seen = ? WHERE token_hash = ?").bind(now).bind(token_hash).run();
    }
    void remove_session(const std::string &token_hash) override {
        query("DELETE FROM console_sessions WHERE token_hash = ?").bind(token_hash).run();
    }
    int64_t remove_sessions_of(const std::string &user_name) override {
        return query("DELETE FROM console_sessions WHERE user_name = ?").bind(user_name).changed();
    }
    int64_t remove_sessions_idle_since(int64_t since) override {
        return query("DELETE FROM console_sessions WHERE last_seen < ?").bind(since).changed();
    }

    std::optional<SignInFailures> sign_in_failures(const std::string &subject) override {
        Query found =
            query("SELECT subject, failures, last_failure, refusal_noted FROM sign_in_failures WHERE subject = ?");
        found.bind(subject);
        if (!found.step()) return std::nullopt;
        return SignInFailures{found.text(0), found.number(1), found.number(2), found.number(3) != 0};
    }
    void put_sign_in_failures(const SignInFailures &failures) override {
        remove_sign_in_failures(failures.subject);
        query("INSERT INTO sign_in_failures (subject, failures, last_failure, refusal_noted) VALUES (?, ?, ?, ?)")
            .bind(failures.subject)
            .bind(failures.failures)
            .bind(failures.last_failure)
            .bind(int64_t{failures.refusal_noted})
            .run();
    }
    void remove_sign_in_failures(const std::string &subject) override {
        query("DELETE FROM sign_in_failures WHERE subject = ?").bind(subject).run();
    }
    int64_t remove_sign_in_failures_before(int64_t since) override {
        return query("DELETE FROM sign_in_failures WHERE last_failure < ?").bind(since).changed();
    }

    void add_device(const ConsoleDevice &device) override {
        query("INSERT INTO console_devices (token_hash, user_name, created_at) VALUES (?, ?, ?)")
            .bind(device.token_hash)
            .bind(device.user_name)
            .bind(device.created_at)
            .run();
    }
    std::optional<ConsoleDevice> device(const std::string &token_hash) override {
        Query found = query("SELECT token_hash, user_name, created_at FROM console_devices WHERE token_hash = ?");
        found.bind(token_hash);
        if (!found.step()) return std::nullopt;
        return ConsoleDevice{found.text(0), found.text(1), found.number(2)};
    }
    int64_t remove_devices_made_before(int64_t since) override {
        return query("DELETE FROM console_devices WHERE created_at < ?").bind(since).changed();
    }

    void add_audit_entry(const AuditEntry &entry) override {
        query(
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
    std::vector<AuditEntry> audit_entries(int64_t limit, const std::optional<std::string> &application,
                                          int64_t skip) override {
        Query found = query(application ? "SELECT seq, at, who, what, application, before, after FROM audit "
                                          "WHERE application = ? ORDER BY seq DESC LIMIT ? OFFSET ?"
                                        : "SELECT seq, at, who, what, application, before, after FROM audit "
                                          "ORDER BY seq DESC LIMIT ? OFFSET ?");
        if (application) found.bind(*application);
        found.bind(limit).bind(skip);
        std::vector<AuditEntry> entries;
        while (found.step()) {
            AuditEntry entry{found.number(0), found.number(1), found.text(2), found.text(3),
                             std::nullopt,    found.text(5),   found.text(6)};
            if (!found.null(4)) entry.application = found.text(4);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    Query query(const std::string &sql) { return statements().kept(sql); }

    // Rows of the next statement, remaining to go: as many as the dialect
    // takes at once, else the most of a power of two, so that a few kept
    // statements, each planned once, serve a batch of any length.
    size_t rows_at_once(size_t remaining) const {
        if (remaining >= dialect_->event_rows_per_insert) return dialect_->event_rows_per_insert;
        size_t rows = 1;
        while (rows * 2 <= remaining) rows *= 2;
        return rows;
    }
    // The statement of rows rows, its text made once.
    Query rows_statement(std::map<size_t, std::string> &texts, size_t rows, std::string (*of_rows)(size_t)) {
        std::string &text = texts[rows];
        if (text.empty()) text = of_rows(rows);
        return query(text);
    }

    void add_counted_events(const std::vector<Event> &events) {
        std::string (*const insert_of_rows)(size_t) =
            dialect_->insert_in_with ? counted_events_insert : events_insert;
        InsertedCounts inserted;
        for (size_t first = 0, rows = 0; first < events.size(); first += rows) {
            rows = rows_at_once(events.size() - first);
            Query insert = rows_statement(events_inserts_, rows, insert_of_rows);
            for (size_t row = first; row < first + rows; row++)
                insert.bind(events[row].utc_time)
                    .bind(events[row].application)
                    .bind(events[row].hint_id)
                    .bind(events[row].action)
                    .bind(events[row].report_id.empty() ? std::nullopt
                                                        : std::optional<std::string>(events[row].report_id));
            // Rows come back only from an insert that leaves the counting here.
            while (insert.step()) inserted[{insert.text(0), insert.number(1), insert.text(2), insert.text(3)}]++;
        }
        for (auto next = inserted.begin(); next != inserted.end();) {
            const size_t rows = rows_at_once(std::distance(next, inserted.end()));
            Query upsert = rows_statement(event_days_upserts_, rows, event_days_upsert);
            for (size_t row = 0; row < rows; row++, ++next) {
                const auto &[application, day, action, hint_id] = next->first;
                upsert.bind(application).bind(day).bind(action).bind(hint_id).bind(next->second);
            }
            upsert.run();
        }
    }

    // A statement fails by throwing out of the method that runs it, so
    // that no Query of the connection is left when it is replaced here.
    StatementCache &statements() {
        if (!in_transaction_) {
            if (connection_ && connection_->lost()) drop_connection();
            if (!connection_) reconnect();
        }
        return *statements_;
    }
    SqlConnection &connection() {
        statements();
        return *connection_;
    }

    void reconnect() {
        if (Clock::now() < retry_at_) throw DatabaseUnavailable(unavailable_reason_);
        try {
            connection_ = connect_();
            statements_ = std::make_unique<StatementCache>(*connection_);
            if (durable_) connection_->execute(dialect_->durable_commits);
        } catch (const DatabaseError &failure) {
            // Whatever the reason, this server was reached before: it is
            // tried again later.
            drop_connection();
            became_unavailable(failure.what());
            throw DatabaseUnavailable(failure.what());
        }
        if (availability_) availability_->reconnected();
        became_available();
    }
    void drop_connection() {
        statements_.reset();
        connection_.reset();
    }
    void end_transaction() {
        if (!connection_) return;
        try {
            connection_->execute("ROLLBACK");
        } catch (const DatabaseError &) {
        }
    }

    void became_unavailable(const std::string &reason) {
        retry_at_ = Clock::now() + backoff_.next();
        unavailable_reason_ = reason;
        if (availability_) availability_->lost(reason);
    }
    void became_available() {
        backoff_.reset();
        retry_at_ = {};
        if (availability_) availability_->reached();
    }

    SqlConnector connect_;
    DatabaseAvailability *availability_;
    std::unique_ptr<SqlConnection> connection_;
    const SqlDialect *dialect_ = nullptr;  // the same for every connection of connect_
    // After the connection: its statements go before it closes.
    std::unique_ptr<StatementCache> statements_;
    // By their rows: the inserts count the events too when the dialect can.
    std::map<size_t, std::string> events_inserts_, event_days_upserts_;
    bool in_transaction_ = false;
    bool durable_ = false;
    Backoff backoff_;
    Clock::time_point retry_at_;  // no try before it
    std::string unavailable_reason_;
};

}  // namespace

std::unique_ptr<Database> open_sql_database(SqlConnector connect, DatabaseAvailability *availability) {
    auto database = std::make_unique<SqlDatabase>(std::move(connect), availability);
    database->open();
    database->migrate();
    return database;
}
