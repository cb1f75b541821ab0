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

// An application that no request reaches, from a database of before the
// rule: an earlier one's name is sent as the same bytes.
struct UnreachedApplication {
    Application unreached;
    Application reached;  // served, and counted, in its place
};

// In the order of applications, as serve takes them: of the names sent
// alike the first is served, and each later one is listed here.
std::vector<UnreachedApplication> unreached_applications(const std::vector<Application> &applications);

// What the publisher says of one.
std::string unreached_warning(const UnreachedApplication &application);

#endif  // VELMORA_PUBLISHER_APPLICATION_NAMES_H
