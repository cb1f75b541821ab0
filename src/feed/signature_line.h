// The first line of a signed feed's body, the signature the publisher puts
// there, and the text it signs before the body.
#ifndef VELMORA_SIGNATURE_LINE_H
#define VELMORA_SIGNATURE_LINE_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// What a body's first line begins with when it means to be a signature line;
// the feed scanner reads it as a comment.
constexpr char kSignatureLineStart[] = "// velmora-signature";

// The longest line that can parse, "\r\n" included; a longer one cannot.
constexpr size_t kSignatureLineBytes = 128;

// The signed text begins with this, then the application's name, "\n", the
// time as written in the line, "\n", and then the body after the line.
constexpr char kSignedMessageStart[] = "velmora-feed-signature 1\n";

struct SignatureLine {
    uint32_t signed_at;          // seconds since 1970 (UTC)
    char signed_at_text[11];     // as written, the signed form
    uint8_t signature[kSignatureBytes];
};

// Reads "// velmora-signature 1 <signed-at> <signature>" from the line's
// bytes (its "\n" and a "\r" before it already left out). False for any
// other text, with line untouched.
bool parse_signature_line(const char *text, size_t length, SignatureLine *line);

#endif  // VELMORA_SIGNATURE_LINE_H
