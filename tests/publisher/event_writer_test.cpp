// The report writer through failures that are not the database's, thrown
// on cue where its commits meet the database: each is said once, no report
// is lost, and its thread goes on.
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>

#include "database/event_writer.h"
#include "database/report_spool.h"
#include "faulty_database.h"
#include "poll_until.h"
#include "verb_runs.h"

namespace {

class EventWriterFailures : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    }

    int64_t stored() const {
        int64_t count = 0;
        for (const EventCount &counted : open()->event_counts("C++ Tool", 0)) count += counted.count;
        return count;
    }

    // The outcome the writer tells of one report.
    static EventWriter::Outcome kept(EventWriter &writer) {
        auto told = std::make_shared<std::promise<EventWriter::Outcome>>();
        std::future<EventWriter::Outcome> outcome = told->get_future();
        const Event event{static_cast<int64_t>(time(nullptr)), "C++ Tool", "spring", "hint", ""};
        EXPECT_TRUE(writer.submit(event, [told](EventWriter::Outcome outcome, const std::string &) {
            told->set_value(outcome);
        }));
        return outcome.get();
    }
};

INSTANTIATE_TEST_SUITE_P(On, EventWriterFailures, testing::ValuesIn(databases()), database_name);

TEST_P(EventWriterFailures, AThrowFromACommitOrTheSpoolsEmptyingIsSaidOnceAndNoReportIsLost) {
    auto faulty = std::make_unique<FaultyDatabase>(
        open(), std::vector<FaultyDatabase::Fault>{
                    [] { throw std::runtime_error("injected"); },
                    [] { throw std::bad_alloc(); },
                });
    const FaultyDatabase &database = *faulty;
    std::mutex said_mutex;
    std::vector<std::string> said;
    const std::string spool = folder_ + "/writer.spool";
    EventWriter writer(std::move(faulty), std::make_unique<ReportSpool>(spool, 100, false),
                       [&](const std::string &problem) {
                           std::lock_guard<std::mutex> lock(said_mutex);
                           said.push_back(problem);
                       });
    EXPECT_EQ(kept(writer), EventWriter::Outcome::Spooled);
    // Emptied on the second try, after the thrown one.
    EXPECT_TRUE(poll_until([&] { return database.add_events_calls() >= 3; }));
    EXPECT_EQ(kept(writer), EventWriter::Outcome::Committed);
    writer.stop();
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(ReportSpool(spool, 1, false).held(), 0);
    EXPECT_EQ(writer.counts().spooled.load(), 1u);
    EXPECT_EQ(writer.counts().unspooled.load(), 1u);
    EXPECT_EQ(writer.counts().committed.load(), 1u);
    // The first report meets the commit's throw, or, taken before the
    // writer has looked at the spool it starts with, goes there first and
    // meets it on the way out: each throw is said, once.
    std::lock_guard<std::mutex> lock(said_mutex);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[0] == "the report writer failed a commit: injected" ||
                said[0] == "the spool " + spool + " cannot be emptied: injected")
        << said[0];
    EXPECT_EQ(said[1], "the spool " + spool + " cannot be emptied: std::bad_alloc");
}

}  // namespace
