// What serve answers feeds from: each application's feed as written for
// its current revision, kept until a change or the clock makes it another,
// so that a request reads no database and writes no feed.
#ifndef VELMORA_PUBLISHER_FEED_CACHE_H
#define VELMORA_PUBLISHER_FEED_CACHE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"
#include "publishing/signing_key.h"

struct ServedFeed {
    Application application;
    std::string text;                // the body as served
    std::optional<Refusal> refusal;  // why it cannot be served; none when it can
    int64_t last_modified;           // seconds since 1970: when the text last changed
    int64_t next_change;             // when the clock alone changes it next
};

class FeedCache {
public:
    FeedCache() = default;
    // Each feed signed with key once, as it is written: a request only reads.
    explicit FeedCache(std::shared_ptr<const SigningKey> key) : key_(std::move(key)) {}

    // Brings every feed up to the database at now, writing only those whose
    // revision changed or whose time has come; a feed newly refused is
    // added to refusals, said of its application, and so is an application
    // newly found unreached (application_names.h). One call at a time.
    void refresh(Database &database, int64_t now, std::vector<Refusal> &refusals);

    // The feed of the application whose name, in its code page, is these
    // bytes, as the library sends it; null when there is none.
    std::shared_ptr<const ServedFeed> find(const std::string &name_bytes) const;

private:
    using Feeds = std::map<std::string, std::shared_ptr<const ServedFeed>>;  // by the name's bytes

    const std::shared_ptr<const SigningKey> key_;  // none: feeds go unsigned
    mutable std::mutex mutex_;  // guards the pointer only: a Feeds is never changed once shared
    std::shared_ptr<const Feeds> feeds_ = std::make_shared<Feeds>();
    std::set<std::string> unreached_said_;  // names, each said once while it stays unreached
};

#endif  // VELMORA_PUBLISHER_FEED_CACHE_H
