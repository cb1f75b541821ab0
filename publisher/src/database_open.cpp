#include "database.h"
#include "sqlite_database.h"

std::unique_ptr<Database> open_database(const std::string &location, std::string &error) {
    for (const char *scheme : {"postgresql://", "postgres://"})
        if (location.rfind(scheme, 0) == 0) {
            error = "PostgreSQL is not built in yet: give --db a file path for SQLite";
            return nullptr;
        }
    try {
        return open_sqlite_database(location);
    } catch (const DatabaseError &failure) {
        error = failure.what();
        return nullptr;
    }
}
