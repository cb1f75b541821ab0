#include "serve/feed_watcher.h"

#include <algorithm>
#include <exception>
#include <vector>

FeedWatcher::~FeedWatcher() { stop(); }

void FeedWatcher::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool FeedWatcher::refresh() {
    std::vector<Refusal> refusals;
    std::string failure;
    bool away = false;
    // Any failure leaves the cache as it was: a refresh writes it whole or not at all.
    try {
        feeds_.refresh(database_, now_(), refusals);
    } catch (const DatabaseUnavailable &) {
        away = true;  // said once, by the connection that finds it
    } catch (const DatabaseError &error) {
        failure = error.what();
    } catch (const std::exception &error) {
        failure = std::string("the feeds cannot be refreshed: ") + error.what();
    } catch (...) {
        failure = "the feeds cannot be refreshed";
    }
    for (const Refusal &refusal : refusals) say(refusal.text);
    if (!away && failure.empty()) {
        refreshes_.fetch_add(1, std::memory_order_relaxed);
        last_refreshed_.store(std::max<Clock::rep>(1, Clock::now().time_since_epoch().count()),
                              std::memory_order_relaxed);
        failure_said_.clear();
        return true;
    }
    failures_.fetch_add(1, std::memory_order_relaxed);
    if (!failure.empty() && failure != failure_said_) {
        failure_said_ = failure;
        say(failure);
    }
    return false;
}

std::optional<FeedWatcher::Clock::time_point> FeedWatcher::last_refreshed() const {
    const Clock::rep ticks = last_refreshed_.load(std::memory_order_relaxed);
    if (ticks == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
}

void FeedWatcher::say(const std::string &problem) {
    try {
        say_problem_(problem);
    } catch (...) {
        // A message that cannot be said must not end the watcher.
    }
}

void FeedWatcher::start() {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        std::chrono::milliseconds wait = kFeedPoll;
        while (!stop_.wait_for(lock, wait, [this] { return stopping_; })) {
            lock.unlock();
            if (refresh()) {
                backoff_.reset();
                wait = kFeedPoll;
            } else {
                // A failure that comes back at once is not tried every poll.
                wait = std::max(kFeedPoll, backoff_.next());
            }
            lock.lock();
        }
    });
}
