#include "database/database.h"
#include "database/database_url.h"
#include "database/postgres_connection.h"
#include "database/sql_database.h"
#include "database/sqlite_connection.h"

std::unique_ptr<Database> open_database(const std::string &location, std::string &error,
                                        DatabaseAvailability *availability) {
    SqlConnector connect = [location]() -> std::unique_ptr<SqlConnection> {
        return names_postgres(location) ? open_postgres_connection(location) : open_sqlite_connection(location);
    };
    try {
        return open_sql_database(std::move(connect), availability);
    } catch (const DatabaseError &failure) {
        error = failure.what();
        return nullptr;
    }
}
