#include "hints/hint_list.h"

#include <cstring>

namespace {
// Apart from the list, so that the slots start out as zero-filled memory and
// take no room in the library file.
HintRecord *slots[kHintListCapacity];
}  // namespace

HintList g_hints = {slots, 0, 0, kNoPosition};

bool list_append(HintRecord *record) {
    if (g_hints.count >= kHintListCapacity) return false;
    g_hints.entries[g_hints.count] = record;
    g_hints.count++;
    return true;
}

int32_t list_find_id(const char *id) {
    for (int32_t position = 0; position < g_hints.count; position++) {
        if (strcmp(g_hints.entries[position]->id, id) == 0) return position;
    }
    return kNoPosition;
}

void list_replace(int32_t position, HintRecord *record) {
    HintRecord *old = g_hints.entries[position];
    g_hints.entries[position] = record;
    record_release(old);
}

void list_release_all() {
    for (int32_t position = 0; position < g_hints.count; position++) {
        record_release(g_hints.entries[position]);
        g_hints.entries[position] = nullptr;
    }
    g_hints.count = 0;
    g_hints.default_count = 0;
    g_hints.current = kNoPosition;
}

const HintRecord *list_current_record() {
    if (g_hints.current < 0 || g_hints.current >= g_hints.count) return nullptr;
    return g_hints.entries[g_hints.current];
}
