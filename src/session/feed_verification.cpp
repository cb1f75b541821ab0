#include "session/feed_verification.h"

#include "feed/feed_signature_check.h"
#include "platform/platform.h"
#include "session/settings_report.h"
#include "store/registry_store.h"

PublicKeys carried_public_keys() {
    char list[kKeyListBytes];
    const uint32_t length = platform().carried_keys(list, sizeof list);
    return read_public_keys(list, length);
}

bool feed_verified(FILE *feed, const char *application, const PublicKeys &keys, StopSignal stop) {
    if (!keys.carried) return true;
    uint32_t newest_accepted = 0;
    FeedSignatureCheck check;
    if (store_load_last_signed_time(application, &newest_accepted)) {
        check = check_feed_signature(feed, FeedLayout::Response, application, keys, newest_accepted);
    } else {
        // A stored time that cannot be read: no feed can be shown not to be older.
        check = {FeedSignature::Replayed, 0, -1};
    }
    if (check.answer != FeedSignature::Verified) {
        report_with_settings(feed_signature_word(check.answer), "unverified", stop);
        return false;
    }
    store_save_last_signed_time(application, check.signed_at);
    rewind(feed);
    return true;
}
