#include "session/feed_intake.h"

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_admission.h"
#include "hints/hint_list.h"
#include "store/registry_store.h"

namespace {

void take_options(void *context, const Options &staged) {
    const char *application = static_cast<const char *>(context);
    Options applied;
    {
        LibraryLock lock;
        options_replace(g_settings.options, staged);
        applied = g_settings.options;
    }
    store_save_options(application, applied);
}

FeedVerdict take_hint(void *context, const HintRecord &hint) {
    const char *application = static_cast<const char *>(context);
    bool id_listed;
    bool list_has_room;
    {
        LibraryLock lock;
        id_listed = list_find_id(hint.id) != kNoPosition;
        list_has_room = g_hints.count < kHintListCapacity;
    }
    // The dates' clock calls stay outside the lock: a large feed asks for
    // every hint.
    const Admission admission = admit_hint(hint, id_listed, list_has_room, kFetchedHintRules);
    if (admission == Admission::InvalidDate) return FeedVerdict::InvalidDate;
    if (admission == Admission::Ended) return FeedVerdict::Ended;
    // Most hints of a large feed go to the registry alone: a record is made
    // only for one that takes a listed hint's place or joins the list.
    HintRecord *record = nullptr;
    if (admission != Admission::Later) {
        record = record_new_copy(hint);
        if (!record) return FeedVerdict::NoMemory;
    }
    store_save_hint(application, hint);
    if (record) {
        LibraryLock lock;
        const int32_t position = list_find_id(record->id);
        if (position != kNoPosition) {
            list_replace(position, record);
            return FeedVerdict::Replaced;
        }
        // Listed, or meant to replace a hint that has left the list since.
        const bool started = admission == Admission::Listed ||
                             admit_hint(*record, false, true, kFetchedHintRules) == Admission::Listed;
        if (started && list_append(record)) return FeedVerdict::Listed;
    }
    // It starts later, or the list is full: it stays stored for a later start.
    record_release(record);
    return FeedVerdict::StoredForLater;
}

}  // namespace

FeedSink library_feed_sink(const char *application) {
    return {const_cast<char *>(application), take_options, take_hint};
}
