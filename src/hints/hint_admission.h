// The one rule for what becomes of a hint that arrives: listed now, put in
// place of the listed hint of its id, kept stored for a later start, or let
// go. A fetched hint and a stored one at start-up differ in two points, which
// the caller gives as rules.
#ifndef VELMORA_HINT_ADMISSION_H
#define VELMORA_HINT_ADMISSION_H

#include "core/hint_record.h"

enum class Admission {
    Listed,       // appended to the list
    Replaces,     // takes the place of the listed hint of its id
    Later,        // stays stored: it starts later, or the list is full
    Ended,        // its end date is today or past
    InvalidDate,  // a date that is not a date, where the rules refuse it
};

struct AdmissionRules {
    // A fetched hint with an invalid start or end date is refused; a stored
    // one counts its invalid end as past and its invalid start as begun.
    bool refuse_invalid_dates;
    // A fetched hint takes the place of a listed one of its id; stored hints
    // are appended whatever is listed.
    bool replace_listed_id;
};

constexpr AdmissionRules kFetchedHintRules = {true, true};
constexpr AdmissionRules kStoredHintRules = {false, false};

// id_listed: a hint of the same id is listed; list_has_room: one more fits.
Admission admit_hint(const HintRecord &hint, bool id_listed, bool list_has_room, const AdmissionRules &rules);

#endif  // VELMORA_HINT_ADMISSION_H
