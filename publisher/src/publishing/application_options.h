// The options a host developer sets for an application, and the values a
// served options block gives the keys left unset: the library replaces
// every setting with a block, so the block always holds every key.
#ifndef VELMORA_PUBLISHER_APPLICATION_OPTIONS_H
#define VELMORA_PUBLISHER_APPLICATION_OPTIONS_H

#include <cstdint>
#include <string>

#include "database/database.h"
#include "publishing/refusal.h"

enum class OptionValueKind { Number, YesNo, Text };

struct ApplicationOption {
    const char *key;  // the feed's keyword
    OptionValueKind kind;
    uint32_t largest;           // numbers: the largest the library reads unchanged
    const char *default_value;  // served while the key is not set
};

// In the order the options block writes them.
extern const ApplicationOption kApplicationOptions[];
extern const size_t kApplicationOptionCount;

const ApplicationOption *application_option(const std::string &key);

// The value as stored: numbers canonical, yes/no as 1/0. Texts are judged
// by the text rules later, in the application's code page.
Refusable<std::string> stored_option_value(const ApplicationOption &option, const std::string &value);

// Every key: the stored value, else the default.
StoredOptions served_options(const StoredOptions &stored);

// The days between downloads the hosts of these options keep.
uint32_t served_gethints(const StoredOptions &stored);

#endif  // VELMORA_PUBLISHER_APPLICATION_OPTIONS_H
