// Keys of the POSIX registry as directories: found along a path from the
// root, created with every missing parent in one rename, checked for subkeys
// before a delete.
#ifndef VELMORA_POSIX_REGISTRY_KEYS_H
#define VELMORA_POSIX_REGISTRY_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/posix_registry_names.h"
#include "platform/posix/posix_registry_paths.h"

namespace posix_registry {

// Where a deleted key is renamed before it is removed.
const char kGoneKey[] = ".gone";

enum class Found { Key, Missing, Blocked };

// Follows the path's keys from the root as far as they exist. On return dir
// is the deepest existing key and level_end[i] the length of dir at level i
// (0: the root). kRegistryBadPathname when a path would not fit.
struct Walk {
    Path dir;
    int found;
    size_t level_end[kMaxLevels + 1];
    Found stop;  // why the walk ended before the last key
};

int32_t walk_keys(const KeyPath &keys, Walk &walk);

// Creates the keys from `first` on below dir (the deepest existing key) in
// one rename; dir becomes the last of them.
int32_t create_missing(const KeyPath &keys, int first, Path &dir);

// 1 when the key has a subkey, 0 when not, -1 when it cannot be read. Any
// directory that is not one of ours counts, even one that is not a valid
// key: a delete refuses rather than take what it cannot name.
int has_subkeys(const Path &dir);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_KEYS_H
