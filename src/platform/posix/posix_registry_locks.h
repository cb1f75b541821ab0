// Locks of the POSIX registry: one for the threads of this process, one on
// a file in the root for the processes that share it.
#ifndef VELMORA_POSIX_REGISTRY_LOCKS_H
#define VELMORA_POSIX_REGISTRY_LOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/posix_registry_files.h"

namespace posix_registry {

// Every call holds it: two threads never work on the files at once.
class ProcessLock {
public:
    ProcessLock();
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;
};

// Held around a change: other processes that share the root wait, so the
// fixed names of the files and directories made aside are ours alone.
class ChangeLock {
public:
    ChangeLock() = default;
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;
    ~ChangeLock();
    bool take(const char *root, size_t root_length);
    // A key was added or taken away: as the lock is let go, the lock file
    // grows by a byte (it holds none: only its length counts), so that every
    // process sees it even where no time stamp shows it.
    void keys_changed() { keys_changed_ = true; }

private:
    int fd_ = -1;
    bool keys_changed_ = false;
};

// The stamp of the lock file, which moves whenever any process adds or
// takes away a key below the root (all zero while there is none). False
// when it cannot be had.
bool shared_changes(const char *root, size_t root_length, Stamp *mark);

// How many changes this process has made, read under the process lock. A
// read that a handle keeps is dropped once the count has moved, so that no
// change of our own waits on a time stamp to be seen.
uint64_t changes_made();

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_LOCKS_H
