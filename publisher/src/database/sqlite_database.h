// The database in one SQLite file.
#ifndef VELMORA_PUBLISHER_SQLITE_DATABASE_H
#define VELMORA_PUBLISHER_SQLITE_DATABASE_H

#include <memory>
#include <string>

#include "database/database.h"

// Opens (or creates) the file, migrated to the newest schema; throws
// DatabaseError.
std::unique_ptr<Database> open_sqlite_database(const std::string &path);

#endif  // VELMORA_PUBLISHER_SQLITE_DATABASE_H
