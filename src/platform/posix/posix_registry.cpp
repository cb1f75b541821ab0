// The registry of the POSIX table: every key a directory below one root, the
// values of a key in one file inside its directory.
//
// On disk:
//
//   <root>/                 the current user's root key
//   <root>/.lock            flock()ed around every change, so that processes
//                           sharing the root do not interleave their changes;
//                           its length (a hole) counts the keys they added
//                           or took away
//   <key>/.values           the key's values; missing: none
//   <key>/.values.kept      the values as they were before a run of changes
//                           not yet flushed; read when .values does not read
//   <key>/.name             the key's name as first created (not in the root)
//   <key>/<encoded name>/   a subkey
//
// A subkey's directory name is its name with ASCII letters folded to lower
// case and every byte but a-z, 0-9, '-' and '_' written as %XX (upper-case
// hex). So no directory name is "." or "..", holds a '/' or begins with a
// '.', and each folded name has exactly one. An encoding longer than 200
// bytes (NAME_MAX is 255) is cut to 160 and followed by '~' and the 64-bit
// FNV-1a hash of the folded name in lower-case hex; such a directory is the
// key only when its .name folds to the same name.
//
// .values: "VRV1", u32 record count, u32 CRC-32 of everything after these 12
// bytes, then per record u32 type, u32 name length, u32 data length, the name
// and the data; numbers little-endian, the file ending right after the last
// record. A file that does not read back exactly like that holds no values.
//
// Every change is made aside and renamed into place: values go through
// .values.tmp; the whole chain of keys that a create adds is built in
// .newkey and renamed in one step; a deleted key is first renamed to .gone
// and then removed. Names beginning with '.' are never keys, so what a crash
// leaves behind is never seen, and the next change of the same kind in that
// directory clears it away.
//
// What is flushed, and when. A crash of the process loses nothing that was
// written: a rename is whole or not done, and what is written is the
// kernel's. A crash of the machine may lose the last changes, as the
// Windows registry, which writes lazily, may too; it must not tear a file or
// lose what the lost changes did not replace. Renames and the creation of
// files and directories reach the disk in their order (the journal), but a
// file's bytes may come after the rename that made it the values file, and
// so come out empty or torn: the checksum then makes it no values. So a run
// of changes through one handle keeps the values file it first replaced as
// .values.kept (a hard link, no copy), and a load reads that when .values
// does not read. Kept copies are let go in batches, after one flush of the
// whole file system (posix_registry_values.h), so that a crash of the
// machine loses at most the runs of one batch. A run that finds a copy
// which no batch of this process holds (its process died before its flush)
// flushes .values first and keeps that instead. A run into a key that had
// no values file keeps nothing, as there is nothing older to lose: a hint's
// key comes out with all its values or lacks some, which the store's load
// sees. A .name is flushed before the rename that makes its key, since a
// key cannot do without it. Nothing else is flushed: where each write used
// to flush a file and a directory, a feed's new hint costs no flush and a
// changed one a share of one.
//
// A handle keeps what it read, so that an enumeration lists the directory
// once rather than once per index and a key's values are read once per
// handle. Both are read again after any change through this layer in this
// process. The listing is also read again once the directory has another
// stamp (inode, size, times), and, while its last change is too recent for
// coarse time stamps to show the next, once the lock file's length has
// moved: a key that another process adds or takes away is seen by the next
// enumeration, also within the same step of the clock. The values stay as the handle's
// first query read them: a change by another process is seen by the handles
// opened after it, and each handle's values come from one version of the
// file. Changes never use what a handle kept: they read the file afresh
// under the root's lock, so no process loses another's change.
//
// The walk from the root to a key starts below the keys that the last walk
// found, while this process has changed nothing; its last level is always
// looked at.
//
// Paths: backslash-separated names of 1 to 255 bytes, at most 32 of them, as
// the Windows registry allows. As there, a leading backslash is refused with
// kRegistryBadPathname, and empty names further on (two backslashes in a
// row, one at the end) are skipped; the empty path is the root itself, which
// is never deleted. Case folding covers ASCII letters only.
#include "platform/posix/posix_registry.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_keys.h"
#include "platform/posix/posix_registry_locks.h"
#include "platform/posix/posix_registry_names.h"
#include "platform/posix/posix_registry_paths.h"
#include "platform/posix/posix_registry_subkeys.h"
#include "platform/posix/posix_registry_values.h"

using namespace posix_registry;

// An open key is the place of its directory and what was last read through
// it: no descriptor stays open between calls.
struct RegistryKey {
    size_t root_length;  // the root's part of path, where the lock file lives
    char *path;          // the key's directory, in the same allocation
    SubkeyListing listing;
    HeldValues values;
    ValuesRun run;  // a kept copy that it leaves is let go at the close
    // Sets not yet written: per set u32 type, u32 name length, u32 data
    // length, the name, the data.
    uint8_t *sets = nullptr;
    size_t sets_size = 0;
};

namespace {

// A handle's sets in a row are written in one go, at its next other call,
// at any call of another handle in this process, or at its close: a hint's
// nine values make one file rather than nine. Until then they are this
// handle's alone, as if made at once when written; a crash before that loses
// them together, leaving the key as it was.
RegistryKey *unwritten = nullptr;  // under the process lock

// Beyond this, sets in a row are written as they come.
constexpr size_t kMaxUnwrittenBytes = 64 * 1024;

void put_u32(uint8_t *at, uint32_t value) { memcpy(at, &value, sizeof value); }
uint32_t get_u32(const uint8_t *at) {
    uint32_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

// The key's values read afresh under the root's lock with the sets applied,
// written when they differ from what was there.
int32_t write_sets(RegistryKey *key, const uint8_t *sets, size_t sets_size) {
    ChangeLock change_lock;
    if (!change_lock.take(key->path, key->root_length))
        return is_directory(key->path) ? kRegistryIoFailed : kRegistryKeyDeleted;
    if (!is_directory(key->path)) return kRegistryKeyDeleted;
    Values loaded;
    // Damaged values are lost here: the new file holds the sets alone.
    int32_t result = load_values(key->path, loaded);
    if (result != kRegistryOk) return result;
    Values current;
    const Values *from = &loaded;
    for (size_t at = 0; at < sets_size && result == kRegistryOk;) {
        const uint32_t type = get_u32(sets + at);
        const uint32_t name_length = get_u32(sets + at + 4);
        const uint32_t size = get_u32(sets + at + 8);
        const char *name = reinterpret_cast<const char *>(sets + at + 12);
        Values next;
        result = build_values(*from, name, name_length, type, sets + at + 12 + name_length, size, &next.bytes,
                              &next.size);
        current.take(next);
        from = &current;
        at += 12 + name_length + size;
    }
    if (result != kRegistryOk) return result;
    // A feed that comes again sets most values to what they hold.
    if (loaded.bytes && current.size == loaded.size && memcmp(current.bytes, loaded.bytes, loaded.size) == 0)
        return kRegistryOk;
    return store_values(key->path, current.bytes, current.size, key->run);
}

// Writes the sets that wait, whatever their outcome: their caller was told.
void write_unwritten() {
    RegistryKey *key = unwritten;
    if (!key) return;
    unwritten = nullptr;
    write_sets(key, key->sets, key->sets_size);
    free(key->sets);
    key->sets = nullptr;
    key->sets_size = 0;
}

int32_t make_handle(const Path &dir, size_t root_length, RegistryKey **key) {
    void *room = malloc(sizeof(RegistryKey) + dir.length + 1);
    if (!room) return kRegistryOutOfMemory;
    RegistryKey *made = new (room) RegistryKey;
    made->root_length = root_length;
    made->path = reinterpret_cast<char *>(made + 1);
    memcpy(made->path, dir.text, dir.length + 1);
    *key = made;
    return kRegistryOk;
}

}  // namespace

int32_t posix_registry_create_key(const char *path, RegistryKey **key) {
    KeyPath keys;
    const int32_t parsed = split_path(path, keys);
    if (parsed != kRegistryOk) return parsed;
    if (!key) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    write_unwritten();
    ChangeLock change_lock;
    Walk walk;
    if (!find_root(walk.dir)) return kRegistryIoFailed;
    const size_t root_length = walk.dir.length;
    if (!make_root(walk.dir) || !change_lock.take(walk.dir.text, root_length)) return kRegistryIoFailed;
    const int32_t walked = walk_keys(keys, walk);
    if (walked != kRegistryOk) return walked;
    if (walk.found < keys.count) {
        if (walk.stop == Found::Blocked) return kRegistryIoFailed;
        change_lock.keys_changed();
        const int32_t created = create_missing(keys, walk.found, walk.dir);
        if (created != kRegistryOk) return created;
    }
    return make_handle(walk.dir, root_length, key);
}

int32_t posix_registry_open_key(const char *path, RegistryKey **key) {
    KeyPath keys;
    const int32_t parsed = split_path(path, keys);
    if (parsed != kRegistryOk) return parsed;
    if (!key) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    write_unwritten();
    Walk walk;
    if (!find_root(walk.dir)) return kRegistryIoFailed;
    const size_t root_length = walk.dir.length;
    // Below the root, a missing root fails the walk.
    if (keys.count == 0 && !is_directory(walk.dir.text)) return kRegistryNotFound;
    const int32_t walked = walk_keys(keys, walk);
    if (walked != kRegistryOk) return walked;
    if (walk.found < keys.count) return kRegistryNotFound;
    return make_handle(walk.dir, root_length, key);
}

int32_t posix_registry_query_value(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                   uint32_t *size) {
    if (!key || (data && !size)) return kRegistryInvalidParameter;
    if (!name) name = "";  // the key's default value
    const size_t name_length = strlen(name);
    ProcessLock process_lock;
    write_unwritten();
    const Values *values = nullptr;
    const int32_t loaded = held_values(key->path, key->values, &values);
    if (loaded != kRegistryOk) return loaded;
    Record record;
    if (name_length > kMaxValueNameBytes || !find_value(*values, name, name_length, &record))
        return kRegistryNotFound;
    if (type) *type = record.type;
    if (!size) return kRegistryOk;
    if (data && record.data_length > *size) {
        *size = record.data_length;
        return kRegistryMoreData;
    }
    if (data && record.data_length) memcpy(data, record.data, record.data_length);
    *size = record.data_length;
    return kRegistryOk;
}

int32_t posix_registry_set_value(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                 uint32_t size) {
    if (!key || (!data && size > 0)) return kRegistryInvalidParameter;
    if (!name) name = "";
    const size_t name_length = strlen(name);
    if (name_length > kMaxValueNameBytes || size > kMaxDataBytes) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    if (unwritten != key) write_unwritten();
    if (!is_directory(key->path)) return kRegistryKeyDeleted;
    const size_t record = 12 + name_length + size;
    uint8_t *grown = nullptr;
    if (key->sets_size + record <= kMaxUnwrittenBytes)
        grown = static_cast<uint8_t *>(realloc(key->sets, key->sets_size + record));
    if (!grown) {
        // Too much, or no memory to hold it: this one and those before, now.
        write_unwritten();
        uint8_t *alone = static_cast<uint8_t *>(malloc(record));
        if (!alone) return kRegistryOutOfMemory;
        put_u32(alone, type);
        put_u32(alone + 4, static_cast<uint32_t>(name_length));
        put_u32(alone + 8, size);
        memcpy(alone + 12, name, name_length);
        if (size) memcpy(alone + 12 + name_length, data, size);
        const int32_t result = write_sets(key, alone, record);
        free(alone);
        return result;
    }
    uint8_t *at = grown + key->sets_size;
    put_u32(at, type);
    put_u32(at + 4, static_cast<uint32_t>(name_length));
    put_u32(at + 8, size);
    memcpy(at + 12, name, name_length);
    if (size) memcpy(at + 12 + name_length, data, size);
    key->sets = grown;
    key->sets_size += record;
    unwritten = key;
    return kRegistryOk;
}

int32_t posix_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes) {
    if (!key || !name) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    write_unwritten();
    return subkey_at(key->path, key->root_length, key->listing, index, name, name_bytes);
}

int32_t posix_registry_delete_key(const char *path) {
    KeyPath keys;
    const int32_t parsed = split_path(path, keys);
    if (parsed != kRegistryOk) return parsed;
    if (keys.count == 0) return kRegistryAccessDenied;  // the root stays
    ProcessLock process_lock;
    write_unwritten();
    ChangeLock change_lock;
    Walk walk;
    if (!find_root(walk.dir)) return kRegistryIoFailed;
    const size_t root_length = walk.dir.length;
    if (!is_directory(walk.dir.text)) return kRegistryNotFound;
    if (!change_lock.take(walk.dir.text, root_length)) return kRegistryIoFailed;
    const int32_t walked = walk_keys(keys, walk);
    if (walked != kRegistryOk) return walked;
    if (walk.found < keys.count) return kRegistryNotFound;
    const int subkeys = has_subkeys(walk.dir);
    if (subkeys != 0) return subkeys > 0 ? kRegistryAccessDenied : kRegistryIoFailed;

    Path gone = walk.dir;
    path_cut(gone, walk.level_end[keys.count - 1]);
    if (!path_add(gone, kGoneKey) || !remove_tree(gone.text)) return kRegistryIoFailed;
    if (rename(walk.dir.text, gone.text) != 0) return kRegistryIoFailed;
    change_lock.keys_changed();
    remove_tree(gone.text);  // what stays is ignored, and cleared by the next delete here
    return kRegistryOk;
}

void posix_registry_close_key(RegistryKey *key) {
    if (!key) return;
    {
        ProcessLock process_lock;
        write_unwritten();
        if (key->run.kept) kept_copy_closed(key->path, key->root_length);
    }
    key->~RegistryKey();
    free(key);
}
