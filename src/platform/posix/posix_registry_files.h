// Files of the POSIX registry: written aside and flushed when asked, trees removed,
// and the stamp that tells whether a file read earlier is still the same.
#ifndef VELMORA_POSIX_REGISTRY_FILES_H
#define VELMORA_POSIX_REGISTRY_FILES_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

namespace posix_registry {

enum class Flush { No, Yes };

// Creates a file that must not exist yet, with the bytes; flushed to disk
// before it returns when asked.
bool write_new_file(const char *path, const uint8_t *bytes, size_t size, Flush flush);
// Flushes a file's bytes to disk.
bool sync_file(const char *path);
// Flushes all that the file system holding path has not yet written; false
// where that cannot be asked.
bool sync_file_system(const char *path);
// How many flushes to disk this process has asked for.
uint64_t files_synced();

// The calendar time by which kept copies age: the system's, or a test's.
time_t now();
void set_clock(time_t (*clock)());  // null: the system's again
// Removes a directory of our own with everything in it; true when nothing
// is left at path.
bool remove_tree(const char *path);
// The next entry of a directory; null at the end, and with *failed set when
// the directory could not be read to the end.
const struct dirent *next_entry(DIR *directory, bool *failed);

// What a file or directory was when it was read: any change to it, in
// place or by a rename over it, moves one of these.
struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
};

Stamp stamp_of(const struct stat &info);
bool same_stamp(const Stamp &stamp, const struct stat &info);
bool same_stamp(const Stamp &a, const Stamp &b);
// Whether what was read under this stat may be kept, the clock having said
// now before it was taken: only when its last change is old enough that a
// further one could not keep the same time stamps, which some file systems
// count in steps of two seconds.
bool settled(const struct stat &info, time_t now);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_FILES_H
