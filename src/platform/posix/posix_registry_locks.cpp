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

}  // namespace

ProcessLock::ProcessLock() { pthread_mutex_lock(&registry_mutex); }
ProcessLock::~ProcessLock() { pthread_mutex_unlock(&registry_mutex); }

ChangeLock::~ChangeLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

bool ChangeLock::take(const char *root, size_t root_length) {
    Path path;
    if (!path_set(path, root, root_length) || !path_add(path, kLockFile)) return false;
    fd_ = open(path.text, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    // Every change is made under this lock, and the process lock is held
    // around it: counted here, no change goes uncounted.
    change_count++;
    return true;
}

uint64_t changes_made() { return change_count; }

}  // namespace posix_registry
