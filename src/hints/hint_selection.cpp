#include "hints/hint_selection.h"

#include <cstring>

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "hints/random_draw.h"

namespace {

struct RotationPool {
    int32_t base;
    int32_t size;
};

// Default hints leave the rotation once other hints exist, unless
// usedefaults keeps them in.
RotationPool rotation_pool() {
    const int32_t fetched = g_hints.count - g_hints.default_count;
    if (g_settings.options.usedefaults == 0 && fetched >= 1) return {g_hints.default_count, fetched};
    return {0, g_hints.count};
}

}  // namespace

void step_in_order() {
    const RotationPool pool = rotation_pool();
    int32_t next = g_hints.current + 1;
    if (g_hints.current == kNoPosition || next >= g_hints.count) next = pool.base;
    g_hints.current = next;  // stored once: readers never see a position outside the list
}

void step_random() {
    const RotationPool pool = rotation_pool();
    int32_t next = pool.base;
    if (pool.size > 1) {
        // With two or more in the pool a draw differs from current soon; when
        // current lies outside the pool the first draw already does.
        do {
            next = pool.base + random_draw() % pool.size;
        } while (next == g_hints.current);
    }
    g_hints.current = next;
}

void select_next_hint() {
    if (g_settings.options.random != 0) {
        step_random();
    } else {
        step_in_order();
    }
}

void show_current_hint() {
    TextField line1;
    TextField line2;
    VelmoraDisplayCallback display;
    {
        LibraryLock lock;
        const HintRecord *record = list_current_record();
        display = g_settings.display_callback;
        if (!record || !display) return;
        memcpy(line1, record->line1, sizeof line1);
        memcpy(line2, record->line2, sizeof line2);
    }
    display(line1, line2);
}
