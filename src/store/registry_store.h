// Everything that outlives the host process, in the current user's registry:
// the options a feed set, the hints it delivered, the last download date.
// Each operation opens its key, works and closes it again; none reports a
// failure: a failed load leaves memory as it was, a failed save stores less.
#ifndef VELMORA_REGISTRY_STORE_H
#define VELMORA_REGISTRY_STORE_H

#include "core/hint_record.h"

// The key below the current user that holds connectionfix and one key per
// application.
extern const char kProductKeyPath[];

void store_save_options();
void store_load_options();

// Whether id can name a hint key of its own: not empty (its values would
// land in the application key), no backslash (a key below a key that the
// start-up load never looks into), and short enough that the whole key path
// stays within the 260 characters that the registry's single-byte calls take
// (which also keeps it within the 255 of a key name) below the key of the
// named application.
bool hint_id_storable(const char *application, const char *id);

// Stores the hint under its id, replacing what that id held.
void store_save_hint(const HintRecord &hint);
void store_delete_hint(const char *id);
// Fills record from the key named id; an empty record id marks a failure.
void store_load_hint(HintRecord *record, const char *id);
// Appends every stored hint that has started and not ended; deletes the keys
// of ended hints once the enumeration is over.
void store_load_hints();

void store_save_last_download();
void store_load_last_download();
void store_load_connectionfix();

#endif  // VELMORA_REGISTRY_STORE_H
