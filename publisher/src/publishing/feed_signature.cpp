#include "publishing/feed_signature.h"

#include <algorithm>
#include <climits>

#include "publishing/application_names.h"

namespace {

// The format's version, in the line and in the signed message: a later
// format cannot be passed off as this one.
constexpr char kFormatVersion[] = "1";

}  // namespace

int64_t feed_signing_time(const Application &application, const HostHoldings &holdings) {
    const int64_t version_since =
        holdings.in_force_since() == INT64_MIN ? application.changed_at : holdings.in_force_since();
    return std::max(version_since, holdings.feed_times().last_change);
}

std::string signed_message(const std::string &name_bytes, const std::string &signed_at, const std::string &body) {
    return std::string("velmora-feed-signature ") + kFormatVersion + "\n" + name_bytes + "\n" + signed_at + "\n" + body;
}

Refusable<std::string> signed_feed(const SigningKey &key, const Application &application, int64_t signed_at,
                                   const std::string &body) {
    const Refusable<std::string> name = sent_name(application);
    if (!name) return name.refusal();
    // Past the field's end a host could no longer tell a newer feed from an
    // older one; before 1970 there is no time to write.
    const std::string at = std::to_string(std::clamp<int64_t>(signed_at, 0, kLatestSigningTime));
    const std::optional<std::string> signature = key.sign(signed_message(*name, at, body));
    if (!signature) return Refusal{"internal error: the feed cannot be signed"};
    return std::string("// velmora-signature ") + kFormatVersion + " " + at + " " + base64_text(*signature) + "\n" +
           body;
}
