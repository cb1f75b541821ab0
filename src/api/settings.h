// The option set that the host, the registry and the feed write.
#ifndef VELMORA_SETTINGS_H
#define VELMORA_SETTINGS_H

#include <cstdint>

#include "api/text_field.h"
#include "store/hint_date.h"
#include "velmora.h"

struct Settings {
    VelmoraDisplayCallback display_callback;
    VelmoraCountCallback count_callback;  // may be null: no count notices
    int32_t update;                       // seconds between rotations; 0: none
    uint8_t gethints;                     // least days between downloads
    TextField cgi;
    TextField url;
    TextField backupurl;
    uint32_t attempts;  // tries on each feed address
    HintDate option_date;
    uint8_t usedefaults;
    uint8_t random;
    TextField referrer;
    TextField application_name;
};

// One instance for the whole load. Guarded by the library lock.
extern Settings g_settings;

// Copies a web address into field with "http://" in front unless it already
// begins with exactly that.
void normalise_address(TextField &field, const char *address);

#endif  // VELMORA_SETTINGS_H
