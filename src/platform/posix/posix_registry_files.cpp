#include "platform/posix/posix_registry_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/posix_registry_names.h"

namespace posix_registry {

namespace {

constexpr int kMaxRemoveDepth = kMaxLevels + 4;  // our own trees are never deeper
// A change in second 100 is settled only from second 103 on, as the comparison is strict.
constexpr time_t kSettledSeconds = 2;

uint64_t syncs = 0;  // under the process lock

bool sync(int fd) {
    syncs++;
    return fsync(fd) == 0;
}

bool write_all(int fd, const uint8_t *bytes, size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Empties the directory open as fd, and closes fd. Our own trees are shallow;
// anything deeper stays behind, ignored like any other leftover.
void empty_directory(int fd, int depth) {
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR *directory = fdopendir(fd);
    if (!directory) {
        close(fd);
        return;
    }
    while (const struct dirent *entry = readdir(directory)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat info;
        // A link is judged as itself, so its target is never entered.
        if (fstatat(dirfd(directory), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth < kMaxRemoveDepth) {
                const int inner =
                    openat(dirfd(directory), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) empty_directory(inner, depth + 1);
            }
            unlinkat(dirfd(directory), name, AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(directory), name, 0);
        }
    }
    closedir(directory);
}

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool write_new_file(const char *path, const uint8_t *bytes, size_t size, Flush flush) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, size) && (flush == Flush::No || sync(fd));
    if (close(fd) != 0) written = false;
    if (!written) unlink(path);
    return written;
}

bool sync_file(const char *path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = sync(fd);
    close(fd);
    return synced;
}

bool sync_file_system(const char *path) {
#if defined(__linux__)
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    syncs++;
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
#else
    (void)path;
    return false;  // no call that waits for one file system: file by file
#endif
}

uint64_t files_synced() { return syncs; }

namespace {
time_t system_clock() { return time(nullptr); }
time_t (*clock_now)() = system_clock;
}  // namespace

time_t now() { return clock_now(); }
void set_clock(time_t (*clock)()) { clock_now = clock ? clock : system_clock; }

bool remove_tree(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // A file or link stands here: remove it itself, not what it points to.
        if (errno == ENOTDIR || errno == ELOOP) return unlink(path) == 0;
        return false;
    }
    empty_directory(fd, 0);
    return rmdir(path) == 0 || errno == ENOENT;
}

const struct dirent *next_entry(DIR *directory, bool *failed) {
    // readdir returns null at the end and on error alike; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    const struct dirent *entry = readdir(directory);
    if (!entry && errno != 0) *failed = true;
    return entry;
}

Stamp stamp_of(const struct stat &info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool same_stamp(const Stamp &a, const Stamp &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed);
}

bool same_stamp(const Stamp &stamp, const struct stat &info) { return same_stamp(stamp, stamp_of(info)); }

// By the modification time, which every change of a file's bytes or of a
// directory's entries moves.
bool settled(const struct stat &info, time_t now) { return info.st_mtim.tv_sec + kSettledSeconds < now; }

}  // namespace posix_registry
