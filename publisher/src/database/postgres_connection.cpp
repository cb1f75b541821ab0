#include "database/postgres_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/database_url.h"
#include "database/sql_placeholders.h"

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq's last message on one line: its lines (a hint after a tab) joined
// by a space, so that a log keeps one message a line.
std::string error_text(PGconn *connection) {
    std::string message;
    bool blank = false;
    for (const char *c = PQerrorMessage(connection); *c; c++) {
        if (*c == '\n' || *c == '\t' || *c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !message.empty()) message += ' ';
        blank = false;
        message += *c;
    }
    return message;
}

// What the server says besides results, such as the notice of a session
// ended by a restart, is not the program's output.
void ignore_notice(void *, const char *) {}

// The password libpq holds (the URL's, PGPASSWORD's or the password
// file's) never shows, should its words ever echo it.
std::string message_of(PGconn *connection) {
    const char *password = PQpass(connection);
    return masked("PostgreSQL: " + error_text(connection), "", {password ? password : ""});
}

// A failure that may pass: the connection is gone, the server is shutting
// down or starting, or a lock was not had within lock_timeout.
bool unavailable(PGconn *connection, const PGresult *result) {
    if (PQstatus(connection) == CONNECTION_BAD) return true;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return false;
    if (strncmp(state, "08", 2) == 0) return true;  // connection exceptions
    for (const char *passing : {"57P01", "57P02", "57P03", "55P03"})
        if (strcmp(state, passing) == 0) return true;
    return false;
}

Result checked(PGconn *connection, PGresult *result) {
    Result owned(result, &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return owned;
    if (unavailable(connection, result)) throw DatabaseUnavailable(message_of(connection));
    throw DatabaseError(message_of(connection));
}

// Parameters go apart from the SQL, all as text; a missing one is NULL.
class PostgresStatement final : public SqlStatement {
public:
    // Named: prepared on the server, once. Unnamed: sent with its values.
    PostgresStatement(PGconn *connection, std::string name, std::string sql)
        : connection_(connection), name_(std::move(name)), sql_(std::move(sql)) {}

    void bind_text(int position, const std::string &text) override { value(position) = text; }
    void bind_int64(int position, int64_t number) override { value(position) = std::to_string(number); }
    void bind_null(int position) override { value(position) = std::nullopt; }

    bool step() override {
        if (!result_) {
            run();
            row_ = 0;
        } else {
            row_++;
        }
        return row_ < PQntuples(result_.get());
    }
    std::string column_text(int column) const override {
        return std::string(PQgetvalue(result_.get(), row_, column),
                           static_cast<size_t>(PQgetlength(result_.get(), row_, column)));
    }
    int64_t column_int64(int column) const override {
        return std::strtoll(PQgetvalue(result_.get(), row_, column), nullptr, 10);
    }
    bool column_null(int column) const override { return PQgetisnull(result_.get(), row_, column); }
    int64_t changes() const override { return std::strtoll(PQcmdTuples(result_.get()), nullptr, 10); }

    void reset() override {
        result_.reset();
        values_.clear();
        row_ = 0;
    }

private:
    std::optional<std::string> &value(int position) {
        if (values_.size() < static_cast<size_t>(position)) values_.resize(static_cast<size_t>(position));
        return values_[static_cast<size_t>(position) - 1];
    }

    void run() {
        std::vector<const char *> pointers;
        for (const std::optional<std::string> &value : values_) pointers.push_back(value ? value->c_str() : nullptr);
        const int count = static_cast<int>(pointers.size());
        result_ =
            checked(connection_,
                    name_.empty()
                        ? PQexecParams(connection_, sql_.c_str(), count, nullptr, pointers.data(), nullptr, nullptr, 0)
                        : PQexecPrepared(connection_, name_.c_str(), count, pointers.data(), nullptr, nullptr, 0));
    }

    PGconn *connection_;
    std::string name_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    Result result_{nullptr, &PQclear};
    int row_ = 0;
};

class PostgresConnection final : public SqlConnection {
public:
    explicit PostgresConnection(PGconn *connection) : connection_(connection) {}
    ~PostgresConnection() override { PQfinish(connection_); }
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    void configure() {
        // Texts are UTF-8 whatever the server keeps; a writer waits for
        // another as long as SQLite's busy timeout lets it. A publisher that
        // stops in a transaction (its machine gone, the process frozen)
        // holds the writer's lock of every publisher on the database: the
        // server ends its session after a while that none of ours idles.
        PQsetNoticeProcessor(connection_, ignore_notice, nullptr);
        if (PQsetClientEncoding(connection_, "UTF8") != 0) throw DatabaseError(message_of(connection_));
        execute("SET lock_timeout = '5s'; SET idle_in_transaction_session_timeout = '15s'; "
                "SET client_min_messages = warning");
    }

    void execute(const char *script) override { checked(connection_, PQexec(connection_, script)); }

    // The server keeps a named statement for the session; the types of its
    // parameters are inferred there.
    std::unique_ptr<SqlStatement> prepare(const std::string &sql, bool kept) override {
        const std::string numbered = numbered_placeholders(sql);
        if (!kept) return std::make_unique<PostgresStatement>(connection_, "", numbered);
        std::string name = "s" + std::to_string(++prepared_);
        checked(connection_, PQprepare(connection_, name.c_str(), numbered.c_str(), 0, nullptr));
        return std::make_unique<PostgresStatement>(connection_, std::move(name), "");
    }

    const SqlDialect &dialect() const override { return kPostgresDialect; }

    // A server that has closed the connection (a restart, an administrator)
    // has left its socket readable: reading it to its end, past the notice
    // it sent first, turns the connection bad.
    bool lost() override {
        for (int read = 0; read < 4 && PQstatus(connection_) != CONNECTION_BAD; read++) {
            pollfd socket = {PQsocket(connection_), POLLIN, 0};
            if (poll(&socket, 1, 0) <= 0 || !PQconsumeInput(connection_)) break;
        }
        return PQstatus(connection_) == CONNECTION_BAD;
    }

private:
    PGconn *connection_;
    int prepared_ = 0;
};

// The password libpq reads in url, empty when none; false when it cannot
// read url at all.
bool libpq_password(const std::string &url, std::string &password) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(url.c_str(), &error);
    PQfreemem(error);
    if (!options) return false;
    for (PQconninfoOption *option = options; option->keyword; option++)
        if (std::string(option->keyword) == "password" && option->val) password = option->val;
    PQconninfoFree(options);
    return true;
}

// A URL whose password libpq would read otherwise than the messages hide
// it (a raw '@' or '/' in it) is not tried: libpq's words about it could
// show a piece of the password.
void refuse_a_password_read_otherwise(const std::string &url) {
    const std::vector<std::string> hidden = location_passwords(url);
    std::string password;
    const bool read = libpq_password(url, password);
    if (hidden.empty() && password.empty()) return;
    if (read && std::find(hidden.begin(), hidden.end(), password) != hidden.end()) return;
    throw DatabaseError(masked("cannot open " + url +
                                   ": libpq would read its password otherwise than written: write each @, / and & "
                                   "in the password, and any @ after it, as %40, %2F and %26, or leave the "
                                   "password to PGPASSWORD or a password file",
                               url));
}

}  // namespace

std::unique_ptr<SqlConnection> open_postgres_connection(const std::string &url) {
    refuse_a_password_read_otherwise(url);
    PGconn *connection = nullptr;
    for (int tried = 1; !connection; tried++) {
        connection = PQconnectdb(url.c_str());
        if (!connection) throw DatabaseError(masked("cannot open " + url + ": out of memory", url));
        if (PQstatus(connection) == CONNECTION_OK) break;
        const char *password = PQpass(connection);
        const std::string reason =
            masked("cannot open " + url + ": " + error_text(connection), url, {password ? password : ""});
        PQfinish(connection);
        connection = nullptr;
        const PGPing ping = PQping(url.c_str());
        if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT) throw DatabaseUnavailable(reason);
        // A server that accepts connections has refused this one (its
        // password, its database): trying again would not help. Unless it
        // finished starting between the try and the ping: a second try
        // tells the two apart.
        if (ping != PQPING_OK || tried == 2) throw DatabaseError(reason);
    }
    auto postgres = std::make_unique<PostgresConnection>(connection);
    postgres->configure();
    return postgres;
}
