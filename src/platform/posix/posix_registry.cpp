#include "platform/posix/posix_registry.h"

// Placeholder until the on-disk registry lands: every call fails, which the
// store treats as an absent registry.
namespace {
constexpr int32_t kNotYet = 2;
}

int32_t posix_registry_create_key(const char *, RegistryKey **) { return kNotYet; }
int32_t posix_registry_open_key(const char *, RegistryKey **) { return kNotYet; }
int32_t posix_registry_query_value(RegistryKey *, const char *, uint32_t *, uint8_t *, uint32_t *) {
    return kNotYet;
}
int32_t posix_registry_set_value(RegistryKey *, const char *, uint32_t, const uint8_t *, uint32_t) {
    return kNotYet;
}
int32_t posix_registry_enum_key(RegistryKey *, uint32_t, char *, uint32_t) { return kNotYet; }
int32_t posix_registry_delete_key(const char *) { return kNotYet; }
void posix_registry_close_key(RegistryKey *) {}
