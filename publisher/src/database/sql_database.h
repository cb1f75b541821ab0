// The Database, its statements written once over either connection.
#ifndef VELMORA_PUBLISHER_SQL_DATABASE_H
#define VELMORA_PUBLISHER_SQL_DATABASE_H

#include <functional>
#include <memory>

#include "database/database.h"
#include "database/database_availability.h"
#include "database/sql_connection.h"

// Opens a new connection to the same database each time; throws
// DatabaseUnavailable when it is away, else DatabaseError.
using SqlConnector = std::function<std::unique_ptr<SqlConnection>()>;

// The database of connect, migrated to the newest schema; throws
// DatabaseError. Once open, a lost connection is opened again when it is
// next used. With availability, the program's view of the database, each
// outage is told to it, and the first connection is tried a few times over
// some seconds while the database is away.
std::unique_ptr<Database> open_sql_database(SqlConnector connect, DatabaseAvailability *availability);

#endif  // VELMORA_PUBLISHER_SQL_DATABASE_H
