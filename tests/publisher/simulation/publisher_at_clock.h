// velmora-publish on a temporary SQLite database, at a clock the caller
// gives: its verbs run in this process as the command line runs them, and a
// host's feed request is answered as serve answers it, from a FeedCache
// brought up to the database when a verb has run or the clock changes a
// feed (what serve's watcher would find in its next poll).
#ifndef VELMORA_TESTS_SIMULATION_PUBLISHER_AT_CLOCK_H
#define VELMORA_TESTS_SIMULATION_PUBLISHER_AT_CLOCK_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/feed_cache.h"

struct VerbAnswer {
    int status;
    std::string out;
    std::string err;
};

// What serve gives a feed request.
struct FeedAnswer {
    int status;        // 200, 404 for no such application, 500 for a feed it refused
    std::string body;  // of a 200
};

class PublisherAtClock {
public:
    PublisherAtClock();
    ~PublisherAtClock();
    PublisherAtClock(const PublisherAtClock &) = delete;
    PublisherAtClock &operator=(const PublisherAtClock &) = delete;

    // velmora-publish WORDS --db DB at now.
    VerbAnswer run(int64_t now, const std::vector<std::string> &words);

    // serve's answer to GET /feed?app=NAME at now (NAME as bytes of the
    // application's code page).
    FeedAnswer feed(int64_t now, const std::string &name_bytes);

    // The database the verbs change, for looking behind them.
    Database &database() { return *database_; }

private:
    std::string folder_;
    std::string location_;
    std::unique_ptr<Database> database_;
    FeedCache cache_;
    bool changed_ = true;      // a verb ran since the cache's last refresh
    int64_t next_change_ = 0;  // when the clock alone changes a cached feed
};

#endif  // VELMORA_TESTS_SIMULATION_PUBLISHER_AT_CLOCK_H
