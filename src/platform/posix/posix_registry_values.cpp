#include "platform/posix/posix_registry_values.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_locks.h"
#include "platform/posix/posix_registry_paths.h"

namespace posix_registry {

namespace {

const char kValuesFile[] = ".values";
const char kValuesTemp[] = ".values.tmp";
const char kValuesKept[] = ".values.kept";

bool values_path(const char *key_dir, const char *file, Path &path) {
    return path_set(path, key_dir, strlen(key_dir)) && path_add(path, file);
}

// One values file read whole; bytes stay null when it holds no values.
int32_t load_file(const char *key_dir, const char *file, Values &values) {
    Path path;
    if (!values_path(key_dir, file, path)) return kRegistryIoFailed;
    const int fd = open(path.text, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return is_directory(key_dir) ? kRegistryOk : kRegistryKeyDeleted;
        return errno == ELOOP || errno == ENXIO ? kRegistryOk : kRegistryIoFailed;  // a link, a socket
    }
    int32_t result = kRegistryIoFailed;
    struct stat info;
    size_t size = 0;
    size_t got = 0;
    if (fstat(fd, &info) != 0) goto done;
    result = kRegistryOk;
    if (!S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaxValuesFileBytes)
        goto done;
    size = static_cast<size_t>(info.st_size);
    values.bytes = static_cast<uint8_t *>(malloc(size ? size : 1));
    if (!values.bytes) {
        result = kRegistryOutOfMemory;
        goto done;
    }
    while (got < size) {
        const ssize_t part = read(fd, values.bytes + got, size - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) result = kRegistryIoFailed;
        if (part <= 0) break;
        got += static_cast<size_t>(part);
    }
    if (result == kRegistryOk && got == size && values_valid(values.bytes, size)) {
        values.size = size;
    } else {
        free(values.bytes);
        values.bytes = nullptr;
    }
done:
    close(fd);
    return result;
}

// The key directories whose kept copies wait for one flush of their file
// system, all below one root.
struct KeptCopies {
    char *key_dir[kKeptBatch];
    size_t count;
    size_t root_length;
    time_t first;
};
KeptCopies kept_copies = {};  // under the process lock

bool in_batch(const char *key_dir) {
    for (size_t i = 0; i < kept_copies.count; i++)
        if (strcmp(kept_copies.key_dir[i], key_dir) == 0) return true;
    return false;
}

// Everything of the file system that holds the root, to disk.
bool sync_tree(const char *within, size_t root_length) {
    Path root;
    if (!path_set(root, within, root_length)) return false;
    return sync_file_system(root.text);
}

// Alone, when there is no memory to note it.
void flush_one(const char *key_dir, size_t root_length) {
    ChangeLock change_lock;
    Path target;
    Path kept;
    if (change_lock.take(key_dir, root_length) && values_path(key_dir, kValuesFile, target) &&
        values_path(key_dir, kValuesKept, kept) && sync_file(target.text))
        unlink(kept.text);
}

}  // namespace

int32_t load_values(const char *key_dir, Values &values) {
    const int32_t loaded = load_file(key_dir, kValuesFile, values);
    // Torn by a crash of the machine before its bytes were flushed: the
    // values as they were before that run of changes.
    if (loaded != kRegistryOk || values.bytes) return loaded;
    return load_file(key_dir, kValuesKept, values);
}

int32_t held_values(const char *key_dir, HeldValues &held, const Values **values) {
    *values = &held.values;
    if (held.read && held.changes == changes_made()) return kRegistryOk;
    Values fresh;
    const int32_t loaded = load_values(key_dir, fresh);
    // A failed load clears this, so the next call reads again. *values then still points to the
    // earlier values, so the result must be checked first.
    held.read = loaded == kRegistryOk;
    if (!held.read) return loaded;
    held.values.take(fresh);
    held.changes = changes_made();
    return kRegistryOk;
}

int32_t store_values(const char *key_dir, const uint8_t *bytes, size_t size, ValuesRun &run) {
    Path temp;
    Path target;
    Path kept;
    if (!values_path(key_dir, kValuesTemp, temp) || !values_path(key_dir, kValuesFile, target) ||
        !values_path(key_dir, kValuesKept, kept))
        return kRegistryIoFailed;
    if (unlink(temp.text) != 0 && errno != ENOENT) return kRegistryIoFailed;  // a crash's leftover
    // The run's first change keeps the file as it was. A run that began
    // with no file at all has nothing older to lose.
    if (run.from_nothing) {
    } else if (link(target.text, kept.text) == 0) {
        run.kept = true;
    } else if (errno == EEXIST) {
        if (!run.kept && !in_batch(key_dir)) {
            // Left by a run whose flush never came, maybe in a process long
            // gone: what stands now may be all that holds its changes, so it
            // goes to disk and is kept instead; unless a crash tore it, and
            // the copy is what a load reads.
            Values standing;
            if (load_file(key_dir, kValuesFile, standing) != kRegistryOk)
                return is_directory(key_dir) ? kRegistryIoFailed : kRegistryKeyDeleted;
            if (standing.bytes &&
                (!sync_file(target.text) || unlink(kept.text) != 0 || link(target.text, kept.text) != 0))
                return is_directory(key_dir) ? kRegistryIoFailed : kRegistryKeyDeleted;
        }
        run.kept = true;
    } else if (errno != ENOENT) {
        return is_directory(key_dir) ? kRegistryIoFailed : kRegistryKeyDeleted;
    } else if (access(kept.text, F_OK) == 0) {
        run.kept = true;  // a copy without its file: what a load reads
    } else {
        run.from_nothing = true;
    }
    if (!write_new_file(temp.text, bytes, size, Flush::No))
        return is_directory(key_dir) ? kRegistryIoFailed : kRegistryKeyDeleted;
    if (rename(temp.text, target.text) != 0) {
        unlink(temp.text);
        return kRegistryIoFailed;
    }
    return kRegistryOk;
}

void kept_copy_closed(const char *key_dir, size_t root_length) {
    KeptCopies &batch = kept_copies;
    if (in_batch(key_dir)) return;
    const time_t at = now();
    if (batch.count > 0 && (batch.root_length != root_length ||
                            memcmp(batch.key_dir[0], key_dir, root_length) != 0))
        flush_kept_copies();
    char *copy = strdup(key_dir);
    if (!copy) {
        flush_kept_copies();
        flush_one(key_dir, root_length);
        return;
    }
    if (batch.count == 0) {
        batch.first = at;
        batch.root_length = root_length;
    }
    batch.key_dir[batch.count++] = copy;
    if (batch.count == kKeptBatch || at - batch.first >= kKeptSeconds) flush_kept_copies();
}

void flush_kept_copies() {
    KeptCopies &batch = kept_copies;
    if (batch.count == 0) return;
    {
        ChangeLock change_lock;
        // Held across the flush, so that no change comes between it and the
        // copies let go.
        if (change_lock.take(batch.key_dir[0], batch.root_length)) {
            const bool synced = sync_tree(batch.key_dir[0], batch.root_length);
            Path target;
            Path kept;
            for (size_t i = 0; i < batch.count; i++) {
                if (!values_path(batch.key_dir[i], kValuesFile, target) ||
                    !values_path(batch.key_dir[i], kValuesKept, kept))
                    continue;
                if (synced || sync_file(target.text)) unlink(kept.text);
            }
        }
    }
    for (size_t i = 0; i < batch.count; i++) free(batch.key_dir[i]);
    batch.count = 0;
}

}  // namespace posix_registry
