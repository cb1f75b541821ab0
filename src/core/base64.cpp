#include "core/base64.h"

namespace {

// The value of one character of the alphabet, or -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool base64_decode(const char *text, size_t length, uint8_t *out, size_t bytes) {
    if (length != base64_length(bytes)) return false;
    size_t written = 0;
    for (size_t group = 0; group < length; group += 4) {
        // The bytes this group carries: three, or fewer in the last one.
        const size_t carried = bytes - written < 3 ? bytes - written : 3;
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; i++) {
            const char c = text[group + i];
            int value;
            if (i > carried) {
                if (c != '=') return false;
                value = 0;
            } else {
                value = sextet(c);
                if (value < 0) return false;
            }
            bits = bits << 6 | static_cast<uint32_t>(value);
        }
        // A canonical text leaves the bits after its last byte zero.
        if ((bits & ((uint32_t{1} << (8 * (3 - carried))) - 1)) != 0) return false;
        for (size_t i = 0; i < carried; i++) out[written++] = static_cast<uint8_t>(bits >> (16 - 8 * i));
    }
    return true;
}
