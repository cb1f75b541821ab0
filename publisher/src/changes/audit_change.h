// The audit list: each change with who made it, when, and the changed thing
// before and after. Written in the change's own transaction, so the list
// holds exactly the changes that were saved.
#ifndef VELMORA_PUBLISHER_AUDIT_CHANGE_H
#define VELMORA_PUBLISHER_AUDIT_CHANGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"

// A changed thing's fields, in the order they are shown.
using AuditFields = std::vector<std::pair<std::string, std::string>>;

// The fields as key=value lines. Control characters and backslashes are
// escaped (\x0a, \\) so that each field stays one line.
std::string audit_text(const AuditFields &fields);

// A hint as the audit list shows it.
std::string hint_audit_text(const StoredHint &hint);

// what as the entry says it: with " --force (past N warnings)" when force
// took the change past warnings of the feed check, as it is otherwise.
std::string audited_what(const std::string &what, bool force, size_t warnings);

// Writes one entry by who at at; inside the change's transaction, after
// the change. before is empty for an add, after for a removal; neither may
// hold a password or a hash.
void audit_change(Database &database, const std::string &who, int64_t at, const std::string &what,
                  const std::optional<std::string> &application, const std::string &before,
                  const std::string &after);

#endif  // VELMORA_PUBLISHER_AUDIT_CHANGE_H
