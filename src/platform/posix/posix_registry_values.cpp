#include "platform/posix/posix_registry_values.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_locks.h"
#include "platform/posix/posix_registry_names.h"
#include "platform/posix/posix_registry_paths.h"

namespace posix_registry {

namespace {

constexpr size_t kMaxValuesFileBytes = size_t{8} << 20;  // one key's values: more is damage
constexpr size_t kHeaderBytes = 12;
constexpr size_t kRecordHeaderBytes = 12;
constexpr uint8_t kMagic[4] = {'V', 'R', 'V', '1'};

const char kValuesFile[] = ".values";
const char kValuesTemp[] = ".values.tmp";

bool values_path(const char *key_dir, const char *file, Path &path) {
    return path_set(path, key_dir, strlen(key_dir)) && path_add(path, file);
}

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

}  // namespace

int32_t load_values(const char *key_dir, Values &values) {
    Path path;
    if (!values_path(key_dir, kValuesFile, path)) return kRegistryIoFailed;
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

void Values::take(Values &other) {
    free(bytes);
    bytes = other.bytes;
    size = other.size;
    other.bytes = nullptr;
    other.size = 0;
}

int32_t held_values(const char *key_dir, HeldValues &held, const Values **values) {
    *values = &held.values;
    if (held.read && held.changes == changes_made()) return kRegistryOk;
    Values fresh;
    const int32_t loaded = load_values(key_dir, fresh);
    held.read = loaded == kRegistryOk;
    if (!held.read) return loaded;
    held.values.take(fresh);
    held.changes = changes_made();
    return kRegistryOk;
}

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

int32_t store_values(const char *key_dir, const uint8_t *bytes, size_t size) {
    Path temp;
    Path target;
    if (!values_path(key_dir, kValuesTemp, temp) || !values_path(key_dir, kValuesFile, target))
        return kRegistryIoFailed;
    if (unlink(temp.text) != 0 && errno != ENOENT) return kRegistryIoFailed;  // a crash's leftover
    if (!write_new_file(temp.text, bytes, size))
        return is_directory(key_dir) ? kRegistryIoFailed : kRegistryKeyDeleted;
    if (rename(temp.text, target.text) != 0) {
        unlink(temp.text);
        return kRegistryIoFailed;
    }
    return sync_directory(key_dir) ? kRegistryOk : kRegistryIoFailed;
}

}  // namespace posix_registry
