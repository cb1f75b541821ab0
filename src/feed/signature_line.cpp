#include "feed/signature_line.h"

#include <cstring>

#include "core/base64.h"

namespace {

constexpr char kVersionField[] = " 1 ";
constexpr size_t kLongestTime = 10;  // 4294967295

}  // namespace

bool parse_signature_line(const char *text, size_t length, SignatureLine *line) {
    const size_t start = sizeof kSignatureLineStart - 1;
    const size_t version = sizeof kVersionField - 1;
    if (length < start + version || memcmp(text, kSignatureLineStart, start) != 0 ||
        memcmp(text + start, kVersionField, version) != 0)
        return false;
    size_t at = start + version;
    const size_t digits_from = at;
    uint64_t time = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9' && at - digits_from < kLongestTime + 1) {
        time = time * 10 + static_cast<uint64_t>(text[at] - '0');
        at++;
    }
    const size_t digits = at - digits_from;
    if (digits == 0 || digits > kLongestTime || (digits > 1 && text[digits_from] == '0') || time > UINT32_MAX)
        return false;
    if (at >= length || text[at] != ' ') return false;
    const size_t signature_from = at + 1;
    SignatureLine read;
    if (!base64_decode(text + signature_from, length - signature_from, read.signature, sizeof read.signature))
        return false;
    read.signed_at = static_cast<uint32_t>(time);
    memcpy(read.signed_at_text, text + digits_from, digits);
    read.signed_at_text[digits] = 0;
    *line = read;
    return true;
}
