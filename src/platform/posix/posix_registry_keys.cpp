#include "platform/posix/posix_registry_keys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_locks.h"

namespace posix_registry {

namespace {

// Where the keys that one create adds are built before their rename.
const char kNewKeys[] = ".newkey";

// Whether path (ending in the encoded name) is the key of that name. Something
// else in its place (a file, a link, a hash collision) is left alone.
Found find_key(const Path &path, const char *encoded, const Name &name) {
    struct stat info;
    if (lstat(path.text, &info) != 0) return errno == ENOENT ? Found::Missing : Found::Blocked;
    if (!S_ISDIR(info.st_mode)) return Found::Blocked;
    if (is_hashed(encoded)) {
        Path name_file = path;
        char stored[kMaxKeyNameBytes];
        if (!path_add(name_file, kNameFile)) return Found::Blocked;
        const size_t length = read_name_file(AT_FDCWD, name_file.text, stored);
        if (!names_equal(stored, length, name.text, name.length)) return Found::Blocked;
    }
    return Found::Key;
}

// A name that its directory's own name gives back whole needs no .name:
// only one with capitals, or one cut and hashed, keeps its spelling there.
// Every reader takes a key without .name by its directory's name, and a
// start then lists each such hint without a file read.
bool name_file_needed(const Name &name) {
    char encoded[kEncodingRoom];
    encode_name(name.text, name.length, encoded);
    if (is_hashed(encoded)) return true;
    char decoded[kMaxKeyNameBytes];
    const size_t length = decode_name(encoded, decoded);
    return length != name.length || memcmp(decoded, name.text, length) != 0;
}

// Writes path/.name where the name needs one.
bool write_name_file(Path &path, const Name &name) {
    if (!name_file_needed(name)) return true;
    const size_t length = path.length;
    if (!path_add(path, kNameFile)) return false;
    // On disk before the rename that makes the key: a key whose .name came
    // out empty would lose its case, or, cut and hashed, its very place.
    const bool written =
        write_new_file(path.text, reinterpret_cast<const uint8_t *>(name.text), name.length, Flush::Yes);
    path_cut(path, length);
    return written;
}

// The keys found by the last walk. A walk to a key below them (the store
// opens every hint below one application key) need not look at them again
// while this process has changed nothing: a change by another process
// through this layer renames whole keys, which the walk's look at its last
// level sees.
struct LastWalk {
    Path dir;
    int found;
    size_t level_end[kMaxLevels + 1];
    uint64_t changes;
};
LastWalk last_walk = {};  // under the process lock; found 0: nothing known

// How many of the path's leading keys the last walk found, short of the
// last one, which is always looked at. walk.dir is the root.
int trusted_levels(const KeyPath &keys, const Walk &walk) {
    const LastWalk &last = last_walk;
    if (last.found == 0 || last.changes != changes_made() || last.level_end[0] != walk.dir.length ||
        memcmp(last.dir.text, walk.dir.text, walk.dir.length) != 0)
        return 0;
    int trusted = 0;
    while (trusted < keys.count - 1 && trusted < last.found) {
        char encoded[kEncodingRoom];
        const Name &name = keys.part[trusted];
        const size_t length = encode_name(name.text, name.length, encoded);
        const size_t start = last.level_end[trusted] + 1;
        if (last.level_end[trusted + 1] != start + length || memcmp(last.dir.text + start, encoded, length) != 0)
            break;
        trusted++;
    }
    return trusted;
}

void remember(const Walk &walk) {
    LastWalk &last = last_walk;
    last.found = walk.found;
    if (walk.found == 0) return;
    memcpy(last.dir.text, walk.dir.text, walk.level_end[walk.found] + 1);
    last.dir.length = walk.level_end[walk.found];
    memcpy(last.level_end, walk.level_end, sizeof(size_t) * (walk.found + 1));
    last.changes = changes_made();
}

}  // namespace

int32_t walk_keys(const KeyPath &keys, Walk &walk) {
    walk.found = 0;
    walk.level_end[0] = walk.dir.length;
    walk.stop = Found::Key;
    const int trusted = trusted_levels(keys, walk);
    for (int i = 0; i < keys.count; i++) {
        char encoded[kEncodingRoom];
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        if (!path_add(walk.dir, encoded, length)) return kRegistryBadPathname;
        if (i >= trusted) {
            walk.stop = find_key(walk.dir, encoded, keys.part[i]);
            if (walk.stop != Found::Key) {
                path_cut(walk.dir, walk.level_end[i]);
                remember(walk);
                return kRegistryOk;
            }
        }
        walk.found = i + 1;
        walk.level_end[walk.found] = walk.dir.length;
    }
    remember(walk);
    return kRegistryOk;
}

int32_t create_missing(const KeyPath &keys, int first, Path &dir) {
    const size_t parent_length = dir.length;
    char encoded[kEncodingRoom];
    int32_t result = kRegistryOk;

    // The whole path must fit before anything is made.
    for (int i = first; i < keys.count; i++) {
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        if (!path_add(dir, encoded, length)) {
            path_cut(dir, parent_length);
            return kRegistryBadPathname;
        }
    }
    const size_t full_length = dir.length;

    Path stage = dir;
    path_cut(stage, parent_length);
    if (!path_add(stage, kNewKeys)) return kRegistryBadPathname;
    const size_t stage_length = stage.length;
    if (!remove_tree(stage.text)) return kRegistryIoFailed;

    for (int i = first; i < keys.count && result == kRegistryOk; i++) {
        if (i > first) {
            const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
            if (!path_add(stage, encoded, length)) {
                result = kRegistryBadPathname;
                break;
            }
        }
        if (mkdir(stage.text, 0700) != 0) {
            result = kRegistryIoFailed;
            break;
        }
        if (!write_name_file(stage, keys.part[i])) result = kRegistryIoFailed;
    }
    path_cut(stage, stage_length);
    path_cut(dir, parent_length);
    if (result == kRegistryOk) {
        const size_t length = encode_name(keys.part[first].text, keys.part[first].length, encoded);
        path_add(dir, encoded, length);  // fits: the full path did
        if (rename(stage.text, dir.text) != 0) result = kRegistryIoFailed;
        path_cut(dir, parent_length);
    }
    if (result != kRegistryOk) {
        remove_tree(stage.text);
        return result;
    }
    // Back to the full path, which fitted above.
    for (int i = first; i < keys.count; i++) {
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        path_add(dir, encoded, length);
    }
    return dir.length == full_length ? kRegistryOk : kRegistryIoFailed;
}

int has_subkeys(const Path &dir) {
    DIR *directory = opendir(dir.text);
    if (!directory) return -1;
    int found = 0;
    bool failed = false;
    while (const struct dirent *entry = next_entry(directory, &failed)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info;
        if (fstatat(dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            found = -1;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            found = 1;
            break;
        }
    }
    closedir(directory);
    return failed ? -1 : found;
}

}  // namespace posix_registry
