// How failed sign-ins slow the tries after them, so that guessing is slow
// and a guesser locks no one else out. A try counts against its name from
// its address and against its address, never against the name alone; a
// browser whose device cookie says it has signed in as that name before
// counts against its device only, so that failures by others, even from
// its own address, leave it its own budget. The counts are kept in the
// database, so that every server on one database shares them and a
// restart forgets none; the clock is the now each try is given.
#ifndef VELMORA_PUBLISHER_CONSOLE_SIGN_IN_LIMITS_H
#define VELMORA_PUBLISHER_CONSOLE_SIGN_IN_LIMITS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "changes/audit_change.h"
#include "database/database.h"

// After free_failures failures, a try waits first_delay seconds from the
// last failure; each failure more doubles the wait, up to longest_delay.
struct FailureDelays {
    int64_t free_failures;
    int64_t first_delay;
    int64_t longest_delay;
};

struct SignInLimits {
    FailureDelays per_browser = {5, 2, 15 * 60};   // a name from one address, or one device
    FailureDelays per_address = {20, 2, 15 * 60};  // every name from one address, for offices behind one
    int64_t forget_after = 60 * 60;                // seconds without a failure: the count starts again
    int64_t device_lifetime = 180 * 24 * 60 * 60;  // seconds a device cookie is known
};

// The wait after failures, counted from the last.
int64_t failure_delay(const FailureDelays &delays, int64_t failures);

// One try to sign in as name from address, with the device cookie the
// browser sent (empty for none), at now.
class SignInTry {
public:
    SignInTry(Database &database, const SignInLimits &limits, std::string name, std::string address,
              const std::string &device_cookie, int64_t now);

    // Seconds still to wait before its password may be checked; 0 when it
    // may be.
    int64_t wait() const { return wait_; }

    // Each writes its own transaction, with its audit entry: the address
    // tried the name; never the password.
    void refused();
    // Answers the wait the next try now has.
    int64_t failed();
    // The failures of the name from here, or of the device, are forgiven.
    // Answers the token of a new device cookie, or empty when the browser
    // keeps its own.
    std::string signed_in();

private:
    struct Subject {
        std::string key;
        const FailureDelays *delays;
        bool forgiven;  // by a sign-in
    };

    // Whether failures are so old that they count no more.
    bool forgotten(const SignInFailures &failures) const;
    // The subject's wait at now, by its failures (none: no row).
    int64_t wait_of(const Subject &subject, const std::optional<SignInFailures> &failures) const;
    void audit(const std::string &what, AuditFields fields);

    Database &database_;
    const SignInLimits &limits_;
    const std::string name_, address_;
    const int64_t now_;
    bool known_device_ = false;  // the cookie is of a device signed in as name
    std::vector<Subject> subjects_;
    int64_t wait_ = 0;
};

#endif  // VELMORA_PUBLISHER_CONSOLE_SIGN_IN_LIMITS_H
