// The values of a key in the POSIX registry: one file in the key's
// directory, read whole and checked, rewritten whole aside and renamed; the
// file as it was before a run of changes is kept beside it until the run is
// flushed. Its format: posix_registry_value_format.h.
#ifndef VELMORA_POSIX_REGISTRY_VALUES_H
#define VELMORA_POSIX_REGISTRY_VALUES_H

#include <stddef.h>
#include <stdint.h>

#include "platform/posix/posix_registry_value_format.h"

namespace posix_registry {

// The values of the key whose directory is key_dir, read whole. A missing
// file is no values, and so is one that is no plain file or does not read
// back as written (bytes stays null); in their place the kept copy is read,
// when there is one. A failure that may pass (descriptors, memory, I/O)
// fails the call: a write never replaces values that it could not read.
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

// The changes that one handle makes to its key's values.
struct ValuesRun {
    bool from_nothing = false;  // the first found no values file: none is kept
    bool flush_due = false;     // a kept copy stands, which flush_values lets go
};

// Puts the values file in place: written aside and renamed, the file that
// the run's first change replaces kept as it was.
int32_t store_values(const char *key_dir, const uint8_t *bytes, size_t size, ValuesRun &run);

// Flushes the values file to disk, and then lets the kept copy go.
void flush_values(const char *key_dir);

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_VALUES_H
