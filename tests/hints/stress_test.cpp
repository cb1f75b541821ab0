// Host-thread exports racing worker rotations; run under TSan in CI.
#include <atomic>
#include <cstring>

#include "core/settings.h"
#include "library_fixture.h"

namespace {

class StressTest : public LibraryTest {};

TEST_F(StressTest, HostExportsAgainstFreeRunningRotations) {
    ASSERT_EQ(1, init(1, 1, 1));
    for (int i = 0; i < 20; i++) ASSERT_EQ(1, add(("hint" + std::to_string(i)).c_str()));
    clock_->set_free_running(true);
    ASSERT_EQ(1, _velmora_start());

    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    for (int i = 0; i < 20000; i++) {
        ASSERT_EQ(1, _velmora_gethint(line1, line2));
        ASSERT_EQ(0, strncmp(line1, "hint", 4));
        ASSERT_EQ(20, _velmora_counthints());
        ASSERT_EQ(1, _velmora_selecthint(i % 2 ? -1 : -2, i % 3 == 0, i % 5 == 0));
        // The worker may rotate between two of these calls, so the exact index can't be foretold;
        // what must hold is the range 0 to 19 set by the twenty added hints.
        const int32_t position = current();
        ASSERT_GE(position, 0);
        ASSERT_LT(position, 20);
    }
    _velmora_close();
    // Read right after _velmora_close returns, so zero means the worker had ended by then and not
    // some time later.
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_GT(RecordingHost::get().shown_count(), 1u);
}

}  // namespace
