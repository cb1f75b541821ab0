/*
 * Hint records are raw bytes from the platform's allocator: memset and memcpy stand in for
 * constructors and no destructor runs, so HintRecord must stay trivially copyable.
 */
#include "core/hint_record.h"

#include <cstring>

#include "platform/platform.h"

HintRecord *record_new() {
    void *memory = platform().allocate_record(sizeof(HintRecord));
    if (memory) memset(memory, 0, sizeof(HintRecord));
    return static_cast<HintRecord *>(memory);
}

HintRecord *record_new_copy(const HintRecord &hint) {
    void *memory = platform().allocate_record(sizeof(HintRecord));
    if (memory) memcpy(memory, &hint, sizeof(HintRecord));
    return static_cast<HintRecord *>(memory);
}

void record_release(HintRecord *record) {
    if (record) platform().release_record(record);
}
