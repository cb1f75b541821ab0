#include "hints/hint_admission.h"

#include "core/hint_date.h"

Admission admit_hint(const HintRecord &hint, bool id_listed, bool list_has_room, const AdmissionRules &rules) {
    const int32_t starts = days_until(hint.start_date);
    const int32_t ends = days_until(hint.end_date);
    if (rules.refuse_invalid_dates && (starts == DAYS_INVALID || ends == DAYS_INVALID)) return Admission::InvalidDate;
    // An invalid end date counts as long past, an invalid start as begun.
    if (ends != DAYS_NO_DATE && ends <= 0) return Admission::Ended;
    // Whatever its start: the listed hint of that id is replaced at once.
    if (rules.replace_listed_id && id_listed) return Admission::Replaces;
    const bool started = starts == DAYS_NO_DATE || starts <= 0;
    return started && list_has_room ? Admission::Listed : Admission::Later;
}
