// The values of a key in the POSIX registry: one file in the key's
// directory, read whole and checked, rewritten whole aside and renamed.
#ifndef VELMORA_POSIX_REGISTRY_VALUES_H
#define VELMORA_POSIX_REGISTRY_VALUES_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace posix_registry {

constexpr size_t kMaxValueNameBytes = 16383;  // one value name
constexpr uint32_t kMaxDataBytes = 1u << 20;  // one value's data, read whole

struct Record {
    uint32_t type;
    const char *name;
    uint32_t name_length;
    const uint8_t *data;
    uint32_t data_length;
};

// The values file of a key, read whole. A missing file is no values, and so
// is one that is no plain file or does not read back as written (bytes stays
// null). A failure that may pass (descriptors, memory, I/O) fails the call:
// a write never replaces values that it could not read.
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

// The values of the key whose directory is key_dir.
int32_t load_values(const char *key_dir, Values &values);

// The values of a key as its handle read them at its first query. Later
// queries are answered from them, so that a hint's nine values cost one read
// and come from one version of the file; any change made through this layer
// in this process has them read again. A change that another process makes
// is seen by the handles opened after it.
struct HeldValues {
    Values values;
    bool read = false;
    uint64_t changes = 0;  // changes_made() when they were read
};

// The values of the key whose directory is key_dir, from held or read into
// it; *values stays valid until the next call with held.
int32_t held_values(const char *key_dir, HeldValues &held, const Values **values);

// The first record of that name; false when there is none.
bool find_value(const Values &values, const char *name, size_t name_length, Record *found);

// The values with one value set: it keeps its place (and the case of its
// name) when it was there, and comes last when it was not.
int32_t build_values(const Values &old, const char *name, size_t name_length, uint32_t type,
                     const uint8_t *data, uint32_t size, uint8_t **built, size_t *built_size);

// Puts the values file in place: aside, flushed, renamed, directory flushed.
int32_t store_values(const char *key_dir, const uint8_t *bytes, size_t size);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_VALUES_H
