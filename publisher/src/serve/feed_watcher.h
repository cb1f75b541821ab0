// Keeps the cache up with the database: a verb's change is served from
// the next poll, and a feed the clock changes from the time it does.
#ifndef VELMORA_PUBLISHER_FEED_WATCHER_H
#define VELMORA_PUBLISHER_FEED_WATCHER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "database/database.h"
#include "publishing/feed_cache.h"

class FeedWatcher {
public:
    // say_problem hears each feed newly refused, each application newly
    // unreached and each failure to read.
    FeedWatcher(FeedCache &feeds, Database &database, std::function<void(const std::string &problem)> say_problem)
        : feeds_(feeds), database_(database), say_problem_(std::move(say_problem)) {}
    // stop().
    ~FeedWatcher();
    FeedWatcher(const FeedWatcher &) = delete;
    FeedWatcher &operator=(const FeedWatcher &) = delete;

    // Brings the cache up to the database now, on the caller's thread.
    void refresh();
    // Refreshes on a thread of its own every kFeedPoll.
    void start();
    // Ends the polling thread, if started, once its refresh is done.
    void stop();

private:
    static constexpr std::chrono::milliseconds kFeedPoll{200};

    FeedCache &feeds_;
    Database &database_;
    std::function<void(const std::string &problem)> say_problem_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

#endif  // VELMORA_PUBLISHER_FEED_WATCHER_H
