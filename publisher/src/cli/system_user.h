// Who runs a verb: the system user, by whom the verbs' changes are audited.
#ifndef VELMORA_PUBLISHER_SYSTEM_USER_H
#define VELMORA_PUBLISHER_SYSTEM_USER_H

#include <optional>
#include <string>

#include "cli/command_line.h"

// Whoever runs this program: the login name of the effective user id, else
// the id as a number. Not from the environment, which the caller sets.
std::string system_user_name();

// An audit entry (audit_change.h) by the system user, at the verb's now.
void audit_change(VerbContext &verb, const std::string &what, const std::optional<std::string> &application,
                  const std::string &before, const std::string &after);

#endif  // VELMORA_PUBLISHER_SYSTEM_USER_H
