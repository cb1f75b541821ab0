#include "platform/posix/posix_registry_subkeys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/platform.h"
#include "platform/posix/posix_registry_locks.h"

namespace posix_registry {

namespace {

uint64_t listings_read = 0;  // under the process lock

// The name of the subkey that a directory entry is, with the case of its
// creation when its .name says it, else folded; 0 when the entry is not a
// key.
size_t subkey_name(DIR *directory, const struct dirent *entry, char *out) {
    const char *name = entry->d_name;
    if (name[0] == '.') return 0;  // our own files, and what a crash left
    if (entry->d_type != DT_DIR) {
        struct stat info;
        if (entry->d_type != DT_UNKNOWN) return 0;
        if (fstatat(dirfd(directory), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            return 0;
    }
    char relative[NAME_MAX + sizeof kNameFile + 1];
    if (strlen(name) > NAME_MAX) return 0;
    snprintf(relative, sizeof relative, "%s/%s", name, kNameFile);
    char stored[kMaxKeyNameBytes];
    const size_t length = read_name_file(dirfd(directory), relative, stored);
    if (is_hashed(name)) {
        // Only its .name makes a cut and hashed entry a key.
        char encoded[kEncodingRoom];
        if (length == 0) return 0;
        encode_name(stored, length, encoded);
        if (strcmp(encoded, name) != 0) return 0;
        memcpy(out, stored, length);
        return length;
    }
    const size_t folded = decode_name(name, out);
    if (folded == 0 || !names_equal(stored, length, out, folded)) return folded;
    memcpy(out, stored, length);
    return length;
}

// Sorted as Windows sorts them: by the upper-case form of the names.
int compare_subkeys(const void *a_raw, const void *b_raw) {
    const Subkey *a = static_cast<const Subkey *>(a_raw);
    const Subkey *b = static_cast<const Subkey *>(b_raw);
    const size_t shorter = a->length < b->length ? a->length : b->length;
    for (size_t i = 0; i < shorter; i++) {
        const uint8_t x = fold_upper(static_cast<uint8_t>(a->name[i]));
        const uint8_t y = fold_upper(static_cast<uint8_t>(b->name[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// Whether the listing kept from an earlier call still stands: nothing
// changed through this layer in this process since, the directory's stamp
// is the same, and, while that stamp is too recent to show every change, no
// process has added or taken away a key below the root. A change that
// outruns the time stamps' step is seen by the lock file's length alone.
bool still_stands(const SubkeyListing &listing, const struct stat &info, const char *key_dir,
                  size_t root_length) {
    if (!listing.listed || listing.changes != changes_made() || !same_stamp(listing.stamp, info)) return false;
    if (listing.settled) return true;
    Stamp shared;
    return listing.shared_known && shared_changes(key_dir, root_length, &shared) &&
           same_stamp(listing.shared, shared);
}

// Lists the key's directory, unless the listing kept from an earlier call
// still stands.
int32_t refresh(const char *key_dir, size_t root_length, SubkeyListing &listing) {
    struct stat info;
    if (stat(key_dir, &info) != 0) return errno == ENOENT ? kRegistryKeyDeleted : kRegistryIoFailed;
    if (!S_ISDIR(info.st_mode)) return kRegistryIoFailed;
    if (still_stands(listing, info, key_dir, root_length)) return kRegistryOk;
    listing.drop();
    const time_t now = time(nullptr);
    // Before the directory is read: a change after this moves it.
    Stamp shared;
    const bool shared_known = shared_changes(key_dir, root_length, &shared);
    listings_read++;
    DIR *directory = opendir(key_dir);
    if (!directory) return errno == ENOENT ? kRegistryKeyDeleted : kRegistryIoFailed;
    // The stamp of what is read, taken before: a change while reading moves it.
    if (fstat(dirfd(directory), &info) != 0) {
        closedir(directory);
        return kRegistryIoFailed;
    }
    Subkey *subkeys = nullptr;
    size_t count = 0;
    size_t room = 0;
    Subkey found;
    bool failed = false;
    bool out_of_memory = false;
    while (const struct dirent *entry = next_entry(directory, &failed)) {
        found.length = subkey_name(directory, entry, found.name);
        if (found.length == 0) continue;
        if (count == room) {
            const size_t more = room ? 2 * room : 16;
            Subkey *grown = static_cast<Subkey *>(realloc(subkeys, more * sizeof(Subkey)));
            if (!grown) {
                out_of_memory = true;
                break;
            }
            subkeys = grown;
            room = more;
        }
        subkeys[count++] = found;
    }
    closedir(directory);
    if (failed || out_of_memory) {
        free(subkeys);
        return out_of_memory ? kRegistryOutOfMemory : kRegistryIoFailed;
    }
    if (count > 1) qsort(subkeys, count, sizeof(Subkey), compare_subkeys);
    listing.subkeys = subkeys;
    listing.count = count;
    listing.listed = true;
    listing.settled = settled(info, now);
    listing.shared_known = shared_known;
    listing.shared = shared;
    listing.changes = changes_made();
    listing.stamp = stamp_of(info);
    return kRegistryOk;
}

}  // namespace

void SubkeyListing::drop() {
    free(subkeys);
    subkeys = nullptr;
    count = 0;
    listed = false;
}

int32_t subkey_at(const char *key_dir, size_t root_length, SubkeyListing &listing, uint32_t index,
                  char *name, uint32_t name_bytes) {
    const int32_t listed = refresh(key_dir, root_length, listing);
    if (listed != kRegistryOk) return listed;
    if (index >= listing.count) return kRegistryNoMoreItems;
    const Subkey &chosen = listing.subkeys[index];
    if (chosen.length + 1 > name_bytes) return kRegistryMoreData;
    memcpy(name, chosen.name, chosen.length);
    name[chosen.length] = 0;
    return kRegistryOk;
}

uint64_t directories_listed() { return listings_read; }

}  // namespace posix_registry
