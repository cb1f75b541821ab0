// The subkeys of a key, enumerated by index in the order Windows gives
// them. A handle keeps its last listing, names and their case included, so
// that an enumeration reads the directory once rather than once for every
// index. The listing is read again once the directory has another stamp,
// and once any change was made through this layer in this process; while
// the directory's last change is too recent for its stamp to show the next
// one, also once the root's lock file has another stamp, which any process
// that adds or takes away a key through this layer gives it.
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
    bool listed = false;   // may answer a later call while the marks below hold
    bool settled = false;  // the stamp alone tells a later change
    bool shared_known = false;
    Stamp shared = {};     // shared_changes() before the directory was read
    uint64_t changes = 0;  // changes_made() then
    Stamp stamp = {};
};

// The name of the subkey at index, with its terminator, of the key whose
// directory is key_dir below the root of root_length bytes at its start;
// kRegistryNoMoreItems past the last one.
int32_t subkey_at(const char *key_dir, size_t root_length, SubkeyListing &listing, uint32_t index,
                  char *name, uint32_t name_bytes);

// How many times this process has read a key's directory for its subkeys.
uint64_t directories_listed();

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_SUBKEYS_H
