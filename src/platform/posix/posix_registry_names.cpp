/*
 * Splits backslash paths into key names and maps each name to a directory entry and back. Names
 * are folded to lower-case ASCII before encoding, so spellings that differ only in ASCII case land
 * on the same entry, and the case of creation survives only in the .name file. A short encoding
 * can be decoded again; a long one is cut and hashed, so the stored name is the way back from it.
 */
#include "platform/posix/posix_registry_names.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace posix_registry {

namespace {

// Counts encoded bytes, not name bytes: 66 escaped bytes give 198 and stay whole, 67 give 201 and
// are cut.
constexpr size_t kPlainEncodingMax = 200;  // longer ones are cut and hashed
// A cut name has 160 + 1 + 16 = 177 bytes. The cut may split an escape, which does no harm because
// cut names are not decoded.
constexpr size_t kCutEncoding = 160;

bool valid_key_name(const char *name, size_t length) {
    return length > 0 && length <= kMaxKeyNameBytes && !memchr(name, 0, length) &&
           !memchr(name, '\\', length);
}

bool plain_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64-bit FNV-1a over the folded bytes, so that the case of a name does not change its hash. The
// result is part of directory names on disk: another hash would no longer find the keys already
// there.
uint64_t folded_hash(const char *name, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++) {
        hash ^= static_cast<uint8_t>(fold(name[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Sorting needs this one rather than fold: '_' comes after 'Z' but before 'a', so the two foldings
// place it differently.
uint8_t fold_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool names_equal(const char *a, size_t a_length, const char *b, size_t b_length) {
    if (a_length != b_length) return false;
    for (size_t i = 0; i < a_length; i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The parts point into path, which must outlive keys. Empty parts are skipped, so "A\\B\" gives A
// and B and an empty path gives no keys, but a leading backslash is refused.
int32_t split_path(const char *path, KeyPath &keys) {
    keys.count = 0;
    if (!path) return kRegistryInvalidParameter;
    if (path[0] == '\\') return kRegistryBadPathname;
    const char *at = path;
    while (*at) {
        const char *end = strchr(at, '\\');
        if (!end) end = at + strlen(at);
        const size_t length = static_cast<size_t>(end - at);
        if (length > 0) {
            if (length > kMaxKeyNameBytes || keys.count == kMaxLevels) return kRegistryBadPathname;
            keys.part[keys.count++] = {at, length};
        }
        at = *end ? end + 1 : end;
    }
    return kRegistryOk;
}

// "My App" becomes "my%20app". A dot and a slash are escaped too, so no key can be named "..", or
// clash with files such as .name. The whole encoding is written before it is cut, hence the room
// of three bytes for each name byte.
size_t encode_name(const char *name, size_t length, char *out) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (size_t i = 0; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(fold(name[i]));
        if (plain_byte(c)) {
            out[used++] = static_cast<char>(c);
        } else {
            out[used++] = '%';
            out[used++] = kHex[c >> 4];
            out[used++] = kHex[c & 15];
        }
    }
    if (used > kPlainEncodingMax) {
        static const char kLowerHex[] = "0123456789abcdef";
        const uint64_t hash = folded_hash(name, length);
        used = kCutEncoding;
        out[used++] = '~';
        for (int shift = 60; shift >= 0; shift -= 4) out[used++] = kLowerHex[(hash >> shift) & 15];
    }
    out[used] = 0;
    return used;
}

// The mark is unambiguous: '~' is not a plain byte, so encode_name writes one of its own as %7E.
bool is_hashed(const char *encoded) { return strchr(encoded, '~') != nullptr; }

size_t decode_name(const char *entry, char *out) {
    if (strlen(entry) > kPlainEncodingMax) return 0;
    size_t length = 0;
    const char *at = entry;
    while (*at) {
        const uint8_t c = static_cast<uint8_t>(*at);
        if (plain_byte(c)) {
            out[length++] = static_cast<char>(c);
            at++;
            continue;
        }
        if (c != '%') return 0;
        const int high = hex_value(at[1]);
        // The second digit is looked at only when the first is one, so an entry ending in '%' is
        // not read past its terminator.
        const int low = high < 0 ? -1 : hex_value(at[2]);
        if (low < 0) return 0;
        const uint8_t byte = static_cast<uint8_t>(high << 4 | low);
        // Only the one spelling that encode_name gives.
        if (plain_byte(byte) || (byte >= 'A' && byte <= 'Z') || byte == 0 || byte == '\\') return 0;
        out[length++] = static_cast<char>(byte);
        at += 3;
    }
    return length;
}

// Opened without blocking, so that a FIFO put there cannot hang the call.
size_t read_name_file(int at, const char *relative, char *out) {
    const int fd = openat(at, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    // One byte more than the longest name, so that an overlong file fails the length check instead
    // of passing as its first 255 bytes.
    char bytes[kMaxKeyNameBytes + 1];
    struct stat info;
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = read(fd, bytes, sizeof bytes);
        } while (got < 0 && errno == EINTR);
    }
    close(fd);
    if (got <= 0 || !valid_key_name(bytes, static_cast<size_t>(got))) return 0;
    memcpy(out, bytes, static_cast<size_t>(got));
    return static_cast<size_t>(got);
}

}  // namespace posix_registry
