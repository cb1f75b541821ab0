// A connection to one SQLite file.
#ifndef VELMORA_PUBLISHER_SQLITE_CONNECTION_H
#define VELMORA_PUBLISHER_SQLITE_CONNECTION_H

#include <memory>
#include <string>

#include "database/sql_connection.h"

// Opens (or creates) the file in WAL mode with foreign keys on; throws
// DatabaseError.
std::unique_ptr<SqlConnection> open_sqlite_connection(const std::string &path);

#endif  // VELMORA_PUBLISHER_SQLITE_CONNECTION_H
