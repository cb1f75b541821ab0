// The Database, its statements written once over either connection.
#ifndef VELMORA_PUBLISHER_SQL_DATABASE_H
#define VELMORA_PUBLISHER_SQL_DATABASE_H

#include <memory>

#include "database/database.h"
#include "database/sql_connection.h"

// The database on the connection, migrated to the newest schema; throws
// DatabaseError.
std::unique_ptr<Database> open_sql_database(std::unique_ptr<SqlConnection> connection);

#endif  // VELMORA_PUBLISHER_SQL_DATABASE_H
