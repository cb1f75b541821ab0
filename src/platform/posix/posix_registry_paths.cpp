/*
 * Builds file system paths in fixed buffers, and finds and creates the registry's root with them.
 * find_root only puts the text together from the environment; make_root is what changes the disk.
 */
#include "platform/posix/posix_registry_paths.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace posix_registry {

bool path_set(Path &path, const char *text, size_t length) {
    if (length >= sizeof path.text) return false;
    memcpy(path.text, text, length);
    path.text[length] = 0;
    path.length = length;
    return true;
}

bool path_add(Path &path, const char *part, size_t length) {
    // Counts the slash, and refuses equality to keep a byte for the terminator.
    if (path.length + 1 + length >= sizeof path.text) return false;
    path.text[path.length] = '/';
    memcpy(path.text + path.length + 1, part, length);
    path.length += 1 + length;
    path.text[path.length] = 0;
    return true;
}

bool path_add(Path &path, const char *part) { return path_add(path, part, strlen(part)); }

// Undoes appends: length is one that the path had before, never more than it has now.
void path_cut(Path &path, size_t length) {
    path.length = length;
    path.text[length] = 0;
}

bool find_root(Path &root) {
    const char *own = getenv("VELMORA_REGISTRY_ROOT");
    // Taken as it is, without the velmora/registry that the other roots get.
    if (own && *own) return path_set(root, own, strlen(own));
    const char *data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {  // a relative one is to be ignored
        if (!path_set(root, data, strlen(data))) return false;
    } else {
        const char *home = getenv("HOME");
        if (!home || !*home) return false;
        if (!path_set(root, home, strlen(home)) || !path_add(root, ".local") || !path_add(root, "share"))
            return false;
    }
    return path_add(root, "velmora") && path_add(root, "registry");
}

bool is_directory(const char *path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Ends the text at each slash in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps a
// leading slash from giving an empty path.
bool make_root(Path &root) {
    for (size_t i = 1; i <= root.length; i++) {
        if (i < root.length && root.text[i] != '/') continue;
        const char saved = root.text[i];
        root.text[i] = 0;
        // mkdir may fail with another error on a directory that is there, as on a read-only file
        // system, so that is checked too.
        const bool present = mkdir(root.text, 0700) == 0 || errno == EEXIST || is_directory(root.text);
        root.text[i] = saved;
        if (!present) return false;
    }
    // EEXIST is also the answer for a plain file, which only this check turns down.
    return is_directory(root.text);
}

}  // namespace posix_registry
