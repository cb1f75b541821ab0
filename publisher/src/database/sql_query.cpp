#include "database/sql_query.h"

Query &Query::bind(const std::string &text) {
    statement_.bind_text(++bound_, text);
    return *this;
}

Query &Query::bind(int64_t number) {
    statement_.bind_int64(++bound_, number);
    return *this;
}

Query &Query::bind(const std::optional<std::string> &text) {
    if (text) return bind(*text);
    statement_.bind_null(++bound_);
    return *this;
}

Query &Query::bind(const std::optional<int64_t> &number) {
    if (number) return bind(*number);
    statement_.bind_null(++bound_);
    return *this;
}

void Query::run() {
    while (statement_.step()) {
    }
}

int64_t Query::changed() {
    run();
    return statement_.changes();
}

Query StatementCache::kept(const std::string &sql) {
    std::unique_ptr<SqlStatement> &statement = statements_[sql];
    // Only a statement that prepared is kept: a failed one is tried again.
    if (!statement) {
        std::unique_ptr<SqlStatement> prepared = connection_.prepare(sql, true);
        statement = std::move(prepared);
    }
    return Query(*statement);
}
