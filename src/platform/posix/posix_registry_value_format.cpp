/*
 * Checks, searches and rebuilds the bytes of a values file in memory. Reading goes through
 * next_record, which bounds a record before handing out pointers into the bytes, so validation,
 * search and rebuilding walk the records alike. A rebuild walks the old records twice, first to
 * size the new file and then to write it, and fills in the header last.
 */
#include "platform/posix/posix_registry_value_format.h"

#include <string.h>

#include "platform/platform.h"
#include "platform/posix/posix_registry_names.h"

namespace posix_registry {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kRecordHeaderBytes = 12;
constexpr uint8_t kMagic[4] = {'V', 'R', 'V', '1'};

// Pushes the index's eight bits out at the low end, so that values_checksum can take a whole byte
// in one step.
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

// Put together byte by byte, so neither the host's byte order nor alignment matters: names of any
// length leave the next record at any address. The bytes 0C 01 00 00 give 268.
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
    // Needs *offset to be at most size, or the subtraction would wrap. Callers start at the end of
    // the header, and a record moves it no further than size.
    if (size - *offset < kRecordHeaderBytes) return false;
    const uint8_t *at = bytes + *offset;
    record->type = get_u32(at);
    record->name_length = get_u32(at + 4);
    record->data_length = get_u32(at + 8);
    if (record->name_length > kMaxValueNameBytes || record->data_length > kMaxDataBytes) return false;
    const size_t rest = size - *offset - kRecordHeaderBytes;
    // The order matters: the name is known to fit before it is subtracted. With 20 bytes left, a
    // name of 15 leaves 5, so data of 6 is refused.
    if (record->name_length > rest || record->data_length > rest - record->name_length) return false;
    // Neither is copied or terminated: both last only as long as the bytes do.
    record->name = reinterpret_cast<const char *>(at + kRecordHeaderBytes);
    record->data = at + kRecordHeaderBytes + record->name_length;
    *offset += kRecordHeaderBytes + record->name_length + record->data_length;
    return true;
}

// Returns where the next record goes. The caller must have reserved the header, name and data;
// nothing is checked here.
uint8_t *put_record(uint8_t *at, uint32_t type, const char *name, size_t name_length, const uint8_t *data,
                    size_t data_length) {
    put_u32(at, type);
    put_u32(at + 4, static_cast<uint32_t>(name_length));
    put_u32(at + 8, static_cast<uint32_t>(data_length));
    at += kRecordHeaderBytes;
    if (name_length) memcpy(at, name, name_length);
    at += name_length;
    // Skipped when empty, as data may then be null, which memcpy does not allow even for no bytes.
    if (data_length) memcpy(at, data, data_length);
    return at + data_length;
}

}  // namespace

// No bytes at all give 0, which is what the header of a file without records holds.
uint32_t values_checksum(const uint8_t *bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) crc = kCrcTable.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool values_valid(const uint8_t *bytes, size_t size) {
    if (size < kHeaderBytes || memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    // Checked before the walk. It does not cover the count, which is why the records must also end
    // exactly at size.
    if (values_checksum(bytes + kHeaderBytes, size - kHeaderBytes) != get_u32(bytes + 8)) return false;
    const uint32_t count = get_u32(bytes + 4);
    size_t offset = kHeaderBytes;
    Record record;
    for (uint32_t i = 0; i < count; i++) {
        if (!next_record(bytes, size, &offset, &record)) return false;
        if (memchr(record.name, 0, record.name_length)) return false;
    }
    return offset == size;
}

// The old bytes are freed first, so other must not be this same object: its values would be lost.
void Values::take(Values &other) {
    free(bytes);
    bytes = other.bytes;
    size = other.size;
    other.bytes = nullptr;
    other.size = 0;
}

// Compares without regard to ASCII case. found is also written while searching, so it means
// something only when the result is true, and it points into values.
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

// Setting "size" to 8 bytes when the old file holds only "Size" gives 12 + 12 + 4 + 8 = 36 bytes
// and a count of 1, still named "Size". name_length and size must already be within the limits
// that next_record enforces, or the result would not read back. On success the caller owns *built
// and frees it; on failure it is not set.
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
    // The same limit that load_values puts on a file, so that what is built here is not too large
    // to be read again.
    if (total > kMaxValuesFileBytes) return kRegistryOutOfMemory;
    uint8_t *bytes = static_cast<uint8_t *>(malloc(static_cast<size_t>(total)));
    if (!bytes) return kRegistryOutOfMemory;
    uint8_t *at = bytes + kHeaderBytes;
    // The second pass must choose exactly as the first did, as the buffer has room for just those
    // records.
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
    // Comes after the records are in place, since it is computed over them.
    put_u32(bytes + 8, values_checksum(bytes + kHeaderBytes, static_cast<size_t>(total) - kHeaderBytes));
    *built = bytes;
    *built_size = static_cast<size_t>(total);
    return kRegistryOk;
}

}  // namespace posix_registry
