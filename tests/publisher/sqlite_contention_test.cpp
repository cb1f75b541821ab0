// One SQLite file shared by connections that come at once: each waits out
// the others' locks instead of failing.
#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "serve_harness.h"

namespace {

// Many first runs at once, several on each fresh file: the first creates
// the file and switches it to WAL while the others open it.
TEST(SqliteContention, FirstRunsOnOneFreshFileAllOpenIt) {
    const std::string folder = temporary_folder("contention");
    ASSERT_FALSE(folder.empty());
    constexpr int kRounds = 32, kFiles = 8, kRunsEach = 8;
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    for (int round = 0; round < kRounds; round++) {
        std::latch start(kFiles * kRunsEach);
        std::vector<std::thread> runs;
        for (int file = 0; file < kFiles; file++) {
            const std::string path = folder + "/" + std::to_string(round) + "-" + std::to_string(file) + ".db";
            for (int run = 0; run < kRunsEach; run++)
                runs.emplace_back([&, path] {
                    start.arrive_and_wait();
                    std::string error;
                    if (open_database(path, error)) return;
                    std::lock_guard<std::mutex> lock(failures_mutex);
                    failures.push_back(error);
                });
        }
        for (std::thread &run : runs) run.join();
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRounds * kFiles * kRunsEach
                                  << " failed, the first: " << failures.front();
    std::system(("rm -rf " + shell_word(folder)).c_str());
}

}  // namespace
