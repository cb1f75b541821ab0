#include "feed/feed_values.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "library_fixture.h"
#include "library_reset.h"

namespace {

class FeedValuesTest : public LibraryTest {
protected:
    // clock_ comes from LibraryTest, so the base SetUp runs before the date is set. Both staging
    // areas are cleared here, which lets a test store values at once.
    void SetUp() override {
        LibraryTest::SetUp();
        clock_->set_local_now(2026, 3, 25);
        feed_values_().clear_options();
        feed_values_().clear_hint();
    }
    // A value line as the scanner hands it over: everything after the colon.
    void value(FeedKeyword keyword, const std::string &line) {
        // The length goes along with the pointer, so a NUL inside the line reaches store_value
        // instead of cutting the line short here.
        feed_values_().store_value(keyword, line.data(), line.size());
    }
    // The least that apply_options accepts: attempts and a url, with everything else at its
    // cleared value. A case then spoils one field.
    void stage_valid_options() {
        value(FeedKeyword::Attempts, "3\n");
        value(FeedKeyword::Url, "feed.test/hints.txt\n");
    }
};

// White space and a single sign may lead, then digits count up to the first other character.
// Without digits the result is 0, hence "+-5" and "- 5". 4294967297 is 2^32 + 1, which leaves 1.
TEST_F(FeedValuesTest, NumbersFollowTheUsualRules) {
    const struct {
        const char *text;
        int32_t number;
    } cases[] = {
        {"42", 42},         {"  \t\n\v\f\r7", 7}, {"+8", 8},        {"-1", -1},   {"12abc", 12},
        {"abc", 0},         {"", 0},              {"- 5", 0},       {"+-5", 0},   {"2147483647", 2147483647},
        {"4294967297", 1},  // beyond 32 bits: the low 32 bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.number, feed_number(c.text));
    }
}

// Widths differ by field: gethints and usedefaults keep eight bits, so 300 becomes 300 - 256 = 44
// and -1 becomes 255, while update and attempts keep 300 and 70000. Words win over numbers: "7
// session" gives 0, but "7 Session" is no match and falls back to the number 7.
TEST_F(FeedValuesTest, OptionValuesConvertByKeyword) {
    const struct {
        FeedKeyword keyword;
        const char *line;
        int32_t expected;
    } cases[] = {
        {FeedKeyword::Gethints, "300\n", 44},
        {FeedKeyword::Gethints, "7 session\n", 0},
        {FeedKeyword::Gethints, "SESSION\n", 0},
        {FeedKeyword::Gethints, "7 Session\n", 7},  // only the two spellings
        {FeedKeyword::Random, "yes\n", 1},
        {FeedKeyword::Random, "YES\n", 1},
        {FeedKeyword::Random, "yes and no\n", 1},
        {FeedKeyword::Random, "nothing\n", 0},
        {FeedKeyword::Random, "NO\n", 0},
        {FeedKeyword::Random, "Yes\n", 0},
        {FeedKeyword::Random, "2\n", 2},
        {FeedKeyword::Random, "257\n", 1},
        {FeedKeyword::Usedefaults, "257\n", 1},
        {FeedKeyword::Usedefaults, "-1\n", 255},
        {FeedKeyword::Update, "300\n", 300},
        {FeedKeyword::Update, "-20\n", -20},
        {FeedKeyword::Attempts, "70000\n", 70000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        value(c.keyword, c.line);
        const Options &o = feed_values_().staged_options();
        // The fields have different types, so the one named by the keyword is widened to int32_t
        // for a single comparison. The last branch takes whatever is left as attempts; a case with
        // another keyword needs a branch of its own.
        const int32_t got = c.keyword == FeedKeyword::Gethints      ? o.gethints
                            : c.keyword == FeedKeyword::Random      ? o.random
                            : c.keyword == FeedKeyword::Usedefaults ? o.usedefaults
                            : c.keyword == FeedKeyword::Update      ? o.update
                                                                    : static_cast<int32_t>(o.attempts);
        EXPECT_EQ(c.expected, got);
    }
}

// Only the end is trimmed, so " x" keeps its blank while a line of blanks becomes empty. Of 1500
// letters, 999 are kept.
TEST_F(FeedValuesTest, TextsAreTrimmedAtTheEndOnlyAndCut) {
    const struct {
        std::string line;
        std::string stored;
    } cases[] = {
        {"abc \t\r\n", "abc"},
        {" x\n", " x"},
        {"   \n", ""},
        {"\n", ""},
        {std::string("ab\0cd\n", 6), "ab"},  // a NUL ends the text
        {std::string(1500, 'z') + "\n", std::string(999, 'z')},
        {"a:b c\n", "a:b c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // Id is staged with the hint and Referrer with the options, so both areas are checked.
        // Nothing is cleared between cases: "a:b c" has to replace 999 letters completely.
        value(FeedKeyword::Id, c.line);
        value(FeedKeyword::Referrer, c.line);
        EXPECT_EQ(c.stored, feed_values_().staged_hint().id);
        EXPECT_EQ(c.stored, feed_values_().staged_options().referrer);
    }
}

// The variant is the role the text is parsed in, and it decides which words count: "now" is a
// start, "never" an end, and each is invalid the other way round.
struct DateCase {
    const char *text;
    DateVariant variant;
    HintDate expected;
};

// Month and day are 0 here as well as in kNoDate, so the year alone tells an invalid date from an
// absent one.
constexpr HintDate kInvalid = {0, 0, INVALID_YEAR};
constexpr HintDate kNoDate = {0, 0, 0};

// Years are held as an offset from 1900: 2002 is 102, and the short year 99 means 2099, held as
// 199. The two separators must be the same, either / or -. The day is checked against 31 whatever
// the month, so 4/31 passes. The word is looked for anywhere in the text, which makes "snowy" a
// "now".
TEST_F(FeedValuesTest, DatesReadMonthFirstWithTheirSeparators) {
    const DateCase cases[] = {
        {"now", DateVariant::Start, kNoDate},
        {"snowy", DateVariant::Start, kNoDate},
        {"NOW", DateVariant::Start, kNoDate},
        {"now", DateVariant::End, kInvalid},
        {"never", DateVariant::End, kNoDate},
        {"never", DateVariant::Start, kInvalid},
        {"now", DateVariant::Option, kInvalid},
        {"6/30/2002", DateVariant::End, {6, 30, 102}},
        {"6-30-02", DateVariant::Start, {6, 30, 102}},
        {"12/31-2002", DateVariant::Start, kInvalid},
        {"1.2.2003", DateVariant::Start, kInvalid},
        {"0/1/2003", DateVariant::Start, kInvalid},
        {"13/1/2003", DateVariant::Start, kInvalid},
        {"1/0/2003", DateVariant::Start, kInvalid},
        {"1/32/2003", DateVariant::Start, kInvalid},
        {"4/31/2003", DateVariant::Start, {4, 31, 103}},
        {"1/2/99", DateVariant::Start, {1, 2, 199}},
        {"1/2/0", DateVariant::Start, {1, 2, 100}},
        {"1/2/", DateVariant::Start, {1, 2, 100}},
        {"1/2/100", DateVariant::Start, kInvalid},
        {"1/2/1999", DateVariant::Start, kInvalid},
        {"1/2/-5", DateVariant::Start, kInvalid},
        // The store keeps years up to 2154; a later one would come back as
        // another year after a restart.
        {"1/2/2154", DateVariant::Option, {1, 2, 254}},
        {"1/2/2155", DateVariant::Option, kInvalid},
        {"6/30/2999", DateVariant::End, kInvalid},
        {"6/1/2999", DateVariant::Start, kInvalid},
        {"1/2/2003 and more", DateVariant::Option, {1, 2, 103}},
        {"1/2", DateVariant::Start, kInvalid},
        {"", DateVariant::Start, kInvalid},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.text);
        const HintDate got = parse_feed_date(c.text, c.variant);
        EXPECT_EQ(c.expected.month, got.month);
        EXPECT_EQ(c.expected.day, got.day);
        EXPECT_EQ(c.expected.year, got.year);
    }
}

TEST_F(FeedValuesTest, OptionsApplyOnlyWhenAllFourTestsPass) {
    const struct {
        const char *name;
        FeedKeyword keyword;
        const char *line;
        FeedVerdict verdict;
    } cases[] = {
        {"attempts 0", FeedKeyword::Attempts, "0\n", FeedVerdict::NoAttempts},
        {"usedefaults 2", FeedKeyword::Usedefaults, "2\n", FeedVerdict::BadUsedefaults},
        {"random 2", FeedKeyword::Random, "2\n", FeedVerdict::BadRandom},
        {"empty url", FeedKeyword::Url, "  \n", FeedVerdict::NoUrl},
        // The prefix alone would load back as no address and end downloads for good.
        {"url of the prefix alone", FeedKeyword::Url, "http://\n", FeedVerdict::NoUrl},
        {"url of the prefix and blanks", FeedKeyword::Url, " http:// \t\n", FeedVerdict::NoUrl},
        // What the store cannot keep in 16 bits would change at a restart.
        {"attempts 65536", FeedKeyword::Attempts, "65536\n", FeedVerdict::AttemptsTooLarge},
        {"attempts -1", FeedKeyword::Attempts, "-1\n", FeedVerdict::AttemptsTooLarge},
        {"update 65536", FeedKeyword::Update, "65536\n", FeedVerdict::UpdateOutOfRange},
        {"update 70000", FeedKeyword::Update, "70000\n", FeedVerdict::UpdateOutOfRange},
        {"update -1", FeedKeyword::Update, "-1\n", FeedVerdict::UpdateOutOfRange},
    };
    ASSERT_EQ(1, _velmora_init(app(), 10, 3, "cgi.test", "feed.test", "backup.test", 2, 1, 1, "r",
                               record_display, nullptr));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed_values_().clear_options();
        stage_valid_options();
        value(c.keyword, c.line);
        EXPECT_EQ(c.verdict, feed_values_().apply_options());
        LibraryLock lock;
        EXPECT_EQ(10, g_settings.options.update);
        EXPECT_STREQ("http://feed.test", g_settings.options.url);
    }
}

// An applied block is not merged into the old settings: update was 10 and cgi was set, yet both
// are empty afterwards because the block does not name them. The application name and the display
// callback lie outside the options and survive.
TEST_F(FeedValuesTest, AppliedOptionsReplaceEveryField) {
    ASSERT_EQ(1, _velmora_init(app(), 10, 3, "cgi.test", "feed.test", "backup.test", 2, 1, 1, "r",
                               record_display, nullptr));
    value(FeedKeyword::Attempts, "3\n");
    value(FeedKeyword::Url, " feed.test/x\n");  // the blank goes before the prefix does
    value(FeedKeyword::Date, "6/30/2002\n");
    EXPECT_EQ(FeedVerdict::Applied, feed_values_().apply_options());
    LibraryLock lock;
    const Options &o = g_settings.options;
    EXPECT_EQ(0, o.update);  // not in the block: cleared
    EXPECT_EQ(0, o.gethints);
    EXPECT_STREQ("", o.cgi);  // none: no reports, no backup
    EXPECT_STREQ("http://feed.test/x", o.url);
    EXPECT_STREQ("", o.backupurl);
    EXPECT_EQ(3u, o.attempts);
    EXPECT_EQ(6, o.option_date.month);
    EXPECT_EQ(0, o.usedefaults);
    EXPECT_EQ(0, o.random);
    EXPECT_STREQ("", o.referrer);
    EXPECT_STREQ(app(), g_settings.application_name);
    EXPECT_EQ(record_display, g_settings.display_callback);
}

// A start date is inclusive and an end date exclusive: with today at 3/25, a hint starting 3/25 is
// listed and one ending 3/25 has ended. A listed id is replaced at once even if the new start is
// tomorrow, but an ended or invalid hint leaves the listed record as it was.
TEST_F(FeedValuesTest, HintCommitFollowsTheDates) {
    const struct {
        const char *name;
        const char *id;
        const char *start;
        const char *end;
        FeedVerdict verdict;
        // Two defaults are listed before each commit, so 3 means the hint was appended and 2 that
        // the list did not grow.
        int32_t count_after;
    } cases[] = {
        {"no dates", "fresh", nullptr, nullptr, FeedVerdict::Listed, 3},
        {"starts today", "fresh", "3/25/2026", "never", FeedVerdict::Listed, 3},
        {"started earlier", "fresh", "1/1/2026", "12/31/2026", FeedVerdict::Listed, 3},
        {"starts tomorrow", "fresh", "3/26/2026", nullptr, FeedVerdict::StoredForLater, 2},
        {"starts tomorrow, id listed", "d1", "3/26/2026", nullptr, FeedVerdict::Replaced, 2},
        {"ends today", "d1", nullptr, "3/25/2026", FeedVerdict::Ended, 2},
        {"ended", "fresh", nullptr, "3/24/2026", FeedVerdict::Ended, 2},
        {"invalid start", "fresh", "soon", nullptr, FeedVerdict::InvalidDate, 2},
        {"invalid end", "d1", nullptr, "later", FeedVerdict::InvalidDate, 2},
        {"case-sensitive id", "D1", nullptr, nullptr, FeedVerdict::Listed, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh library, hints listed or replaced by one case would upset the counts and
        // texts of the next.
        library_state_reset();
        ASSERT_EQ(1, init());
        ASSERT_EQ(1, add("d0"));
        ASSERT_EQ(1, add("d1", "old line"));
        feed_values_().clear_hint();
        value(FeedKeyword::Id, std::string(c.id) + "\n");
        value(FeedKeyword::Line1, "new line\n");
        // A null date stores no line at all, so the date stays as clear_hint left it, as with a
        // feed that omits the keyword.
        if (c.start) value(FeedKeyword::Start, std::string(c.start) + "\n");
        if (c.end) value(FeedKeyword::End, std::string(c.end) + "\n");
        EXPECT_EQ(c.verdict, feed_values_().commit_hint());
        LibraryLock lock;
        EXPECT_EQ(c.count_after, g_hints.count);
        // An appended hint is not counted as a default, and a replaced d1 still is.
        EXPECT_EQ(2, g_hints.default_count);
        const bool replaced = c.verdict == FeedVerdict::Replaced;
        // Position 1 holds d1, whose text may change only when the verdict is Replaced.
        EXPECT_STREQ(replaced ? "new line" : "old line", g_hints.entries[1]->line1);
    }
}

// All entries share the id "d", so "extra" finds neither an entry to replace nor room to be
// appended.
TEST_F(FeedValuesTest, ACommitToAFullListKeepsTheHintStoredOnly) {
    ASSERT_EQ(1, init());
    for (int i = 0; i < kHintListCapacity; i++) ASSERT_EQ(1, add("d"));
    value(FeedKeyword::Id, "extra\n");
    EXPECT_EQ(FeedVerdict::StoredForLater, feed_values_().commit_hint());
    EXPECT_EQ(kHintListCapacity, _velmora_counthints());
    // A hint that goes to the registry alone needs no record; one that takes
    // a listed hint's place does.
    clock_->fail_call(Call::AllocateRecord, 1);
    // The same hint can be committed again without staging it anew, since commit_hint leaves the
    // staged values in place.
    EXPECT_EQ(FeedVerdict::StoredForLater, feed_values_().commit_hint());
    // Changing the id to a listed one sends the commit down the replacing path, where the failed
    // allocation shows as NoMemory.
    value(FeedKeyword::Id, "d\n");
    clock_->fail_call(Call::AllocateRecord, 1);
    EXPECT_EQ(FeedVerdict::NoMemory, feed_values_().commit_hint());
}

// The values code on its own, as a program other than the library runs it:
// finished blocks reach the caller's sink, refused ones do not, and nothing
// of the library's state is touched.
TEST(FeedValuesSinkTest, FinishedBlocksReachTheCallersSink) {
    struct Received {
        std::vector<std::string> blocks;
    } received;
    // The callbacks capture nothing and reach received through the context pointer, so received
    // must live as long as values does.
    const FeedSink sink = {
        &received,
        [](void *context, const Options &options) {
            static_cast<Received *>(context)->blocks.push_back(std::string("options ") + options.url);
        },
        [](void *context, const HintRecord &hint) {
            static_cast<Received *>(context)->blocks.push_back(std::string("hint ") + hint.id);
            // commit_hint passes this verdict on to its caller, as the "spring" block shows. The
            // options callback returns nothing; Applied comes from apply_options itself.
            return FeedVerdict::StoredForLater;
        },
    };
    FeedValues values("Publisher", sink);
    const auto line = [&](FeedKeyword keyword, const std::string &text) {
        values.store_value(keyword, text.data(), text.size());
    };
    values.clear_options();
    line(FeedKeyword::Attempts, "2\n");
    line(FeedKeyword::Url, " feed.test\n");
    EXPECT_EQ(FeedVerdict::Applied, values.apply_options());
    // Drops the 2 attempts of the block before, so a url alone is refused with NoAttempts.
    values.clear_options();
    line(FeedKeyword::Url, "feed.test\n");
    EXPECT_EQ(FeedVerdict::NoAttempts, values.apply_options());
    values.clear_hint();
    line(FeedKeyword::Id, "spring\n");
    EXPECT_EQ(FeedVerdict::StoredForLater, values.commit_hint());
    values.clear_hint();
    // The literal stands for an a, one backslash and a b. The backslash makes the id unacceptable,
    // and the sink is not called.
    line(FeedKeyword::Id, "a\\b\n");
    EXPECT_EQ(FeedVerdict::BadId, values.commit_hint());
    // The block as staged, before the sink normalised anything.
    EXPECT_EQ((std::vector<std::string>{"options  feed.test", "hint spring"}), received.blocks);
    // "Publisher" went to the constructor only, so the library's own application name must still
    // be empty.
    LibraryLock lock;
    EXPECT_STREQ("", g_settings.application_name);
    EXPECT_EQ(0, g_hints.count);
}

}  // namespace
