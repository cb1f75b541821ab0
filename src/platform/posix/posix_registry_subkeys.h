// The subkeys of a key, enumerated by index in the order Windows gives
// them. A handle keeps its last listing, names and their case included, so
// that an enumeration reads the directory once rather than once for every
// index; the listing is read again once the directory has another stamp,
// once any change was made through this layer in this process, and at every
// call while the directory's last change is too recent to tell by its stamp.
#ifndef VELMORA_POSIX_REGISTRY_SUBKEYS_H
#define VELMORA_POSIX_REGISTRY_SUBKEYS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_names.h"

namespace posix_registry {

struct Subkey {
    size_t length;
    char name[kMaxKeyNameBytes];  // with the case of its creation, when its .name says it
};

struct SubkeyListing {
    SubkeyListing() = default;
    SubkeyListing(const SubkeyListing &) = delete;
    SubkeyListing &operator=(const SubkeyListing &) = delete;
    ~SubkeyListing() { drop(); }
    void drop();

    Subkey *subkeys = nullptr;  // sorted
    size_t count = 0;
    bool kept = false;  // may answer a later call while the stamps below hold
    uint64_t changes = 0;
    Stamp stamp = {};
};

// The name of the subkey at index, with its terminator, of the key whose
// directory is key_dir; kRegistryNoMoreItems past the last one.
int32_t subkey_at(const char *key_dir, SubkeyListing &listing, uint32_t index, char *name,
                  uint32_t name_bytes);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_SUBKEYS_H
