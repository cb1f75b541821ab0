#include "platform/posix/posix_registry_locks.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/posix_registry_paths.h"

namespace posix_registry {

namespace {

const char kLockFile[] = ".lock";

pthread_mutex_t registry_mutex = PTHREAD_MUTEX_INITIALIZER;
uint64_t change_count = 0;  // under registry_mutex

bool lock_path(const char *root, size_t root_length, Path &path) {
    return path_set(path, root, root_length) && path_add(path, kLockFile);
}

// The count's 8 bytes, little-endian; a shorter file counts what it holds.
bool read_count(int fd, uint64_t *count) {
    uint8_t bytes[8] = {};
    ssize_t got;
    do got = pread(fd, bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    *count = 0;
    for (int i = 7; i >= 0; i--) *count = *count << 8 | bytes[i];
    return got >= 0;
}

}  // namespace

ProcessLock::ProcessLock() { pthread_mutex_lock(&registry_mutex); }
ProcessLock::~ProcessLock() { pthread_mutex_unlock(&registry_mutex); }

ChangeLock::~ChangeLock() {
    if (fd_ < 0) return;
    if (!keys_changed_) {
        close(fd_);  // releases the lock
        return;
    }
    // Moved once the change is whole: a process that reads the old count
    // has read the directory before the change or during it, and reads it
    // again at its next call.
    uint64_t count = 0;
    read_count(fd_, &count);
    count++;
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(count >> (8 * i));
    while (pwrite(fd_, bytes, sizeof bytes, 0) < 0 && errno == EINTR) {
    }
    close(fd_);  // releases the lock
}

bool ChangeLock::take(const char *root, size_t root_length) {
    Path path;
    if (!lock_path(root, root_length, path)) return false;
    fd_ = open(path.text, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        close(fd_);
        fd_ = -1;
        return false;
    }
    // Every change is made under this lock, and the process lock is held
    // around it: counted here, no change goes uncounted.
    change_count++;
    return true;
}

uint64_t changes_made() { return change_count; }

bool shared_changes(const char *root, size_t root_length, uint64_t *count) {
    Path path;
    if (!lock_path(root, root_length, path)) return false;
    const int fd = open(path.text, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *count = 0;
        return errno == ENOENT;
    }
    const bool read = read_count(fd, count);
    close(fd);
    return read;
}

}  // namespace posix_registry
