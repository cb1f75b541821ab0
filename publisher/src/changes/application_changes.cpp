#include "changes/application_changes.h"

#include "changes/audit_change.h"
#include "publishing/code_page.h"
#include "publishing/text_rules.h"

Changed<> add_application(Database &database, const std::string &who, int64_t now, const std::string &name,
                          const std::string &code_page) {
    if (std::string reason = code_page_refusal(code_page); !reason.empty()) return Refusal{reason};
    if (std::string reason = application_name_refusal(name, code_page); !reason.empty()) return Refusal{reason};
    if (database.application(name)) return Refusal{"application \"" + name + "\" exists already"};
    database.add_application({name, code_page, 0, now});
    audit_change(database, who, now, "app add", name, "", audit_text({{"name", name}, {"codepage", code_page}}));
    return Done{};
}
