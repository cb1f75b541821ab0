// The statements' ? as PostgreSQL numbers them, and never one inside a
// quoted text or name.
#include <gtest/gtest.h>

#include "database/sql_placeholders.h"

namespace {

TEST(SqlPlaceholders, AreNumberedOutsideQuotesOnly) {
    const struct {
        const char *sql;
        const char *numbered;
    } cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"DELETE FROM t WHERE a = ? AND b = ?", "DELETE FROM t WHERE a = $1 AND b = $2"},
        {"VALUES (?, ?), (?, ?)", "VALUES ($1, $2), ($3, $4)"},
        {"SELECT '?', ? FROM t", "SELECT '?', $1 FROM t"},
        {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1"},
        {"SELECT \"odd?name\" FROM t WHERE x = ?", "SELECT \"odd?name\" FROM t WHERE x = $1"},
        {"SELECT '\"', ?, '\"?'", "SELECT '\"', $1, '\"?'"},
        {"ORDER BY a COLLATE \"C\" LIMIT ?", "ORDER BY a COLLATE \"C\" LIMIT $1"},
    };
    for (const auto &c : cases) EXPECT_EQ(numbered_placeholders(c.sql), c.numbered) << c.sql;
}

}  // namespace
