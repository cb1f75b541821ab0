// What the statements need of a database: one connection that prepares
// SQL written with ? for each parameter, binds values by position, steps
// through the rows and reads their columns. SQLite and PostgreSQL each
// implement it; the statements themselves are written once, over it.
#ifndef VELMORA_PUBLISHER_SQL_CONNECTION_H
#define VELMORA_PUBLISHER_SQL_CONNECTION_H

#include <cstdint>
#include <memory>
#include <string>

#include "database/sql_dialect.h"

// One prepared statement. Its failures throw DatabaseError.
class SqlStatement {
public:
    virtual ~SqlStatement() = default;

    // position counts the ? from 1.
    virtual void bind_text(int position, const std::string &text) = 0;
    virtual void bind_int64(int position, int64_t number) = 0;
    virtual void bind_null(int position) = 0;

    // Runs it on the first call; true while a row is at hand.
    virtual bool step() = 0;
    // Of the row at hand; column counts from 0.
    virtual std::string column_text(int column) const = 0;
    virtual int64_t column_int64(int column) const = 0;
    virtual bool column_null(int column) const = 0;
    // The rows the finished run inserted, updated or deleted.
    virtual int64_t changes() const = 0;

    // Ready to run again with none of its parameters bound.
    virtual void reset() = 0;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // A script of constant SQL, statements separated by semicolons, and no
    // parameters: values only ever go through a statement's bind.
    virtual void execute(const char *script) = 0;

    // The SQL is constant but for placeholders. A kept statement is
    // prepared for the connection's whole life, to be run many times; any
    // other is run once.
    virtual std::unique_ptr<SqlStatement> prepare(const std::string &sql, bool kept) = 0;

    virtual const SqlDialect &dialect() const = 0;

    // Whether the connection is gone, its server having closed it since it
    // was last used: seen without waiting, so that it is opened again
    // before a change begins rather than failing the change.
    virtual bool lost() = 0;
};

#endif  // VELMORA_PUBLISHER_SQL_CONNECTION_H
