// What --db names, and how a server's address may be shown.
#ifndef VELMORA_PUBLISHER_DATABASE_URL_H
#define VELMORA_PUBLISHER_DATABASE_URL_H

#include <string>

// postgresql:// or postgres://; anything else is an SQLite file path.
bool names_postgres(const std::string &location);

// The URL with any password shown as ***, both "user:password@" and a
// password= parameter, so that messages can name the server safely.
std::string without_password(const std::string &url);

#endif  // VELMORA_PUBLISHER_DATABASE_URL_H
