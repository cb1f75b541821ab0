// The feed watcher through failures that are not the database's: a throw
// from its calendar stands for one from a rule or an allocation. It says
// each once, keeps the feeds it has, and its thread goes on refreshing.
#include <atomic>
#include <ctime>
#include <mutex>
#include <new>
#include <stdexcept>

#include "poll_until.h"
#include "publishing/feed_cache.h"
#include "serve/feed_watcher.h"
#include "verb_runs.h"

namespace {

class FeedWatcherFailures : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
        database_open_ = open();
        ASSERT_TRUE(database_open_);
    }

    std::vector<std::string> said() {
        std::lock_guard<std::mutex> lock(said_mutex_);
        return said_;
    }

    std::unique_ptr<Database> database_open_;
    FeedCache feeds_;
    std::mutex said_mutex_;
    std::vector<std::string> said_;
    std::function<void(const std::string &)> say_ = [this](const std::string &problem) {
        std::lock_guard<std::mutex> lock(said_mutex_);
        said_.push_back(problem);
    };
};

INSTANTIATE_TEST_SUITE_P(On, FeedWatcherFailures, testing::ValuesIn(databases()), database_name);

TEST_P(FeedWatcherFailures, AThrowFromARefreshIsSaidOnceAndTheFeedsStay) {
    int calls = 0;
    FeedWatcher watcher(feeds_, *database_open_, say_, [&calls]() -> int64_t {
        if (++calls > 1) throw std::runtime_error("injected");
        return static_cast<int64_t>(time(nullptr));
    });
    EXPECT_TRUE(watcher.refresh());
    ASSERT_TRUE(feeds_.find("C++ Tool"));
    const auto refreshed = watcher.last_refreshed();
    ASSERT_TRUE(refreshed);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(watcher.refresh());
    EXPECT_TRUE(feeds_.find("C++ Tool"));
    EXPECT_EQ(watcher.last_refreshed(), refreshed);
    EXPECT_EQ(watcher.refreshes(), 1u);
    EXPECT_EQ(watcher.failures(), 3u);
    EXPECT_EQ(said(), std::vector<std::string>{"the feeds cannot be refreshed: injected"});
}

TEST_P(FeedWatcherFailures, ItsThreadOutlivesAnyThrowAndRefreshesAfter) {
    std::atomic<int> calls{0};
    FeedWatcher watcher(feeds_, *database_open_, say_, [&calls]() -> int64_t {
        switch (calls++) {
        case 0: throw std::bad_alloc();
        case 1: throw 42;  // not even an exception's type
        default: return static_cast<int64_t>(time(nullptr));
        }
    });
    watcher.start();
    EXPECT_TRUE(poll_until([&watcher] { return watcher.refreshes() > 0; }));
    watcher.stop();
    EXPECT_GE(watcher.refreshes(), 1u);
    EXPECT_EQ(watcher.failures(), 2u);
    EXPECT_TRUE(feeds_.find("C++ Tool"));
    const std::vector<std::string> problems = said();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("the feeds cannot be refreshed: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1], "the feeds cannot be refreshed");
}

}  // namespace
