#include "database/database.h"
#include "database/database_url.h"
#include "database/postgres_database.h"
#include "database/sqlite_database.h"

std::unique_ptr<Database> open_database(const std::string &location, std::string &error) {
    try {
        return names_postgres(location) ? open_postgres_database(location) : open_sqlite_database(location);
    } catch (const DatabaseError &failure) {
        error = failure.what();
        return nullptr;
    }
}
