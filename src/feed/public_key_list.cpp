#include "feed/public_key_list.h"

#include <cstring>

#include "core/base64.h"

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

PublicKeys read_public_keys(const char *text, size_t length) {
    PublicKeys keys;
    const void *nul = memchr(text, 0, length);
    if (nul) length = static_cast<size_t>(static_cast<const char *>(nul) - text);
    const size_t start = sizeof kPublicKeyStart - 1;
    size_t at = 0;
    while (at < length) {
        if (is_separator(text[at])) {
            at++;
            continue;
        }
        size_t end = at;
        while (end < length && !is_separator(text[end])) end++;
        keys.carried = true;
        const size_t entry = end - at;
        if (keys.count < kMostKeys && entry > start && memcmp(text + at, kPublicKeyStart, start) == 0 &&
            base64_decode(text + at + start, entry - start, keys.points[keys.count], kPublicPointBytes))
            keys.count++;
        at = end;
    }
    return keys;
}
