// Everything that outlives the host process, in the current user's registry:
// the options a feed set, the hints it delivered, the last download date.
// Each operation names the application whose key it works in, opens that
// key, works and closes it again; none reports a failure: a failed load
// leaves what it was given as it was, a failed save stores less.
#ifndef VELMORA_REGISTRY_STORE_H
#define VELMORA_REGISTRY_STORE_H

#include <cstdint>

#include "core/hint_date.h"
#include "core/hint_record.h"
#include "core/settings.h"

void store_save_options(const char *application, const Options &options);
// True, with options replaced, when every option value could be read (and
// attempts is not 0 and url is an address); else options stays as it was.
bool store_load_options(const char *application, Options *options);

// Stores the hint under its id, replacing what that id held.
void store_save_hint(const char *application, const HintRecord &hint);
void store_delete_hint(const char *application, const char *id);
// What the key of a stored hint holds.
enum class StoredHintRead {
    Whole,       // every value read into the record
    Incomplete,  // a value that a commit writes is missing: the commit was cut short
    Unreadable,  // no such key, a value that cannot be read, or a key no commit made
};
// Fills record from the key named id; an empty record id marks a failure.
StoredHintRead store_load_hint(const char *application, HintRecord *record, const char *id);

// What the caller of store_load_hints did with a stored hint.
enum class StoredHintUse {
    Taken,  // the caller owns the record now
    Kept,   // not taken; its key stays for a later start
    Ended,  // not taken; its key is deleted once the enumeration is over
};
using StoredHintTaker = StoredHintUse (*)(void *context, HintRecord *record);

// Hands every readable stored hint, in key order, to take; deletes the keys
// of the ended ones and of commits cut short.
void store_load_hints(const char *application, StoredHintTaker take, void *context);

void store_save_last_download(const char *application, const HintDate &date);
// Each part of the stored date that can be read replaces its field of date.
void store_load_last_download(const char *application, HintDate *date);
// The signing time of the newest signed feed accepted, all 32 bits of
// last_signed_time. The load gives 0 when none is stored, and false when one
// may be stored but cannot be read: the caller cannot then rule out a replay.
void store_save_last_signed_time(const char *application, uint32_t signed_at);
bool store_load_last_signed_time(const char *application, uint32_t *signed_at);
// Replaces connectionfix when the product key holds one.
void store_load_connectionfix(int32_t *connectionfix);

#endif  // VELMORA_REGISTRY_STORE_H
