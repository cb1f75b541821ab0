#include "hints/hint_list.h"

#include <cstring>

namespace {
// Apart from the list, so that the slots start out as zero-filled memory and
// take no room in the library file.
HintRecord *slots[kHintListCapacity];

// The first position of each id, so that a feed of many hints does not
// compare every id with every listed one. Open addressing over twice the
// capacity; a slot holds position + 1, 0 when empty.
constexpr uint32_t kIndexSlots = 2048;
static_assert(kIndexSlots >= 2 * kHintListCapacity && (kIndexSlots & (kIndexSlots - 1)) == 0);
int16_t first_position[kIndexSlots];

uint32_t id_hash(const char *id) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (; *id; id++) hash = (hash ^ static_cast<unsigned char>(*id)) * 16777619u;
    return hash;
}

// The index slot that holds id, or the empty one where it would go.
uint32_t index_slot(const char *id) {
    uint32_t slot = id_hash(id) & (kIndexSlots - 1);
    while (first_position[slot] != 0 && strcmp(g_hints.entries[first_position[slot] - 1]->id, id) != 0)
        slot = (slot + 1) & (kIndexSlots - 1);
    return slot;
}

void index_position(int32_t position) {
    const uint32_t slot = index_slot(g_hints.entries[position]->id);
    if (first_position[slot] == 0) first_position[slot] = static_cast<int16_t>(position + 1);
}

void rebuild_index() {
    memset(first_position, 0, sizeof first_position);
    for (int32_t position = 0; position < g_hints.count; position++) index_position(position);
}
}  // namespace

HintList g_hints = {slots, 0, 0, kNoPosition};

bool list_append(HintRecord *record) {
    if (g_hints.count >= kHintListCapacity) return false;
    g_hints.entries[g_hints.count] = record;
    g_hints.count++;
    index_position(g_hints.count - 1);
    return true;
}

int32_t list_find_id(const char *id) {
    const int16_t found = first_position[index_slot(id)];
    return found != 0 ? found - 1 : kNoPosition;
}

void list_replace(int32_t position, HintRecord *record) {
    HintRecord *old = g_hints.entries[position];
    g_hints.entries[position] = record;
    const bool same_id = strcmp(old->id, record->id) == 0;
    record_release(old);
    if (!same_id) rebuild_index();
}

void list_release_all() {
    for (int32_t position = 0; position < g_hints.count; position++) {
        record_release(g_hints.entries[position]);
        g_hints.entries[position] = nullptr;
    }
    g_hints.count = 0;
    g_hints.default_count = 0;
    g_hints.current = kNoPosition;
    memset(first_position, 0, sizeof first_position);
}

const HintRecord *list_current_record() {
    if (g_hints.current < 0 || g_hints.current >= g_hints.count) return nullptr;
    return g_hints.entries[g_hints.current];
}
