// What --db names, and how a message may name it: no password of it is
// ever shown.
#ifndef VELMORA_PUBLISHER_DATABASE_URL_H
#define VELMORA_PUBLISHER_DATABASE_URL_H

#include <string>
#include <vector>

// postgresql:// or postgres://; anything else is an SQLite file path.
bool names_postgres(const std::string &location);

// What of location may be a password, percent-decoded or unquoted: in a
// URL all after the user's name and ':' up to the last '@' (a password may
// hold '?', '#', ':', '/' or '@' as it is), and the value
// of each password= query parameter up to the next "&name="; in any other
// location, each password=value (quoted or not) of a key=value list.
std::vector<std::string> location_passwords(const std::string &location);

// text with no password of location in it: where location appears, its
// password parts are shown as ***; anywhere else, each password it may
// hold (as written and as decoded), and each of known, is. Every message
// that names a database or carries a client library's own words is
// shown through it.
std::string masked(const std::string &text, const std::string &location, const std::vector<std::string> &known = {});

#endif  // VELMORA_PUBLISHER_DATABASE_URL_H
