/*
 * Checks how the next hint is chosen, in order or at random, and what _velmora_selecthint does
 * with the choice. The pool starts at position 0 when defaults are in use or nothing has been
 * fetched, otherwise at the first fetched hint. Tests build a list with make_list, place the
 * current position, then step through select_next_hint or the public call and compare positions,
 * shown hints and the restart flag.
 */
#include <set>

#include "core/settings.h"
#include "hints/hint_selection.h"
#include "library_fixture.h"
#include "library_reset.h"

namespace {

class SelectionTest : public LibraryTest {
protected:
    // D default hints and F fetched hints behind them.
    void make_list(int defaults, int fetched, uint8_t usedefaults, uint8_t random) {
        ASSERT_EQ(1, init(10, usedefaults, random));
        for (int i = 0; i < defaults; i++) ASSERT_EQ(1, add(("d" + std::to_string(i)).c_str()));
        for (int i = 0; i < fetched; i++) add_fetched(("f" + std::to_string(i)).c_str());
    }
    std::vector<int32_t> steps(int n) {
        std::vector<int32_t> positions;
        for (int i = 0; i < n; i++) {
            // Locked for each step, covering both the selection and the read of the position it
            // left.
            LibraryLock lock;
            select_next_hint();
            positions.push_back(g_hints.current);
        }
        return positions;
    }
};

struct InOrderCase {
    const char *name;
    int defaults, fetched;
    uint8_t usedefaults;
    // The position before the first step; -1 means that no hint is current.
    int32_t current;
    std::vector<int32_t> expected;
};

// With three defaults and two fetched hints the pool is 3 to 4, so 4 wraps to 3. A current default
// outside the pool is not skipped over: from 0 the steps go 1, 2, 3, 4 and only then wrap to 3.
TEST_F(SelectionTest, InOrderStepsWrapToThePoolBase) {
    const InOrderCase cases[] = {
        {"one hint", 1, 0, 0, -1, {0, 0, 0}},
        {"defaults only rotate", 3, 0, 0, -1, {0, 1, 2, 0}},
        {"defaults leave the pool", 3, 2, 0, 3, {4, 3, 4}},
        {"no skip forward from a default", 3, 2, 0, 0, {1, 2, 3, 4, 3, 4}},
        {"first step goes to the base", 3, 2, 0, -1, {3, 4, 3}},
        {"usedefaults keeps them", 3, 2, 1, -1, {0, 1, 2, 3, 4, 0}},
    };
    for (const InOrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        library_state_reset();
        make_list(c.defaults, c.fetched, c.usedefaults, 0);
        set_current(c.current);
        EXPECT_EQ(c.expected, steps(static_cast<int>(c.expected.size())));
    }
}

TEST_F(SelectionTest, RandomStepsStayInThePoolAndNeverRepeat) {
    make_list(3, 2, 1, 1);
    std::set<int32_t> seen;
    // No real position, so the first draw passes the check for repeats.
    int32_t before = -1;
    for (int32_t position : steps(500)) {
        ASSERT_GE(position, 0);
        ASSERT_LE(position, 4);
        ASSERT_NE(before, position);
        seen.insert(position);
        before = position;
    }
    EXPECT_EQ(5u, seen.size());

    library_state_reset();
    make_list(3, 2, 0, 1);
    set_current(0);  // outside the pool: the first draw stands
    for (int32_t position : steps(200)) ASSERT_TRUE(position == 3 || position == 4);
}

// With a single hint in the pool, the rule against repeats has to give way, or no draw could ever
// be accepted. Three defaults and one fetched hint leave only position 3.
TEST_F(SelectionTest, ARandomPoolOfOneGivesItsBaseEveryTime) {
    make_list(3, 1, 0, 1);
    EXPECT_EQ((std::vector<int32_t>{3, 3, 3}), steps(3));
    library_state_reset();
    make_list(1, 0, 0, 1);
    EXPECT_EQ((std::vector<int32_t>{0, 0}), steps(2));
}

// -2 asks for the next hint in order and -1 for a random one, and neither looks at the configured
// rotation.
TEST_F(SelectionTest, SelectHintPicksItsStepWhateverTheRandomSetting) {
    make_list(4, 0, 0, 1);  // random rotation configured
    set_current(1);
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 0));
    EXPECT_EQ(2, current());
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 0));
    EXPECT_EQ(3, current());

    library_state_reset();
    make_list(4, 0, 0, 0);  // in order configured: -1 still draws
    set_current(0);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(1, _velmora_selecthint(-1, 0, 0));
        seen.insert(current());
    }
    EXPECT_EQ(4u, seen.size());
}

TEST_F(SelectionTest, SelectHintRefusesOtherPositionsAndEmptyLists) {
    ASSERT_EQ(1, init());
    EXPECT_EQ(-1, _velmora_selecthint(-2, 1, 1));  // empty list
    // Calls init a second time without a reset in between, which still succeeds.
    make_list(3, 0, 0, 0);
    set_current(1);
    // The argument is a command and not an index, so even valid list positions such as 0 and 1 are
    // refused.
    for (int32_t position : {0, 1, 3, -3, 1000, -1000}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(-1, _velmora_selecthint(position, 1, 1));
        EXPECT_EQ(1, current());
    }
    // Both flags were passed as 1, yet a refused call neither shows a hint nor asks for a restart.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(0, g_reset_flag.load());
}

// The second argument shows the chosen hint and the third raises the restart flag. The position
// moves on in either case.
TEST_F(SelectionTest, ShowAndRestartAreSeparateChoices) {
    make_list(3, 0, 0, 0);
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 1));  // before start: works on the defaults
    EXPECT_EQ(0, current());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(1, g_reset_flag.load());
    // Cleared by hand, so that the next check proves the second call did not raise it.
    g_reset_flag = 0;
    ASSERT_EQ(1, _velmora_selecthint(-2, 1, 0));
    EXPECT_EQ(std::vector<std::string>{"d1"}, shown());
    EXPECT_EQ(0, g_reset_flag.load());
    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    // make_list adds hints by id alone, and the id then serves as line1, so "d1" confirms that
    // position 1 is current.
    ASSERT_EQ(1, _velmora_gethint(line1, line2));
    EXPECT_STREQ("d1", line1);
}

}  // namespace
