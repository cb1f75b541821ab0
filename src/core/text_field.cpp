/*
 * Copies, appends and trims terminated texts, cutting what a fixed buffer cannot hold.
 */
#include "core/text_field.h"

#include <cstring>

void text_copy_after(TextField &field, const char *prefix, const char *text) {
    size_t used = 0;
    const char *parts[] = {prefix, text};
    for (const char *part : parts) {
        if (!part) continue;
        while (used < kTextFieldBytes - 1 && *part) field[used++] = *part++;
    }
    // used is at most 999 here, so at least one zero is written: the terminator.
    memset(field + used, 0, kTextFieldBytes - used);
}

size_t text_append(char *buffer, size_t bytes, size_t used, const char *text) {
    while (used + 1 < bytes && *text) buffer[used++] = *text++;
    if (used < bytes) buffer[used] = 0;
    return used;
}

void text_copy(TextField &field, const char *text) { text_copy_after(field, nullptr, text); }

TextSpan without_blanks(const char *text) {
    while (*text == ' ' || *text == '\t') text++;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) length--;
    // Trailing blanks stay in the text behind the span, so callers must go by length, not by the
    // terminator.
    return {text, length};
}
