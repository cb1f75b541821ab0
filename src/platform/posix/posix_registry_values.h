// The values of a key in the POSIX registry: one file in the key's
// directory, read whole and checked, rewritten whole aside and renamed; the
// file as it was before a run of changes is kept beside it until the run is
// flushed. Its format: posix_registry_value_format.h.
#ifndef VELMORA_POSIX_REGISTRY_VALUES_H
#define VELMORA_POSIX_REGISTRY_VALUES_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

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
    bool kept = false;          // a kept copy stands for this run
};

// Puts the values file in place: written aside and renamed, the file that
// the run's first change replaces kept as it was.
int32_t store_values(const char *key_dir, const uint8_t *bytes, size_t size, ValuesRun &run);

// Kept copies are let go in batches: once kKeptBatch runs that left one
// have closed, or kKeptSeconds after the first of them, the file system is
// flushed once and their copies go. A machine's crash loses at most the
// runs of such a batch, never what came before them.
constexpr size_t kKeptBatch = 256;
constexpr time_t kKeptSeconds = 2;

// A run that left a kept copy has closed.
void kept_copy_closed(const char *key_dir, size_t root_length);
// Flushes now and lets every kept copy of the batch go.
void flush_kept_copies();

}  // namespace posix_registry

#endif  // VELMORA_POSIX_REGISTRY_VALUES_H
