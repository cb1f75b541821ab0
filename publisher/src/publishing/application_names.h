// Application names as hosts send them: the library sends only the name's
// bytes in its application's code page, so two names that give the same
// bytes ("café" in windows-1252, "cafй" in windows-1251) are one name to
// every host.
#ifndef VELMORA_PUBLISHER_APPLICATION_NAMES_H
#define VELMORA_PUBLISHER_APPLICATION_NAMES_H

#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"

// The bytes a host of application sends for its name; refused when its code
// page cannot hold the name.
Refusable<std::string> sent_name(const Application &application);

// The first of applications whose name is sent as name_bytes.
std::optional<Application> application_sent_as(const std::vector<Application> &applications,
                                                const std::string &name_bytes);

#endif  // VELMORA_PUBLISHER_APPLICATION_NAMES_H
