// The registry of the POSIX table: every key a directory below one root, the
// values of a key in one file inside its directory.
//
// On disk:
//
//   <root>/                 the current user's root key
//   <root>/.lock            flock()ed around every change, so that processes
//                           sharing the root do not interleave their changes
//   <key>/.values           the key's values; missing: none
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
// Every change is made aside and renamed into place, the file and then its
// directory flushed: values go through .values.tmp; the whole chain of keys
// that a create adds is built in .newkey and renamed in one step; a deleted
// key is first renamed to .gone and then removed. Names beginning with '.'
// are never keys, so what a crash leaves behind is never seen, and the next
// change of the same kind in that directory clears it away.
//
// Paths: backslash-separated names of 1 to 255 bytes, at most 32 of them, as
// the Windows registry allows. As there, a leading backslash is refused with
// kRegistryBadPathname, and empty names further on (two backslashes in a
// row, one at the end) are skipped; the empty path is the root itself, which
// is never deleted. Case folding covers ASCII letters only.
#include "platform/posix/posix_registry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// An open key is nothing but the place of its directory: no descriptor stays
// open between calls.
struct RegistryKey {
    size_t root_length;  // the root's part of path, where the lock file lives
    char *path;          // the key's directory, in the same allocation
};

namespace {

constexpr size_t kPathBytes = PATH_MAX;
constexpr int kMaxLevels = 32;                           // keys in one path
constexpr size_t kMaxKeyNameBytes = 255;                 // one key name
constexpr size_t kMaxValueNameBytes = 16383;             // one value name
constexpr uint32_t kMaxDataBytes = 1u << 20;             // one value's data, read whole
constexpr size_t kMaxValuesFileBytes = size_t{8} << 20;  // one key's values: more is damage
constexpr size_t kPlainEncodingMax = 200;                // longer ones are cut and hashed
constexpr size_t kCutEncoding = 160;
constexpr size_t kEncodingRoom = 3 * kMaxKeyNameBytes + 1;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kRecordHeaderBytes = 12;
constexpr int kMaxRemoveDepth = kMaxLevels + 4;  // our own trees are never deeper
constexpr uint8_t kMagic[4] = {'V', 'R', 'V', '1'};

const char kValuesFile[] = ".values";
const char kValuesTemp[] = ".values.tmp";
const char kNameFile[] = ".name";
const char kLockFile[] = ".lock";
const char kNewKeys[] = ".newkey";
const char kGoneKey[] = ".gone";

// --- paths ------------------------------------------------------------------

// A file system path that never outgrows its buffer: an append that would
// not fit fails and leaves the path as it was.
struct Path {
    char text[kPathBytes];
    size_t length;
};

bool path_set(Path &path, const char *text, size_t length) {
    if (length >= sizeof path.text) return false;
    memcpy(path.text, text, length);
    path.text[length] = 0;
    path.length = length;
    return true;
}

// Appends "/" and part.
bool path_add(Path &path, const char *part, size_t length) {
    if (path.length + 1 + length >= sizeof path.text) return false;
    path.text[path.length] = '/';
    memcpy(path.text + path.length + 1, part, length);
    path.length += 1 + length;
    path.text[path.length] = 0;
    return true;
}

bool path_add(Path &path, const char *part) { return path_add(path, part, strlen(part)); }

void path_cut(Path &path, size_t length) {
    path.length = length;
    path.text[length] = 0;
}

// The root: VELMORA_REGISTRY_ROOT, read at every call so that tests can
// switch roots; else the XDG data directory; else ~/.local/share.
bool find_root(Path &root) {
    const char *own = getenv("VELMORA_REGISTRY_ROOT");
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

// Creates the root and whatever is missing above it, private to the user.
bool make_root(Path &root) {
    for (size_t i = 1; i <= root.length; i++) {
        if (i < root.length && root.text[i] != '/') continue;
        const char saved = root.text[i];
        root.text[i] = 0;
        const bool present = mkdir(root.text, 0700) == 0 || errno == EEXIST || is_directory(root.text);
        root.text[i] = saved;
        if (!present) return false;
    }
    return is_directory(root.text);
}

// --- names --------------------------------------------------------------------

struct Name {
    const char *text;
    size_t length;
};

struct KeyPath {
    Name part[kMaxLevels];
    int count;
};

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
uint8_t fold_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool names_equal(const char *a, size_t a_length, const char *b, size_t b_length) {
    if (a_length != b_length) return false;
    for (size_t i = 0; i < a_length; i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool valid_key_name(const char *name, size_t length) {
    return length > 0 && length <= kMaxKeyNameBytes && !memchr(name, 0, length) &&
           !memchr(name, '\\', length);
}

int32_t split_path(const char *path, KeyPath &keys) {
    keys.count = 0;
    if (!path) return kRegistryInvalidParameter;
    if (path[0] == '\\') return kRegistryBadPathname;
    const char *at = path;
    while (*at) {
        const char *end = strchr(at, '\\');
        if (!end) end = at + strlen(at);
        const size_t length = static_cast<size_t>(end - at);
        if (length > 0) {
            if (length > kMaxKeyNameBytes || keys.count == kMaxLevels) return kRegistryBadPathname;
            keys.part[keys.count++] = {at, length};
        }
        at = *end ? end + 1 : end;
    }
    return kRegistryOk;
}

bool plain_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint64_t folded_hash(const char *name, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++) {
        hash ^= static_cast<uint8_t>(fold(name[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

// The directory name of a key name, terminated, into kEncodingRoom bytes.
size_t encode_name(const char *name, size_t length, char *out) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (size_t i = 0; i < length; i++) {
        const uint8_t c = static_cast<uint8_t>(fold(name[i]));
        if (plain_byte(c)) {
            out[used++] = static_cast<char>(c);
        } else {
            out[used++] = '%';
            out[used++] = kHex[c >> 4];
            out[used++] = kHex[c & 15];
        }
    }
    if (used > kPlainEncodingMax) {
        static const char kLowerHex[] = "0123456789abcdef";
        const uint64_t hash = folded_hash(name, length);
        used = kCutEncoding;
        out[used++] = '~';
        for (int shift = 60; shift >= 0; shift -= 4) out[used++] = kLowerHex[(hash >> shift) & 15];
    }
    out[used] = 0;
    return used;
}

bool is_hashed(const char *encoded) { return strchr(encoded, '~') != nullptr; }

// The folded name that a directory name of encode_name stands for, into
// kMaxKeyNameBytes; 0 for any other name, and for the cut and hashed ones.
size_t decode_name(const char *entry, char *out) {
    if (strlen(entry) > kPlainEncodingMax) return 0;
    size_t length = 0;
    const char *at = entry;
    while (*at) {
        const uint8_t c = static_cast<uint8_t>(*at);
        if (plain_byte(c)) {
            out[length++] = static_cast<char>(c);
            at++;
            continue;
        }
        if (c != '%') return 0;
        const int high = hex_value(at[1]);
        const int low = high < 0 ? -1 : hex_value(at[2]);
        if (low < 0) return 0;
        const uint8_t byte = static_cast<uint8_t>(high << 4 | low);
        // Only the one spelling that encode_name gives.
        if (plain_byte(byte) || (byte >= 'A' && byte <= 'Z') || byte == 0 || byte == '\\') return 0;
        out[length++] = static_cast<char>(byte);
        at += 3;
    }
    return length;
}

// The contents of a .name file (relative to at), into kMaxKeyNameBytes; 0
// when it is missing or not a key name. Opened without blocking, so that a
// FIFO put there cannot hang the call.
size_t read_name_file(int at, const char *relative, char *out) {
    const int fd = openat(at, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    char bytes[kMaxKeyNameBytes + 1];
    struct stat info;
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = read(fd, bytes, sizeof bytes);
        } while (got < 0 && errno == EINTR);
    }
    close(fd);
    if (got <= 0 || !valid_key_name(bytes, static_cast<size_t>(got))) return 0;
    memcpy(out, bytes, static_cast<size_t>(got));
    return static_cast<size_t>(got);
}

// --- files ------------------------------------------------------------------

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

// Creates a file that must not exist yet, with the bytes, flushed to disk.
bool write_new_file(const char *path, const uint8_t *bytes, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, size) && fsync(fd) == 0;
    if (close(fd) != 0) written = false;
    if (!written) unlink(path);
    return written;
}

// Flushes a directory's entries: what was renamed into it stays renamed.
bool sync_directory(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
    close(fd);
    return synced;
}

// Empties the directory open as fd, and closes fd. Our own trees are shallow;
// anything deeper stays behind, ignored like any other leftover.
void empty_directory(int fd, int depth) {
    DIR *directory = fdopendir(fd);
    if (!directory) {
        close(fd);
        return;
    }
    while (const struct dirent *entry = readdir(directory)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat info;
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

// Removes a directory of our own with everything in it; true when nothing
// is left at path.
bool remove_tree(const char *path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (errno == ENOTDIR || errno == ELOOP) return unlink(path) == 0;
        return false;
    }
    empty_directory(fd, 0);
    return rmdir(path) == 0 || errno == ENOENT;
}

// --- locks --------------------------------------------------------------------

pthread_mutex_t registry_mutex = PTHREAD_MUTEX_INITIALIZER;

// Every call holds it: two threads never work on the files at once.
class ProcessLock {
public:
    ProcessLock() { pthread_mutex_lock(&registry_mutex); }
    ~ProcessLock() { pthread_mutex_unlock(&registry_mutex); }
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
    ~ChangeLock() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    bool take(const char *root, size_t root_length) {
        Path path;
        if (!path_set(path, root, root_length) || !path_add(path, kLockFile)) return false;
        fd_ = open(path.text, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        while (flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        return true;
    }

private:
    int fd_ = -1;
};

// --- keys ---------------------------------------------------------------------

enum class Found { Key, Missing, Blocked };

// Whether path (ending in the encoded name) is the key of that name. Something
// else in its place (a file, a link, a hash collision) is left alone.
Found find_key(const Path &path, const char *encoded, const Name &name) {
    struct stat info;
    if (lstat(path.text, &info) != 0) return errno == ENOENT ? Found::Missing : Found::Blocked;
    if (!S_ISDIR(info.st_mode)) return Found::Blocked;
    if (is_hashed(encoded)) {
        Path name_file = path;
        char stored[kMaxKeyNameBytes];
        if (!path_add(name_file, kNameFile)) return Found::Blocked;
        const size_t length = read_name_file(AT_FDCWD, name_file.text, stored);
        if (!names_equal(stored, length, name.text, name.length)) return Found::Blocked;
    }
    return Found::Key;
}

// Follows the path's keys from the root as far as they exist. On return dir
// is the deepest existing key and level_end[i] the length of dir at level i
// (0: the root). kRegistryBadPathname when a path would not fit.
struct Walk {
    Path dir;
    int found;
    size_t level_end[kMaxLevels + 1];
    Found stop;  // why the walk ended before the last key
};

int32_t walk_keys(const KeyPath &keys, Walk &walk) {
    walk.found = 0;
    walk.level_end[0] = walk.dir.length;
    walk.stop = Found::Key;
    for (int i = 0; i < keys.count; i++) {
        char encoded[kEncodingRoom];
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        if (!path_add(walk.dir, encoded, length)) return kRegistryBadPathname;
        walk.stop = find_key(walk.dir, encoded, keys.part[i]);
        if (walk.stop != Found::Key) {
            path_cut(walk.dir, walk.level_end[i]);
            return kRegistryOk;
        }
        walk.found = i + 1;
        walk.level_end[walk.found] = walk.dir.length;
    }
    return kRegistryOk;
}

// Writes path/.name.
bool write_name_file(Path &path, const Name &name) {
    const size_t length = path.length;
    if (!path_add(path, kNameFile)) return false;
    const bool written = write_new_file(path.text, reinterpret_cast<const uint8_t *>(name.text), name.length);
    path_cut(path, length);
    return written;
}

// Creates the keys from `first` on below dir (the deepest existing key) in
// one rename; dir becomes the last of them.
int32_t create_missing(const KeyPath &keys, int first, Path &dir) {
    const size_t parent_length = dir.length;
    char encoded[kEncodingRoom];
    int32_t result = kRegistryOk;
    size_t stage_end[kMaxLevels];
    int made = 0;

    // The whole path must fit before anything is made.
    for (int i = first; i < keys.count; i++) {
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        if (!path_add(dir, encoded, length)) {
            path_cut(dir, parent_length);
            return kRegistryBadPathname;
        }
    }
    const size_t full_length = dir.length;

    Path stage = dir;
    path_cut(stage, parent_length);
    if (!path_add(stage, kNewKeys)) return kRegistryBadPathname;
    const size_t stage_length = stage.length;
    if (!remove_tree(stage.text)) return kRegistryIoFailed;

    for (int i = first; i < keys.count && result == kRegistryOk; i++) {
        if (i > first) {
            const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
            if (!path_add(stage, encoded, length)) {
                result = kRegistryBadPathname;
                break;
            }
        }
        if (mkdir(stage.text, 0700) != 0) {
            result = kRegistryIoFailed;
            break;
        }
        stage_end[made++] = stage.length;
        if (!write_name_file(stage, keys.part[i])) result = kRegistryIoFailed;
    }
    // Deepest first, so that each directory's entries are on disk before
    // the one above it is.
    for (int m = made; m-- > 0 && result == kRegistryOk;) {
        path_cut(stage, stage_end[m]);
        if (!sync_directory(stage.text)) result = kRegistryIoFailed;
    }
    path_cut(stage, stage_length);
    path_cut(dir, parent_length);
    if (result == kRegistryOk) {
        const size_t length = encode_name(keys.part[first].text, keys.part[first].length, encoded);
        path_add(dir, encoded, length);  // fits: the full path did
        if (rename(stage.text, dir.text) != 0) result = kRegistryIoFailed;
        path_cut(dir, parent_length);
        if (result == kRegistryOk && !sync_directory(dir.text)) result = kRegistryIoFailed;
    }
    if (result != kRegistryOk) {
        remove_tree(stage.text);
        return result;
    }
    // Back to the full path, which fitted above.
    for (int i = first; i < keys.count; i++) {
        const size_t length = encode_name(keys.part[i].text, keys.part[i].length, encoded);
        path_add(dir, encoded, length);
    }
    return dir.length == full_length ? kRegistryOk : kRegistryIoFailed;
}

int32_t make_handle(const Path &dir, size_t root_length, RegistryKey **key) {
    RegistryKey *made = static_cast<RegistryKey *>(malloc(sizeof(RegistryKey) + dir.length + 1));
    if (!made) return kRegistryOutOfMemory;
    made->root_length = root_length;
    made->path = reinterpret_cast<char *>(made + 1);
    memcpy(made->path, dir.text, dir.length + 1);
    *key = made;
    return kRegistryOk;
}

// The next entry of a directory; null at the end, and with *failed set when
// the directory could not be read to the end.
const struct dirent *next_entry(DIR *directory, bool *failed) {
    errno = 0;
    const struct dirent *entry = readdir(directory);
    if (!entry && errno != 0) *failed = true;
    return entry;
}

// The folded name of the subkey that a directory entry is; 0 when the entry
// is not a key.
size_t subkey_name(DIR *directory, const struct dirent *entry, char *folded) {
    const char *name = entry->d_name;
    if (name[0] == '.') return 0;  // our own files, and what a crash left
    if (entry->d_type != DT_DIR) {
        struct stat info;
        if (entry->d_type != DT_UNKNOWN) return 0;
        if (fstatat(dirfd(directory), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            return 0;
    }
    if (!is_hashed(name)) return decode_name(name, folded);
    char relative[NAME_MAX + sizeof kNameFile + 1];
    if (strlen(name) > NAME_MAX) return 0;
    snprintf(relative, sizeof relative, "%s/%s", name, kNameFile);
    char stored[kMaxKeyNameBytes];
    const size_t length = read_name_file(dirfd(directory), relative, stored);
    char encoded[kEncodingRoom];
    if (length == 0) return 0;
    encode_name(stored, length, encoded);
    if (strcmp(encoded, name) != 0) return 0;
    for (size_t i = 0; i < length; i++) folded[i] = fold(stored[i]);
    return length;
}

struct Subkey {
    size_t length;
    char folded[kMaxKeyNameBytes];
};

// Sorted as Windows sorts them: by the upper-case form of the names.
int compare_subkeys(const void *a_raw, const void *b_raw) {
    const Subkey *a = static_cast<const Subkey *>(a_raw);
    const Subkey *b = static_cast<const Subkey *>(b_raw);
    const size_t shorter = a->length < b->length ? a->length : b->length;
    for (size_t i = 0; i < shorter; i++) {
        const uint8_t x = fold_upper(static_cast<uint8_t>(a->folded[i]));
        const uint8_t y = fold_upper(static_cast<uint8_t>(b->folded[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// 1 when the key has a subkey, 0 when not, -1 when it cannot be read. Any
// directory that is not one of ours counts, even one that is not a valid
// key: a delete refuses rather than take what it cannot name.
int has_subkeys(const Path &dir) {
    DIR *directory = opendir(dir.text);
    if (!directory) return -1;
    int found = 0;
    bool failed = false;
    while (const struct dirent *entry = next_entry(directory, &failed)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info;
        if (fstatat(dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            found = -1;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            found = 1;
            break;
        }
    }
    closedir(directory);
    return failed ? -1 : found;
}

bool key_exists(const RegistryKey *key) { return is_directory(key->path); }

// --- values -------------------------------------------------------------------

constexpr uint32_t crc_entry(uint32_t index) {
    uint32_t crc = index;
    for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    return crc;
}

struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable make_crc_table() {
    CrcTable table = {};
    for (uint32_t i = 0; i < 256; i++) table.entry[i] = crc_entry(i);
    return table;
}

constexpr CrcTable kCrcTable = make_crc_table();

uint32_t crc32(const uint8_t *bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) crc = kCrcTable.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t get_u32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void put_u32(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

struct Record {
    uint32_t type;
    const char *name;
    uint32_t name_length;
    const uint8_t *data;
    uint32_t data_length;
};

// The record at *offset, which moves past it; false when it does not lie
// wholly inside the bytes or breaks a limit.
bool next_record(const uint8_t *bytes, size_t size, size_t *offset, Record *record) {
    if (size - *offset < kRecordHeaderBytes) return false;
    const uint8_t *at = bytes + *offset;
    record->type = get_u32(at);
    record->name_length = get_u32(at + 4);
    record->data_length = get_u32(at + 8);
    if (record->name_length > kMaxValueNameBytes || record->data_length > kMaxDataBytes) return false;
    const size_t rest = size - *offset - kRecordHeaderBytes;
    if (record->name_length > rest || record->data_length > rest - record->name_length) return false;
    record->name = reinterpret_cast<const char *>(at + kRecordHeaderBytes);
    record->data = at + kRecordHeaderBytes + record->name_length;
    *offset += kRecordHeaderBytes + record->name_length + record->data_length;
    return true;
}

bool values_valid(const uint8_t *bytes, size_t size) {
    if (size < kHeaderBytes || memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    if (crc32(bytes + kHeaderBytes, size - kHeaderBytes) != get_u32(bytes + 8)) return false;
    const uint32_t count = get_u32(bytes + 4);
    size_t offset = kHeaderBytes;
    Record record;
    for (uint32_t i = 0; i < count; i++) {
        if (!next_record(bytes, size, &offset, &record)) return false;
        if (memchr(record.name, 0, record.name_length)) return false;
    }
    return offset == size;
}

// The values file of a key, read whole. A missing file is no values, and so
// is one that is no plain file or does not read back as written (bytes stays
// null). A failure that may pass (descriptors, memory, I/O) fails the call:
// a write never replaces values that it could not read.
struct Values {
    Values() = default;
    Values(const Values &) = delete;
    Values &operator=(const Values &) = delete;
    ~Values() { free(bytes); }
    uint8_t *bytes = nullptr;
    size_t size = 0;
};

int32_t load_values(const RegistryKey *key, Values &values) {
    Path path;
    if (!path_set(path, key->path, strlen(key->path)) || !path_add(path, kValuesFile))
        return kRegistryIoFailed;
    const int fd = open(path.text, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return key_exists(key) ? kRegistryOk : kRegistryKeyDeleted;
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

// The first record of that name; false when there is none.
bool find_value(const Values &values, const char *name, size_t name_length, Record *found) {
    if (!values.bytes) return false;
    const uint32_t count = get_u32(values.bytes + 4);
    size_t offset = kHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        if (!next_record(values.bytes, values.size, &offset, found)) return false;
        if (names_equal(found->name, found->name_length, name, name_length)) return true;
    }
    return false;
}

uint8_t *put_record(uint8_t *at, uint32_t type, const char *name, size_t name_length, const uint8_t *data,
                    size_t data_length) {
    put_u32(at, type);
    put_u32(at + 4, static_cast<uint32_t>(name_length));
    put_u32(at + 8, static_cast<uint32_t>(data_length));
    at += kRecordHeaderBytes;
    if (name_length) memcpy(at, name, name_length);
    at += name_length;
    if (data_length) memcpy(at, data, data_length);
    return at + data_length;
}

// The values with one value set: it keeps its place (and the case of its
// name) when it was there, and comes last when it was not.
int32_t build_values(const Values &old, const char *name, size_t name_length, uint32_t type,
                     const uint8_t *data, uint32_t size, uint8_t **built, size_t *built_size) {
    const uint32_t old_count = old.bytes ? get_u32(old.bytes + 4) : 0;
    uint64_t total = kHeaderBytes;
    uint32_t count = 0;
    bool replaced = false;
    size_t offset = kHeaderBytes;
    Record record;
    for (uint32_t i = 0; i < old_count && next_record(old.bytes, old.size, &offset, &record); i++) {
        if (names_equal(record.name, record.name_length, name, name_length)) {
            if (replaced) continue;  // a second one of the name: dropped
            replaced = true;
            total += kRecordHeaderBytes + record.name_length + size;
        } else {
            total += kRecordHeaderBytes + record.name_length + record.data_length;
        }
        count++;
    }
    if (!replaced) {
        total += kRecordHeaderBytes + name_length + size;
        count++;
    }
    if (total > kMaxValuesFileBytes) return kRegistryOutOfMemory;
    uint8_t *bytes = static_cast<uint8_t *>(malloc(static_cast<size_t>(total)));
    if (!bytes) return kRegistryOutOfMemory;
    uint8_t *at = bytes + kHeaderBytes;
    replaced = false;
    offset = kHeaderBytes;
    for (uint32_t i = 0; i < old_count && next_record(old.bytes, old.size, &offset, &record); i++) {
        if (names_equal(record.name, record.name_length, name, name_length)) {
            if (replaced) continue;
            replaced = true;
            at = put_record(at, type, record.name, record.name_length, data, size);
        } else {
            at =
                put_record(at, record.type, record.name, record.name_length, record.data, record.data_length);
        }
    }
    if (!replaced) at = put_record(at, type, name, name_length, data, size);
    memcpy(bytes, kMagic, sizeof kMagic);
    put_u32(bytes + 4, count);
    put_u32(bytes + 8, crc32(bytes + kHeaderBytes, static_cast<size_t>(total) - kHeaderBytes));
    *built = bytes;
    *built_size = static_cast<size_t>(total);
    return kRegistryOk;
}

// Puts the values file in place: aside, flushed, renamed, directory flushed.
int32_t store_values(const RegistryKey *key, const uint8_t *bytes, size_t size) {
    Path temp;
    Path target;
    const size_t length = strlen(key->path);
    if (!path_set(temp, key->path, length) || !path_add(temp, kValuesTemp) ||
        !path_set(target, key->path, length) || !path_add(target, kValuesFile))
        return kRegistryIoFailed;
    if (unlink(temp.text) != 0 && errno != ENOENT) return kRegistryIoFailed;  // a crash's leftover
    if (!write_new_file(temp.text, bytes, size))
        return key_exists(key) ? kRegistryIoFailed : kRegistryKeyDeleted;
    if (rename(temp.text, target.text) != 0) {
        unlink(temp.text);
        return kRegistryIoFailed;
    }
    return sync_directory(key->path) ? kRegistryOk : kRegistryIoFailed;
}

}  // namespace

int32_t posix_registry_create_key(const char *path, RegistryKey **key) {
    KeyPath keys;
    const int32_t parsed = split_path(path, keys);
    if (parsed != kRegistryOk) return parsed;
    if (!key) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    ChangeLock change_lock;
    Walk walk;
    if (!find_root(walk.dir)) return kRegistryIoFailed;
    const size_t root_length = walk.dir.length;
    if (!make_root(walk.dir) || !change_lock.take(walk.dir.text, root_length)) return kRegistryIoFailed;
    const int32_t walked = walk_keys(keys, walk);
    if (walked != kRegistryOk) return walked;
    if (walk.found < keys.count) {
        if (walk.stop == Found::Blocked) return kRegistryIoFailed;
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
    Walk walk;
    if (!find_root(walk.dir)) return kRegistryIoFailed;
    const size_t root_length = walk.dir.length;
    if (!is_directory(walk.dir.text)) return kRegistryNotFound;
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
    Values values;
    const int32_t loaded = load_values(key, values);
    if (loaded != kRegistryOk) return loaded;
    Record record;
    if (name_length > kMaxValueNameBytes || !find_value(values, name, name_length, &record))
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
    ChangeLock change_lock;
    if (!change_lock.take(key->path, key->root_length))
        return key_exists(key) ? kRegistryIoFailed : kRegistryKeyDeleted;
    if (!key_exists(key)) return kRegistryKeyDeleted;
    Values values;
    // Damaged values are lost here: the new file holds this one alone.
    const int32_t loaded = load_values(key, values);
    if (loaded != kRegistryOk) return loaded;
    uint8_t *built = nullptr;
    size_t built_size = 0;
    int32_t result = build_values(values, name, name_length, type, data, size, &built, &built_size);
    if (result == kRegistryOk) result = store_values(key, built, built_size);
    free(built);
    return result;
}

int32_t posix_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes) {
    if (!key || !name) return kRegistryInvalidParameter;
    ProcessLock process_lock;
    DIR *directory = opendir(key->path);
    if (!directory) return errno == ENOENT ? kRegistryKeyDeleted : kRegistryIoFailed;
    int32_t result = kRegistryOk;
    Subkey *subkeys = nullptr;
    size_t count = 0;
    size_t room = 0;
    Subkey found;
    bool failed = false;
    while (const struct dirent *entry = next_entry(directory, &failed)) {
        found.length = subkey_name(directory, entry, found.folded);
        if (found.length == 0) continue;
        if (count == room) {
            const size_t more = room ? 2 * room : 16;
            Subkey *grown = static_cast<Subkey *>(realloc(subkeys, more * sizeof(Subkey)));
            if (!grown) {
                result = kRegistryOutOfMemory;
                goto done;
            }
            subkeys = grown;
            room = more;
        }
        subkeys[count++] = found;
    }
    if (failed) {
        result = kRegistryIoFailed;
        goto done;
    }
    if (index >= count) {
        result = kRegistryNoMoreItems;
        goto done;
    }
    if (count > 1) qsort(subkeys, count, sizeof(Subkey), compare_subkeys);
    {
        // The name with the case of its creation, when its .name says it.
        const Subkey &chosen = subkeys[index];
        char relative[kEncodingRoom + sizeof kNameFile + 1];
        const size_t encoded = encode_name(chosen.folded, chosen.length, relative);
        snprintf(relative + encoded, sizeof relative - encoded, "/%s", kNameFile);
        char stored[kMaxKeyNameBytes];
        size_t length = read_name_file(dirfd(directory), relative, stored);
        const char *kept = stored;
        if (!names_equal(stored, length, chosen.folded, chosen.length)) {
            kept = chosen.folded;
            length = chosen.length;
        }
        if (length + 1 > name_bytes) {
            result = kRegistryMoreData;
            goto done;
        }
        memcpy(name, kept, length);
        name[length] = 0;
    }
done:
    free(subkeys);
    closedir(directory);
    return result;
}

int32_t posix_registry_delete_key(const char *path) {
    KeyPath keys;
    const int32_t parsed = split_path(path, keys);
    if (parsed != kRegistryOk) return parsed;
    if (keys.count == 0) return kRegistryAccessDenied;  // the root stays
    ProcessLock process_lock;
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
    path_cut(walk.dir, walk.level_end[keys.count - 1]);
    const bool synced = sync_directory(walk.dir.text);
    remove_tree(gone.text);  // what stays is ignored, and cleared by the next delete here
    return synced ? kRegistryOk : kRegistryIoFailed;
}

void posix_registry_close_key(RegistryKey *key) { free(key); }
