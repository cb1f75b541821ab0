// The exported functions: the library's whole face to the host.
#include <cstring>

#include "core/library_state.h"
#include "core/option_fields.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "hints/hint_selection.h"
#include "session/hint_click.h"
#include "session/session_start.h"
#include "session/worker.h"
#include "velmora.h"

namespace {

// The size checked below counts the terminator; the length that _velmora_version returns does not.
constexpr char kVersionText[] = "Velmora v1.12 (25-Mar-2002) Rotating hints for host applications";
static_assert(sizeof kVersionText <= VELMORA_VERSION_BYTES, "the header promises this size");

// The only positions that _velmora_selecthint offers.
constexpr int32_t kSelectRandom = -1;
constexpr int32_t kSelectInOrder = -2;

// Copies the text and its terminator only, not the zero fill behind it. The host's buffer must
// have room for the longest line, 999 characters and the terminator.
void copy_line(char *buffer, const TextField &line) { memcpy(buffer, line, strlen(line) + 1); }

}  // namespace

extern "C" {

int32_t VELMORA_CALL _velmora_version(char *buffer) {
    if (!buffer) return 0;
    memcpy(buffer, kVersionText, sizeof kVersionText);
    return static_cast<int32_t>(sizeof kVersionText - 1);
}

// Checks the arguments before it writes any setting, so a refused call leaves the old ones whole.
// A null count callback is accepted, a null display callback is not.
int32_t VELMORA_CALL _velmora_init(const char *application_name, int32_t update, uint8_t gethints,
                                   const char *cgi, const char *url, const char *backupurl,
                                   uint32_t attempts, uint8_t usedefaults, uint8_t random,
                                   const char *referrer, VelmoraDisplayCallback display,
                                   VelmoraCountCallback count) {
    if (!worker_wait_after_close()) return VELMORA_REFUSED;
    if (!application_name || attempts == 0 || usedefaults > 1 || random > 1 || !display)
        return VELMORA_REFUSED;
    // Every option but the date, which init leaves as it was.
    const struct {
        // Each name must be one that option_field knows, since its result is dereferenced
        // unchecked below. Numbers travel in the first member of the value, texts in the second.
        const char *name;
        OptionValue value;
    } given[] = {
        {"update", {static_cast<uint32_t>(update), nullptr, {}}},
        {"gethints", {gethints, nullptr, {}}},
        {"attempts", {attempts, nullptr, {}}},
        {"usedefaults", {usedefaults, nullptr, {}}},
        {"random", {random, nullptr, {}}},
        {"cgi", {0, cgi, {}}},
        {"url", {0, url, {}}},
        {"backupurl", {0, backupurl, {}}},
        {"referrer", {0, referrer, {}}},
    };
    // Held over all the writes, so that no other holder of the lock sees a mix of old and new
    // settings.
    LibraryLock lock;
    Settings &s = g_settings;
    text_copy(s.application_name, application_name);
    for (const auto &option : given) set_option(s.options, *option_field(option.name), option.value);
    s.display_callback = display;
    s.count_callback = count;
    return VELMORA_OK;
}

// Only line2 may be null; text_copy then stores an empty line. The record is filled before the
// lock is taken, as no other thread can reach it until list_append succeeds.
int32_t VELMORA_CALL _velmora_addhint(const HintInput *hint) {
    if (!worker_wait_after_close()) return VELMORA_REFUSED;
    if (!hint || !hint->id || !hint->line1 || !hint->url) return VELMORA_REFUSED;
    HintRecord *record = record_new();
    if (!record) return VELMORA_NO_RESOURCE;
    text_copy(record->id, hint->id);
    text_copy(record->line1, hint->line1);
    text_copy(record->line2, hint->line2);
    text_copy(record->url, hint->url);
    // record_new leaves both dates absent: a default hint is always valid.
    {
        LibraryLock lock;
        // On success the list keeps the record and the default count rises under the same lock. On
        // failure the record is still ours and is released below, after the lock has gone.
        if (list_append(record)) {
            g_hints.default_count++;
            return VELMORA_OK;
        }
    }
    record_release(record);
    return VELMORA_NO_RESOURCE;
}

int32_t VELMORA_CALL _velmora_start(void) {
    if (!worker_wait_after_close()) return VELMORA_REFUSED;
    return start_session();
}

// Busy is tested before the buffers, so a null buffer gets VELMORA_BUSY while the flag is set. The
// lines are copied under the lock, and neither buffer is touched unless both can be filled.
int32_t VELMORA_CALL _velmora_gethint(char *line1, char *line2) {
    LibraryLock lock;
    if (g_busy_flag.load() != 0) return VELMORA_BUSY;
    const HintRecord *record = list_current_record();
    if (!record || !line1 || !line2) return VELMORA_REFUSED;
    copy_line(line1, record->line1);
    copy_line(line2, record->line2);
    return VELMORA_OK;
}

int32_t VELMORA_CALL _velmora_counthints(void) {
    LibraryLock lock;
    if (g_busy_flag.load() != 0) return VELMORA_BUSY;
    return g_hints.count;
}

// An empty list is refused first, then an unknown position, and only then is busy reported. Any of
// these returns early, so nothing is shown and no restart is flagged.
int32_t VELMORA_CALL _velmora_selecthint(int32_t position, int32_t show, int32_t restart) {
    {
        LibraryLock lock;
        if (g_hints.count == 0) return VELMORA_REFUSED;
        if (position != kSelectRandom && position != kSelectInOrder) return VELMORA_REFUSED;
        if (g_busy_flag.load() != 0) return VELMORA_BUSY;
        if (position == kSelectRandom) {
            step_random();
        } else {
            step_in_order();
        }
    }
    // Runs after the block above has given up the lock, so another thread may move the current
    // hint before it is shown.
    if (show != 0) show_current_hint();
    if (restart != 0) g_reset_flag = 1;
    return VELMORA_OK;
}

int32_t VELMORA_CALL _velmora_hintclick(void) { return hint_click(); }

void VELMORA_CALL _velmora_close(void) { close_session(); }

}  // extern "C"
