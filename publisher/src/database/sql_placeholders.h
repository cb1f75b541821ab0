// The statements are written with ? for each parameter, as SQLite takes
// them; PostgreSQL numbers its own.
#ifndef VELMORA_PUBLISHER_SQL_PLACEHOLDERS_H
#define VELMORA_PUBLISHER_SQL_PLACEHOLDERS_H

#include <string>

// Each ? outside a quoted text or name as $1, $2, ... in order.
std::string numbered_placeholders(const std::string &sql);

#endif  // VELMORA_PUBLISHER_SQL_PLACEHOLDERS_H
