// A connection to a PostgreSQL server, over libpq.
#ifndef VELMORA_PUBLISHER_POSTGRES_CONNECTION_H
#define VELMORA_PUBLISHER_POSTGRES_CONNECTION_H

#include <memory>
#include <string>

#include "database/sql_connection.h"

// Connects to the postgresql:// URL; throws DatabaseUnavailable when the
// server does not answer or takes no connections for now (starting,
// stopping), else DatabaseError, never with the URL's password in its
// message. A password comes from the URL or, better, from libpq's own
// PGPASSWORD or PGPASSFILE.
std::unique_ptr<SqlConnection> open_postgres_connection(const std::string &url);

#endif  // VELMORA_PUBLISHER_POSTGRES_CONNECTION_H
