#include "cli/system_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "changes/audit_change.h"

namespace {

// Enough for any passwd entry seen in practice; grown on ERANGE.
constexpr size_t kFirstPasswdBuffer = 1024;
constexpr size_t kLargestPasswdBuffer = 1 << 20;

}  // namespace

std::string system_user_name() {
    const uid_t uid = geteuid();
    std::vector<char> buffer(kFirstPasswdBuffer);
    for (;;) {
        struct passwd entry {};
        struct passwd *found = nullptr;
        const int result = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < kLargestPasswdBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result == 0 && found && found->pw_name && *found->pw_name) return found->pw_name;
        return std::to_string(uid);
    }
}

void audit_change(VerbContext &verb, const std::string &what, const std::optional<std::string> &application,
                  const std::string &before, const std::string &after) {
    audit_change(verb.database, system_user_name(), verb.now, what, application, before, after);
}
