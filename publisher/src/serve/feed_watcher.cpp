#include "serve/feed_watcher.h"

#include <cstdint>
#include <ctime>
#include <optional>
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

void FeedWatcher::refresh() {
    std::vector<Refusal> refusals;
    std::optional<std::string> failure;
    try {
        feeds_.refresh(database_, static_cast<int64_t>(time(nullptr)), refusals);
    } catch (const DatabaseUnavailable &) {
        // The feeds as they were stay served; the outage is said once, by
        // the connection that finds it.
    } catch (const DatabaseError &error) {
        failure = error.what();  // the feeds as they were stay served
    }
    for (const Refusal &refusal : refusals) say_problem_(refusal.text);
    if (failure) say_problem_(*failure);
}

void FeedWatcher::start() {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_.wait_for(lock, kFeedPoll, [this] { return stopping_; })) {
            lock.unlock();
            refresh();
            lock.lock();
        }
    });
}
