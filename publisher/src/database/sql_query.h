// A statement in use: its parameters bound in the order of their ?, its
// rows read, and reset once done so that it can run again. The statements
// of a connection are prepared the first time their SQL is asked for and
// kept, as SQLite advises: the SQL is parsed and planned once.
#ifndef VELMORA_PUBLISHER_SQL_QUERY_H
#define VELMORA_PUBLISHER_SQL_QUERY_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "database/sql_connection.h"

class Query {
public:
    explicit Query(SqlStatement &kept) : statement_(kept) {}
    explicit Query(std::unique_ptr<SqlStatement> once) : once_(std::move(once)), statement_(*once_) {}
    ~Query() { statement_.reset(); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(const std::string &text);
    Query &bind(int64_t number);
    Query &bind(const std::optional<std::string> &text);  // NULL when none
    Query &bind(const std::optional<int64_t> &number);

    // True while a row is at hand.
    bool step() { return statement_.step(); }
    std::string text(int column) const { return statement_.column_text(column); }
    int64_t number(int column) const { return statement_.column_int64(column); }
    bool null(int column) const { return statement_.column_null(column); }

    // To its end, rows unread.
    void run();
    // The rows it changed.
    int64_t changed();

private:
    std::unique_ptr<SqlStatement> once_;
    SqlStatement &statement_;
    int bound_ = 0;
};

// One Query at a time on each statement: no statement runs inside another
// run of its own.
class StatementCache {
public:
    explicit StatementCache(SqlConnection &connection) : connection_(connection) {}

    Query kept(const std::string &sql);
    // For SQL that runs rarely and varies, such as the last rows of a batch.
    Query once(const std::string &sql) { return Query(connection_.prepare(sql, false)); }

private:
    SqlConnection &connection_;
    std::unordered_map<std::string, std::unique_ptr<SqlStatement>> statements_;
};

#endif  // VELMORA_PUBLISHER_SQL_QUERY_H
