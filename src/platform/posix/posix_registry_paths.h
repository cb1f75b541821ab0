// File system paths of the POSIX registry: fixed buffers that never
// overflow, and the root directory that holds the current user's keys.
#ifndef VELMORA_POSIX_REGISTRY_PATHS_H
#define VELMORA_POSIX_REGISTRY_PATHS_H

#include <limits.h>
#include <stddef.h>

namespace posix_registry {

constexpr size_t kPathBytes = PATH_MAX;

// A file system path that never outgrows its buffer: an append that would
// not fit fails and leaves the path as it was.
struct Path {
    char text[kPathBytes];
    size_t length;
};

bool path_set(Path &path, const char *text, size_t length);
// Appends "/" and part.
bool path_add(Path &path, const char *part, size_t length);
bool path_add(Path &path, const char *part);
void path_cut(Path &path, size_t length);

// The root: VELMORA_REGISTRY_ROOT, read at every call so that tests can
// switch roots; else the XDG data directory; else ~/.local/share.
bool find_root(Path &root);
bool is_directory(const char *path);
// Creates the root and whatever is missing above it, private to the user.
bool make_root(Path &root);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_PATHS_H
