// The database on a PostgreSQL server, over libpq.
#ifndef VELMORA_PUBLISHER_POSTGRES_DATABASE_H
#define VELMORA_PUBLISHER_POSTGRES_DATABASE_H

#include <memory>
#include <string>

#include "database/database.h"

// Connects to the postgresql:// URL and migrates it to the newest schema;
// throws DatabaseError, never with the URL's password in its message.
// A password comes from the URL or, better, from libpq's own PGPASSWORD or
// PGPASSFILE.
std::unique_ptr<Database> open_postgres_database(const std::string &url);

#endif  // VELMORA_PUBLISHER_POSTGRES_DATABASE_H
