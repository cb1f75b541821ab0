// Key names of the POSIX registry: backslash paths split into names,
// compared without regard to ASCII case, and encoded as directory names that
// cannot reach outside their parent.
#ifndef VELMORA_POSIX_REGISTRY_NAMES_H
#define VELMORA_POSIX_REGISTRY_NAMES_H

#include <stddef.h>
#include <stdint.h>

namespace posix_registry {

constexpr int kMaxLevels = 32;                            // keys in one path
constexpr size_t kMaxKeyNameBytes = 255;                  // one key name
constexpr size_t kEncodingRoom = 3 * kMaxKeyNameBytes + 1;  // one encoded name, terminated

// A key's name as first created, inside its directory.
const char kNameFile[] = ".name";

struct Name {
    const char *text;
    size_t length;
};

struct KeyPath {
    Name part[kMaxLevels];
    int count;
};

char fold(char c);
uint8_t fold_upper(uint8_t c);
bool names_equal(const char *a, size_t a_length, const char *b, size_t b_length);

// The names of a path; kRegistryOk or the registry's answer to a bad one.
int32_t split_path(const char *path, KeyPath &keys);

// The directory name of a key name, terminated, into kEncodingRoom bytes.
size_t encode_name(const char *name, size_t length, char *out);
// Whether a directory name is a cut one, followed by the hash of the name.
bool is_hashed(const char *encoded);
// The folded name that a directory name of encode_name stands for, into
// kMaxKeyNameBytes; 0 for any other name, and for the cut and hashed ones.
size_t decode_name(const char *entry, char *out);

// The contents of a .name file (relative to at), into kMaxKeyNameBytes; 0
// when it is missing or not a key name.
size_t read_name_file(int at, const char *relative, char *out);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_NAMES_H
