// One hint: its identity, two lines to show, the address behind them and the
// days on which it is valid.
#ifndef VELMORA_HINT_RECORD_H
#define VELMORA_HINT_RECORD_H

#include "core/text_field.h"
#include "core/hint_date.h"

struct HintRecord {
    TextField id;
    TextField line1;
    TextField line2;  // may be empty
    TextField url;    // kept as delivered, no prefix added
    HintDate start_date;  // no date: valid from the outset
    HintDate end_date;    // no date: never expires
};

// A zeroed record from the platform's allocator, or null when none is to be had.
HintRecord *record_new();

// A copy of hint in a record from the platform's allocator, or null when none
// is to be had.
HintRecord *record_new_copy(const HintRecord &hint);

// Releases a record of record_new or record_new_copy; null is ignored.
void record_release(HintRecord *record);

#endif  // VELMORA_HINT_RECORD_H
