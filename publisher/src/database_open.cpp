/*
 * Picks the backend from the location's scheme and turns a DatabaseError into null plus its text
 * in error, untouched on success.
 */
#include "database.h"
#include "database_url.h"
#include "postgres_database.h"
#include "sqlite_database.h"

std::unique_ptr<Database> open_database(const std::string &location, std::string &error) {
    try {
        return names_postgres(location) ? open_postgres_database(location) : open_sqlite_database(location);
    } catch (const DatabaseError &failure) {
        error = failure.what();
        return nullptr;
    }
}
