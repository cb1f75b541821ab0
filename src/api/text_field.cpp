/*
 * Fills fixed text fields; prefix and text share one running length, so together they stop at 999
 * bytes.
 */
#include "api/text_field.h"

#include <cstring>

void text_copy_after(TextField &field, const char *prefix, const char *text) {
    size_t used = 0;
    const char *parts[] = {prefix, text};
    for (const char *part : parts) {
        if (!part) continue;
        while (used < kTextFieldBytes - 1 && *part) field[used++] = *part++;
    }
    // At least one byte remains here for the terminator.
    memset(field + used, 0, kTextFieldBytes - used);
}

void text_copy(TextField &field, const char *text) { text_copy_after(field, nullptr, text); }
