#include "platform/posix/posix_registry_locks.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The lock file's length counts the changes of keys; it wraps long before
// it could matter, and a wrap is never mistaken for no change: it takes a
// million changes within one step of the clock to come back to a length.
constexpr off_t kCountWraps = off_t{1} << 20;

}  // namespace

ProcessLock::ProcessLock() { pthread_mutex_lock(&registry_mutex); }
ProcessLock::~ProcessLock() { pthread_mutex_unlock(&registry_mutex); }

ChangeLock::~ChangeLock() {
    if (fd_ < 0) return;
    // Moved once the change is whole: a process that sees the old length
    // has read the directory before the change or during it, and reads it
    // again at its next call. A hole, not bytes: nothing for the disk.
    struct stat info;
    if (keys_changed_ && fstat(fd_, &info) == 0) {
        while (ftruncate(fd_, info.st_size >= kCountWraps ? 0 : info.st_size + 1) != 0 && errno == EINTR) {
        }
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

bool shared_changes(const char *root, size_t root_length, Stamp *mark) {
    Path path;
    if (!lock_path(root, root_length, path)) return false;
    struct stat info;
    if (lstat(path.text, &info) != 0) {
        *mark = {};
        return errno == ENOENT;
    }
    *mark = stamp_of(info);
    return true;
}

}  // namespace posix_registry
