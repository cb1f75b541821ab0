/*
 * Checks the hint list's lookup by id, replacement, appending and release, and how these keep the
 * count, the default count and the current position in step. Tests fill the list through the
 * fixture, then take the library lock before they call the list functions or read g_hints
 * directly.
 */
#include "library_fixture.h"

namespace {

class HintListTest : public LibraryTest {
protected:
    // Builds a record for list_replace. The tests do not release it after handing it over.
    HintRecord *make(const char *id, const char *line1) {
        HintRecord *record = record_new();
        snprintf(record->id, sizeof record->id, "%s", id);
        snprintf(record->line1, sizeof record->line1, "%s", line1);
        return record;
    }
};

TEST_F(HintListTest, FindIdComparesWholeTextsCaseSensitively) {
    ASSERT_EQ(1, init());
    for (const char *id : {"sale", "sale", "Sale", "sale2", ""}) ASSERT_EQ(1, add(id));
    LibraryLock lock;
    EXPECT_EQ(0, list_find_id("sale"));  // the first of two
    EXPECT_EQ(2, list_find_id("Sale"));
    EXPECT_EQ(3, list_find_id("sale2"));
    EXPECT_EQ(4, list_find_id(""));
    EXPECT_EQ(kNoPosition, list_find_id("sal"));
    EXPECT_EQ(kNoPosition, list_find_id("SALE"));
}

TEST_F(HintListTest, ReplaceKeepsPositionCountsAndCurrent) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a", "old"));
    ASSERT_EQ(1, add("b"));
    set_current(0);
    LibraryLock lock;
    // The new record takes over the old one's position, so current still points at 0 and now
    // yields the new text.
    list_replace(list_find_id("a"), make("a", "new"));
    EXPECT_EQ(2, g_hints.count);
    EXPECT_EQ(2, g_hints.default_count);
    EXPECT_EQ(0, g_hints.current);
    EXPECT_STREQ("new", list_current_record()->line1);
}

TEST_F(HintListTest, FindIdFollowsReplacementsAndAFullList) {
    ASSERT_EQ(1, init());
    // Ids repeat after 600 entries, so id0 stands at 0 and again at 600. The capacity must be
    // above 600 for this to hold.
    for (int i = 0; i < kHintListCapacity; i++) ASSERT_EQ(1, add(("id" + std::to_string(i % 600)).c_str()));
    LibraryLock lock;
    EXPECT_EQ(599, list_find_id("id599"));
    EXPECT_EQ(0, list_find_id("id0"));  // the first of two, not the one at 600
    list_replace(0, make("renamed", "r"));
    EXPECT_EQ(0, list_find_id("renamed"));
    EXPECT_EQ(600, list_find_id("id0"));  // now the only one
    list_release_all();
    EXPECT_EQ(kNoPosition, list_find_id("renamed"));
}

TEST_F(HintListTest, AppendAfterStartMovesTheDefaultBoundary) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("d1"));
    add_fetched("f1");
    // The order is now d1, f1, late with a default count of 2, so a position below that count does
    // not prove that a hint is a default.
    ASSERT_EQ(1, add("late"));  // counted as a default, but stands behind f1
    LibraryLock lock;
    EXPECT_EQ(3, g_hints.count);
    EXPECT_EQ(2, g_hints.default_count);
    EXPECT_STREQ("late", g_hints.entries[2]->id);
}

TEST_F(HintListTest, ReleaseAllEmptiesEverything) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    add_fetched("b");
    set_current(1);
    LibraryLock lock;
    list_release_all();
    EXPECT_EQ(0, g_hints.count);
    EXPECT_EQ(0, g_hints.default_count);
    // current must be reset too, or it would point past the end of an empty list.
    EXPECT_EQ(kNoPosition, g_hints.current);
    EXPECT_EQ(nullptr, list_current_record());
}

}  // namespace
