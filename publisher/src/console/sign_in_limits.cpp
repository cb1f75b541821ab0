#include "console/sign_in_limits.h"

#include <arpa/inet.h>

#include <algorithm>
#include <initializer_list>

#include "changes/password_hash.h"
#include "publishing/code_page.h"

namespace {

// What one client holds of address: all of an IPv4 address, and the /64
// network of an IPv6 one, which a subscriber is given whole.
std::string address_block(const std::string &address) {
    in6_addr bytes{};
    if (inet_pton(AF_INET6, address.c_str(), &bytes) != 1 || IN6_IS_ADDR_V4MAPPED(&bytes)) return address;
    std::fill(bytes.s6_addr + 8, bytes.s6_addr + 16, 0);
    char spelled[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &bytes, spelled, sizeof spelled) ? std::string(spelled) + "/64" : address;
}

// A subject's key: a hash of its kind and parts, one a line, so that a
// name of any length and bytes is one short key. Only the last part may
// hold a line end.
std::string subject_key(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string &part : parts) text += part + "\n";
    return token_hash(text);
}

}  // namespace

int64_t failure_delay(const FailureDelays &delays, int64_t failures) {
    if (failures < delays.free_failures) return 0;
    int64_t delay = delays.first_delay;
    for (int64_t more = failures - delays.free_failures; more > 0 && delay < delays.longest_delay; more--) delay *= 2;
    return std::min(delay, delays.longest_delay);
}

SignInTry::SignInTry(Database &database, const SignInLimits &limits, std::string name, std::string address,
                     const std::string &device_cookie, int64_t now)
    : database_(database), limits_(limits), name_(std::move(name)), address_(std::move(address)), now_(now) {
    if (random_token_shaped(device_cookie)) {
        const std::optional<ConsoleDevice> device = database_.device(token_hash(device_cookie));
        known_device_ = device && device->user_name == name_ && device->created_at >= now_ - limits_.device_lifetime;
        if (known_device_)
            subjects_.push_back({subject_key({"device", device->token_hash}), &limits_.per_browser, true});
    }
    if (!known_device_) {
        const std::string block = address_block(address_);
        subjects_.push_back({subject_key({"name", block, name_}), &limits_.per_browser, true});
        subjects_.push_back({subject_key({"address", block}), &limits_.per_address, false});
    }
    for (const Subject &subject : subjects_)
        wait_ = std::max(wait_, wait_of(subject, database_.sign_in_failures(subject.key)));
}

bool SignInTry::forgotten(const SignInFailures &failures) const {
    return failures.last_failure < now_ - limits_.forget_after;
}

int64_t SignInTry::wait_of(const Subject &subject, const std::optional<SignInFailures> &failures) const {
    if (!failures || forgotten(*failures)) return 0;
    const int64_t delay = failure_delay(*subject.delays, failures->failures);
    // A clock set back waits no longer than the delay.
    return std::clamp(failures->last_failure + delay - now_, int64_t{0}, delay);
}

// Once for each wait: the tries refused after it write nothing, so that
// tries that cost no password check cannot fill the database.
void SignInTry::refused() {
    Transaction transaction(database_);
    bool first = false;
    for (const Subject &subject : subjects_) {
        std::optional<SignInFailures> failures = database_.sign_in_failures(subject.key);
        if (wait_of(subject, failures) == 0 || failures->refusal_noted) continue;
        failures->refusal_noted = true;
        database_.put_sign_in_failures(*failures);
        first = true;
    }
    if (!first) return;
    audit("sign-in refused", {{"wait", std::to_string(wait_) + " s"}});
    transaction.commit();
}

int64_t SignInTry::failed() {
    Transaction transaction(database_);
    int64_t next_wait = 0;
    for (const Subject &subject : subjects_) {
        const std::optional<SignInFailures> failures = database_.sign_in_failures(subject.key);
        const SignInFailures now_failed = {subject.key, failures && !forgotten(*failures) ? failures->failures + 1 : 1,
                                           now_, false};
        database_.put_sign_in_failures(now_failed);
        next_wait = std::max(next_wait, wait_of(subject, now_failed));
    }
    database_.remove_sign_in_failures_before(now_ - limits_.forget_after);
    audit("sign-in failed", {});
    transaction.commit();
    return next_wait;
}

std::string SignInTry::signed_in() {
    Transaction transaction(database_);
    for (const Subject &subject : subjects_)
        if (subject.forgiven) database_.remove_sign_in_failures(subject.key);
    database_.remove_devices_made_before(now_ - limits_.device_lifetime);
    std::string token;
    if (!known_device_) {
        token = random_token();
        database_.add_device({token_hash(token), name_, now_});
    }
    transaction.commit();
    return token;
}

// By the address, which is who tried; the name as typed, unless it cannot
// be kept as text.
void SignInTry::audit(const std::string &what, AuditFields fields) {
    fields.insert(fields.begin(), {"name", valid_utf8(name_) ? name_ : "(not UTF-8)"});
    if (known_device_) fields.push_back({"device", "known"});
    audit_change(database_, address_, now_, what, std::nullopt, "", audit_text(fields));
}
