// The hints that may be shown, in order of arrival: the host's default hints
// first, then stored and fetched ones. Every operation needs the library lock.
#ifndef VELMORA_HINT_LIST_H
#define VELMORA_HINT_LIST_H

#include <cstdint>

#include "core/hint_record.h"

// Fixed capacity: the list never grows past it, and positions stay put.
constexpr int32_t kHintListCapacity = 1000;

constexpr int32_t kNoPosition = -1;

struct HintList {
    HintRecord **entries;   // kHintListCapacity slots
    int32_t count;          // positions 0..count-1 are in use
    int32_t default_count;  // the first default_count positions are defaults
    int32_t current;        // kNoPosition until the first selection
};

extern HintList g_hints;

// Appends record, which the list owns from then on. Returns false, and takes
// nothing, when the list is full: the caller still owns the record.
bool list_append(HintRecord *record);

// First position whose id equals id byte for byte, or kNoPosition.
int32_t list_find_id(const char *id);

// Puts record at a position in use and releases the record that was there.
void list_replace(int32_t position, HintRecord *record);

// Releases every record: empty list, no defaults, no current hint.
void list_release_all();

// The record at current, or null while none is current.
const HintRecord *list_current_record();

#endif  // VELMORA_HINT_LIST_H
