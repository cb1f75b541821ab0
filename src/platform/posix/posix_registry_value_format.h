// The format of a key's values file in the POSIX registry, over bytes in
// memory: checked, searched and built without the disk.
//
// "VRV1", u32 record count, u32 CRC-32 of everything after these 12 bytes,
// then per record u32 type, u32 name length, u32 data length, the name and
// the data; numbers little-endian, the file ending right after the last
// record.
#ifndef VELMORA_POSIX_REGISTRY_VALUE_FORMAT_H
#define VELMORA_POSIX_REGISTRY_VALUE_FORMAT_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace posix_registry {

constexpr size_t kMaxValueNameBytes = 16383;  // one value name
constexpr uint32_t kMaxDataBytes = 1u << 20;  // one value's data, read whole
constexpr size_t kMaxValuesFileBytes = size_t{8} << 20;  // one key's values: more is damage

struct Record {
    uint32_t type;
    const char *name;
    uint32_t name_length;
    const uint8_t *data;
    uint32_t data_length;
};

// The values of a key: the bytes of a values file that values_valid took,
// or none (bytes null).
struct Values {
    Values() = default;
    Values(const Values &) = delete;
    Values &operator=(const Values &) = delete;
    ~Values() { free(bytes); }
    // Takes other's bytes, leaving it empty.
    void take(Values &other);
    uint8_t *bytes = nullptr;
    size_t size = 0;
};

// Whether the bytes are a values file exactly as written; any other bytes
// hold no values.
bool values_valid(const uint8_t *bytes, size_t size);

// The checksum that a values file's header holds of the bytes after it.
uint32_t values_checksum(const uint8_t *bytes, size_t size);

// The first record of that name; false when there is none.
bool find_value(const Values &values, const char *name, size_t name_length, Record *found);

// The values with one value set: it keeps its place (and the case of its
// name) when it was there, and comes last when it was not.
int32_t build_values(const Values &old, const char *name, size_t name_length, uint32_t type,
                     const uint8_t *data, uint32_t size, uint8_t **built, size_t *built_size);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_VALUE_FORMAT_H
