// Keeps the cache up with the database: a verb's change is served from
// the next poll, and a feed the clock changes from the time it does.
#ifndef VELMORA_PUBLISHER_FEED_WATCHER_H
#define VELMORA_PUBLISHER_FEED_WATCHER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database/backoff.h"
#include "database/database.h"
#include "publishing/feed_cache.h"

class FeedWatcher {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<int64_t()>;  // seconds since 1970

    static constexpr std::chrono::milliseconds kFeedPoll{200};

    // say_problem hears each feed newly refused, each application newly
    // unreached and each failure to read, once until a refresh succeeds.
    // now is the calendar the feeds are written at.
    FeedWatcher(FeedCache &feeds, Database &database, std::function<void(const std::string &problem)> say_problem,
                Now now = [] { return static_cast<int64_t>(time(nullptr)); })
        : feeds_(feeds), database_(database), say_problem_(std::move(say_problem)), now_(std::move(now)) {}
    // stop().
    ~FeedWatcher();
    FeedWatcher(const FeedWatcher &) = delete;
    FeedWatcher &operator=(const FeedWatcher &) = delete;

    // Brings the cache up to the database now, on the caller's thread;
    // whether it did. Whatever fails, the feeds as they were stay served.
    bool refresh();
    // Refreshes on a thread of its own every kFeedPoll, and after a
    // failure at the backoff's waits.
    void start();
    // Ends the polling thread, if started, once its refresh is done.
    void stop();

    // When a refresh last succeeded; none before the first. From any thread.
    std::optional<Clock::time_point> last_refreshed() const;
    uint64_t refreshes() const { return refreshes_.load(std::memory_order_relaxed); }
    uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

private:
    void say(const std::string &problem);

    FeedCache &feeds_;
    Database &database_;
    std::function<void(const std::string &problem)> say_problem_;
    Now now_;
    std::string failure_said_;  // the refreshing thread's: said last, until a refresh succeeds
    Backoff backoff_;           // the polling thread's
    std::atomic<uint64_t> refreshes_{0}, failures_{0};
    std::atomic<Clock::rep> last_refreshed_{0};  // ticks since the clock's epoch; 0 for none
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

#endif  // VELMORA_PUBLISHER_FEED_WATCHER_H
