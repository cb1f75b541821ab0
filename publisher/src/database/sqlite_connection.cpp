#include "database/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "database/database.h"
#include "database/database_url.h"

namespace {

// How long a connection waits for another's write lock, in this process or
// another, before it gives up.
constexpr std::chrono::milliseconds kBusyWait{5000};

// Busy past the wait: another writer holds the file, and may let it go.
[[noreturn]] void fail(sqlite3 *db) {
    const int code = sqlite3_errcode(db);
    const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw DatabaseUnavailable(message);
    throw DatabaseError(message);
}

class SqliteStatement final : public SqlStatement {
public:
    SqliteStatement(sqlite3 *db, const std::string &sql, bool kept) : db_(db) {
        // A kept statement lives as long as the connection: SQLite's advice
        // is to say so, so that it is not taken from the lookaside memory.
        const unsigned flags = kept ? SQLITE_PREPARE_PERSISTENT : 0;
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &statement_, nullptr) != SQLITE_OK)
            fail(db);
    }
    ~SqliteStatement() override { sqlite3_finalize(statement_); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind_text(int position, const std::string &text) override {
        check(sqlite3_bind_text(statement_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    void bind_int64(int position, int64_t number) override { check(sqlite3_bind_int64(statement_, position, number)); }
    void bind_null(int position) override { check(sqlite3_bind_null(statement_, position)); }

    bool step() override {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail(db_);
        return false;
    }
    std::string column_text(int column) const override {
        const auto *bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char *>(bytes),
                                   static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    int64_t column_int64(int column) const override { return sqlite3_column_int64(statement_, column); }
    bool column_null(int column) const override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    int64_t changes() const override { return sqlite3_changes64(db_); }

    // Also ends its read: a statement left part-way holds its snapshot of
    // the file, and the WAL could not be checkpointed past it.
    void reset() override {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    void check(int result) {
        if (result != SQLITE_OK) fail(db_);
    }

    sqlite3 *db_;
    sqlite3_stmt *statement_ = nullptr;
};

class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3 *db) : db_(db) {}
    // Every statement is finalized by then: each belongs to a Database
    // that goes before its connection.
    ~SqliteConnection() override { sqlite3_close(db_); }
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    void configure() {
        sqlite3_busy_timeout(db_, static_cast<int>(kBusyWait.count()));
        // Readers go on while one change is written; NORMAL is durable
        // enough under WAL and far fewer syncs.
        switch_to_wal();
        execute("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    }

    // Each statement in turn.
    void execute(const char *script) override {
        const char *rest = script;
        while (*rest) {
            sqlite3_stmt *statement = nullptr;
            const char *tail = nullptr;
            if (sqlite3_prepare_v2(db_, rest, -1, &statement, &tail) != SQLITE_OK) fail(db_);
            if (statement) {
                const int result = sqlite3_step(statement);
                sqlite3_finalize(statement);
                if (result != SQLITE_DONE && result != SQLITE_ROW) fail(db_);
            }
            rest = tail;
        }
    }

    std::unique_ptr<SqlStatement> prepare(const std::string &sql, bool kept) override {
        return std::make_unique<SqliteStatement>(db_, sql, kept);
    }

    const SqlDialect &dialect() const override { return kSqliteDialect; }

    bool lost() override { return false; }  // a file in this process

private:
    // The switch takes the file's lock without asking the busy handler, so
    // that another first run on a fresh file would fail it at once: it is
    // tried again for as long as the busy handler would wait.
    void switch_to_wal() {
        const auto give_up = std::chrono::steady_clock::now() + kBusyWait;
        for (std::chrono::milliseconds pause{1};; pause = std::min(pause * 2, std::chrono::milliseconds{50})) {
            try {
                execute("PRAGMA journal_mode=WAL");
                return;
            } catch (const DatabaseUnavailable &) {
                if (std::chrono::steady_clock::now() >= give_up) throw;
            }
            std::this_thread::sleep_for(pause);
        }
    }

    sqlite3 *db_;
};

}  // namespace

std::unique_ptr<SqlConnection> open_sqlite_connection(const std::string &path) {
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        throw DatabaseError(masked("cannot open " + path + ": " + reason, path));
    }
    auto connection = std::make_unique<SqliteConnection>(db);
    connection->configure();
    return connection;
}
