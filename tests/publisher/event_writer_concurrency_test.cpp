// The reports' writer, kept at once by the thread that took them when the
// writer is idle, else queued for its next batch: either way each is kept
// once, in the database or in the spool that goes before it, and told so.
#include <atomic>
#include <thread>

#include "database/event_writer.h"
#include "verb_runs.h"

namespace {

class EventWriting : public VerbRuns {};

INSTANTIATE_TEST_SUITE_P(On, EventWriting, testing::ValuesIn(databases()), database_name);

TEST_P(EventWriting, EveryReportKeptAtOnceOrQueuedIsStoredOnce) {
    constexpr int kThreads = 8;
    constexpr int kReportsEach = 150;
    const std::string spool = folder_ + "/writer.spool";
    std::atomic<int> kept{0}, other{0}, kept_now{0};
    const auto tell = [&](EventWriter::Outcome outcome) {
        const bool stored = outcome == EventWriter::Outcome::Committed || outcome == EventWriter::Outcome::Spooled;
        (stored ? kept : other)++;
    };
    {
        EventWriter writer(open(), std::make_unique<ReportSpool>(spool, 100000, false),
                           [](const std::string &) {});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kReportsEach; i++) {
                    const Event event{1728000000 + t, "A", "h" + std::to_string(i % 3), "hint"};
                    std::string error;
                    if (const std::optional<EventWriter::Outcome> outcome = writer.keep_now(event, error)) {
                        kept_now++;
                        tell(*outcome);
                        continue;
                    }
                    EXPECT_TRUE(
                        writer.submit(event, [&](EventWriter::Outcome outcome, const std::string &) { tell(outcome); }));
                }
            });
        for (std::thread &thread : threads) thread.join();
        writer.stop();
        std::string error;
        EXPECT_FALSE(writer.keep_now({1728000000, "A", "late", "hint"}, error));  // stopped
    }
    EXPECT_EQ(kept, kThreads * kReportsEach);
    EXPECT_EQ(other, 0);
    // The spool keeps for the next run what the writer had not moved.
    int64_t stored = static_cast<int64_t>(ReportSpool(spool, 100000, false).oldest(100000).events.size());
    for (const EventCount &count : open()->event_counts("A", 0)) stored += count.count;
    EXPECT_EQ(stored, kThreads * kReportsEach);
    // Which way each went is the machine's timing; that both work is not.
    RecordProperty("kept_now", kept_now.load());
}

}  // namespace
