// Fixed text fields: every text the library keeps lives in one of these.
#ifndef VELMORA_TEXT_FIELD_H
#define VELMORA_TEXT_FIELD_H

#include <cstddef>

// 999 characters and the terminator: the size that hosts, feeds and the
// registry all agree on.
constexpr size_t kTextFieldBytes = 1000;

using TextField = char[kTextFieldBytes];

// Copies text into field, cut to 999 characters; the rest of the field is
// zero-filled. A null text stores an empty one.
void text_copy(TextField &field, const char *text);

// Writes prefix and then text into field, cut as text_copy does.
void text_copy_after(TextField &field, const char *prefix, const char *text);

// Appends text at buffer[used], cut to what fits in bytes with a terminator,
// and returns the new length. Formatted printing would pull a large printf
// into the DLL; paths and names need only this.
size_t text_append(char *buffer, size_t bytes, size_t used, const char *text);

#endif  // VELMORA_TEXT_FIELD_H
