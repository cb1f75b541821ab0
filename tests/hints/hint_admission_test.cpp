/*
 * Checks how admit_hint decides what becomes of a hint from its dates, from whether its id is
 * listed and from whether the list has room. Each case is put to it twice, once with the rules for
 * fetched hints and once with those for stored ones. The clock is fixed, so yesterday, today and
 * tomorrow can be constants.
 */
#include "hints/hint_admission.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

class HintAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = &TestPlatform::install();
        clock_->set_local_now(2026, 3, 25);
    }
    void TearDown() override { TestPlatform::uninstall(); }
    TestPlatform *clock_ = nullptr;
};

constexpr HintDate kNone = {};
constexpr HintDate kInvalid = {0, 0, INVALID_YEAR};
// Years count from 1900, so 126 is 2026. These three dates must move together with the date given
// to set_local_now in SetUp.
constexpr HintDate kYesterday = {3, 24, 126};
constexpr HintDate kToday = {3, 25, 126};
constexpr HintDate kTomorrow = {3, 26, 126};

// A fetched hint and a stored one at start-up, side by side: they part only
// on invalid dates and on an id that is listed already.
TEST_F(HintAdmissionTest, FetchedAndStoredHintsDifferOnlyWhereTheirRulesSay) {
    const struct {
        const char *name;
        HintDate start, end;
        bool id_listed, room;
        Admission fetched, stored;
    } cases[] = {
        {"no dates", kNone, kNone, false, true, Admission::Listed, Admission::Listed},
        {"begun today", kToday, kTomorrow, false, true, Admission::Listed, Admission::Listed},
        {"starts tomorrow", kTomorrow, kNone, false, true, Admission::Later, Admission::Later},
        {"a full list", kNone, kNone, false, false, Admission::Later, Admission::Later},
        {"ends today", kNone, kToday, false, true, Admission::Ended, Admission::Ended},
        {"ended", kNone, kYesterday, true, true, Admission::Ended, Admission::Ended},
        {"id listed", kNone, kNone, true, true, Admission::Replaces, Admission::Listed},
        {"id listed, starts tomorrow", kTomorrow, kNone, true, false, Admission::Replaces, Admission::Later},
        {"invalid start", kInvalid, kNone, false, true, Admission::InvalidDate, Admission::Listed},
        {"invalid end", kNone, kInvalid, false, true, Admission::InvalidDate, Admission::Ended},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HintRecord hint = {};
        hint.start_date = c.start;
        hint.end_date = c.end;
        EXPECT_EQ(c.fetched, admit_hint(hint, c.id_listed, c.room, kFetchedHintRules));
        EXPECT_EQ(c.stored, admit_hint(hint, c.id_listed, c.room, kStoredHintRules));
    }
}

}  // namespace
