/*
 * Drives the exported functions through cycles of init, addhint, start and close, and checks each
 * result code together with its effect on the hint list, the shown hints and the platform calls.
 * The fixture's clock_ counts those calls and can make one fail, which is how the paths without a
 * thread or a record are reached. Library globals are read or set directly where no export reveals
 * them.
 */
#include <cstring>
#include <string>

#include "core/settings.h"
#include "library_fixture.h"
#include "library_reset.h"

namespace {

class ExportsTest : public LibraryTest {};

TEST_F(ExportsTest, VersionTextFollowsItsPattern) {
    char buffer[VELMORA_VERSION_BYTES];
    // With no zero byte in the buffer beforehand, the terminator has to come from the call.
    memset(buffer, 'x', sizeof buffer);
    const int32_t written = _velmora_version(buffer);
    const std::string text = buffer;
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with this prefix.
    EXPECT_EQ(0u, text.rfind("Velmora v1.12 (25-Mar-2002) ", 0));
    EXPECT_GT(text.size(), strlen("Velmora v1.12 (25-Mar-2002) "));
    EXPECT_EQ(static_cast<int32_t>(text.size()), written);
    EXPECT_EQ(std::string::npos, text.find('\n'));
}

TEST_F(ExportsTest, StartRefusesWhatItCannotWorkOn) {
    // No init yet.
    ASSERT_EQ(1, add("a"));
    EXPECT_EQ(-1, _velmora_start());
    // Drops the hint added above, so that the next refusal comes from the empty list.
    library_state_reset();
    // Init but an empty list: nothing is shown, no worker.
    ASSERT_EQ(1, init());
    EXPECT_EQ(-1, _velmora_start());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(0, clock_->calls(Call::ThreadStart));
    // After a hint: started, the first hint shown once.
    ASSERT_EQ(1, add("a"));
    EXPECT_EQ(1, _velmora_start());
    EXPECT_EQ(std::vector<std::string>{"a"}, shown());
    // A second start never makes a second worker.
    EXPECT_EQ(-1, _velmora_start());
    EXPECT_EQ(1, clock_->calls(Call::ThreadStart));
    EXPECT_EQ(1u, RecordingHost::get().shown_count());
}

TEST_F(ExportsTest, FailedThreadCreationLeavesTheFirstHintShown) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a", "line one", "line two"));
    clock_->fail_call(Call::ThreadStart, 1);
    // The first hint is selected and shown before the worker is created, so -2 still leaves a
    // current hint to read. The close below then has no thread to join and just empties the list.
    EXPECT_EQ(-2, _velmora_start());
    EXPECT_EQ(std::vector<std::string>{"line one"}, shown());
    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    EXPECT_EQ(1, _velmora_gethint(line1, line2));
    EXPECT_STREQ("line two", line2);
    EXPECT_EQ(0, clock_->live_threads());
    _velmora_close();
    EXPECT_EQ(0, _velmora_counthints());
}

TEST_F(ExportsTest, GetHintBeforeAnySelectionLeavesTheBuffersAlone) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    char line1[VELMORA_TEXT_BYTES] = "untouched", line2[VELMORA_TEXT_BYTES] = "untouched";
    // Adding a hint does not select it; start does that, so there is no current hint yet.
    EXPECT_EQ(-1, _velmora_gethint(line1, line2));
    EXPECT_STREQ("untouched", line1);
    EXPECT_STREQ("untouched", line2);
}

TEST_F(ExportsTest, BusyAnswersWithoutTouchingAnything) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, _velmora_start());
    // Set by hand, this stands in for a feed scan in progress.
    g_busy_flag = 1;
    char line1[VELMORA_TEXT_BYTES] = "untouched", line2[VELMORA_TEXT_BYTES] = "untouched";
    EXPECT_EQ(-3, _velmora_gethint(line1, line2));
    EXPECT_STREQ("untouched", line1);
    EXPECT_EQ(-3, _velmora_counthints());
    // Position -2 passes the position test and meets the busy test, whereas 0 is turned away
    // before it.
    EXPECT_EQ(-3, _velmora_selecthint(-2, 1, 1));
    EXPECT_EQ(-1, _velmora_selecthint(0, 1, 1));  // the position test comes first
    EXPECT_EQ(0, current());
    // Had the refused selection set this flag, the worker would restart its tick count.
    EXPECT_EQ(0, g_reset_flag.load());
    EXPECT_EQ(1u, RecordingHost::get().shown_count());
    g_busy_flag = 0;
    EXPECT_EQ(2, _velmora_counthints());
}

TEST_F(ExportsTest, AddHintCopiesAndRefuses) {
    ASSERT_EQ(1, init());
    const std::string long_line(1200, 'l');
    HintInput missing_id = {nullptr, "l", "", "u"};
    HintInput missing_line1 = {"i", nullptr, "", "u"};
    HintInput missing_url = {"i", "l", "", nullptr};
    EXPECT_EQ(-1, _velmora_addhint(nullptr));
    EXPECT_EQ(-1, _velmora_addhint(&missing_id));
    EXPECT_EQ(-1, _velmora_addhint(&missing_line1));
    EXPECT_EQ(-1, _velmora_addhint(&missing_url));
    EXPECT_EQ(0, _velmora_counthints());

    // A null line2 is stored as empty text, unlike a null id, line1 or url, which is refused.
    HintInput hint = {"", long_line.c_str(), nullptr, ""};  // empty texts are accepted
    EXPECT_EQ(1, _velmora_addhint(&hint));
    clock_->fail_call(Call::AllocateRecord, 1);
    EXPECT_EQ(-2, _velmora_addhint(&hint));
    EXPECT_EQ(1, _velmora_counthints());

    LibraryLock lock;
    const HintRecord *record = g_hints.entries[0];
    // Of the 1200 characters given, 999 are kept.
    EXPECT_EQ(long_line.substr(0, 999), record->line1);
    EXPECT_STREQ("", record->line2);
    EXPECT_EQ(DAYS_NO_DATE, days_until(record->start_date));
    EXPECT_EQ(DAYS_NO_DATE, days_until(record->end_date));
    EXPECT_EQ(1, g_hints.default_count);
}

TEST_F(ExportsTest, AFullListRefusesTheNextHintAndReleasesIt) {
    ASSERT_EQ(1, init());
    // Repeated ids are not merged: each add takes a place of its own.
    for (int i = 0; i < kHintListCapacity; i++) ASSERT_EQ(1, add("same"));
    const int allocations = clock_->calls(Call::AllocateRecord);
    EXPECT_EQ(-2, add("one too many"));
    // The record is allocated before the list turns it down, hence exactly one more call.
    EXPECT_EQ(allocations + 1, clock_->calls(Call::AllocateRecord));
    EXPECT_EQ(kHintListCapacity, _velmora_counthints());
    LibraryLock lock;
    EXPECT_EQ(kHintListCapacity, g_hints.default_count);
}

TEST_F(ExportsTest, CloseEmptiesTheListAndCanBeCalledTwice) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, _velmora_start());
    _velmora_close();
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_EQ(0, _velmora_counthints());
    {
        // This block gives the lock back before the second close, which takes it itself.
        LibraryLock lock;
        EXPECT_EQ(0, g_hints.default_count);
        EXPECT_EQ(-1, g_hints.current);
    }
    _velmora_close();
    EXPECT_EQ(0, _velmora_counthints());
    EXPECT_EQ(1, g_stop_flag.load());
}

TEST_F(ExportsTest, ASecondCycleStartsAWorkerThatEndsAtOnce) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, _velmora_start());
    _velmora_close();

    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("b"));
    ASSERT_EQ(1, add("c"));
    // Start succeeds because the thread is created; the worker then finds the stop flag still set
    // and skips its timekeeping.
    EXPECT_EQ(1, _velmora_start());
    EXPECT_EQ(2, clock_->calls(Call::ThreadStart));
    clock_->wait_until_worker_sleeps();
    EXPECT_EQ(0, clock_->live_threads());  // the stop flag stays set
    // Start itself shows b; c never appears because no rotation runs.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), shown());
    // That worker leaves the list alone as it ends, since no close was called on its thread.
    EXPECT_EQ(2, _velmora_counthints());
    _velmora_close();
    EXPECT_EQ(0, _velmora_counthints());
}

}  // namespace
