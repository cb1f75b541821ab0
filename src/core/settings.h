// The option set that the host, the registry and the feed write.
#ifndef VELMORA_SETTINGS_H
#define VELMORA_SETTINGS_H

#include <cstdint>

#include "core/text_field.h"
#include "core/hint_date.h"
#include "velmora.h"

// The option fields: what init, the stored option values and a feed's
// options block each replace as a whole.
struct Options {
    int32_t update;    // seconds between rotations; 0: none
    uint8_t gethints;  // least days between downloads; 0: no interval
    TextField cgi;     // event-report script; empty: no reports
    TextField url;     // feed address; empty: no downloads
    TextField backupurl;
    uint32_t attempts;  // tries on each feed address
    HintDate option_date;  // carried and stored, used by nothing else
    uint8_t usedefaults;   // not 0: default hints stay in the rotation
    uint8_t random;        // not 0: random order
    TextField referrer;    // carried and stored, sent nowhere
};

struct Settings {
    VelmoraDisplayCallback display_callback;
    VelmoraCountCallback count_callback;  // may be null: no count notices
    Options options;
    TextField application_name;
};

// True when nothing is left of address once the blanks around it and an
// "http://" in front are gone: no address, wherever it is given or stored.
bool address_is_empty(const char *address);

// Copies a web address into field without the blanks around it and with
// "http://" in front unless it already begins with exactly that. An empty
// address stays empty.
void normalise_address(TextField &field, const char *address);

// Replaces every option with those of a feed's options block, the
// addresses normalised.
void options_replace(Options &options, const Options &block);

// A stored address that is empty after its prefix, as older builds wrote
// for an empty one, means none.
void load_stored_address(TextField &field);

#endif  // VELMORA_SETTINGS_H
