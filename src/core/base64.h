// The standard base64 alphabet with '=' padding, decoded strictly: keys and
// signatures travel in it.
#ifndef VELMORA_BASE64_H
#define VELMORA_BASE64_H

#include <cstddef>
#include <cstdint>

// The length of the text that encodes bytes bytes, padding included.
constexpr size_t base64_length(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Decodes exactly base64_length(bytes) characters of text into bytes bytes
// of out. False for a text of another length, a character outside the
// alphabet, padding anywhere but at its end or bits left over after the last
// byte; out then holds nothing useful.
bool base64_decode(const char *text, size_t length, uint8_t *out, size_t bytes);

#endif  // VELMORA_BASE64_H
