// The changes to an application itself, as every front end makes them.
// Each runs in the caller's transaction, audited as who at now; a refusal
// writes nothing.
#ifndef VELMORA_PUBLISHER_APPLICATION_CHANGES_H
#define VELMORA_PUBLISHER_APPLICATION_CHANGES_H

#include <cstdint>
#include <string>

#include "changes/refusal.h"
#include "database/database.h"

Changed<> add_application(Database &database, const std::string &who, int64_t now, const std::string &name,
                          const std::string &code_page);

#endif  // VELMORA_PUBLISHER_APPLICATION_CHANGES_H
